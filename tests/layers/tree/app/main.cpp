#include "app/app.h"
#include "records/records.h"
#include "widgets/widgets.h"

int main() { return records() + widgets() > 0 ? 0 : 1; }
