#include "platform/boxes.h"

#include <QMessageBox>

void box(QWidget* parent) { QMessageBox::information(parent, "box", "box"); }
