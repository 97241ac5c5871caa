// VELKORV3: the program reads no command line; its folder is the folder of the program file.
#include "app/ProgramMain.h"

int main(int argc, char** argv) { return velkor::runVelkor(argc, argv); }
