// velkor-mdbread: reads an Access file for the program, in a process of its own, so that a
// damaged file can take down nothing but this reader.
#include "platform/jet.h"

int main(int argc, char** argv) { return jet::readerMain(argc, argv); }
