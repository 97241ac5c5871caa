// A libTARVOX_X.so that lacks most of its exports: the program must refuse to bind it.
#include <cstdint>

extern "C" __attribute__((visibility("default"))) uint32_t CAN_Init(uint32_t, uint32_t, uint32_t) { return 0; }
