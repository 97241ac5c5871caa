// Tests start the Access reader from the build's program folder (the test programs live
// elsewhere), with room to spare: a sample file takes it a second or two, and many times that on a
// busy machine. The tests of its limits set their own.
#include "platform/jet.h"

namespace {
const bool readerSet = [] {
  jet::setReaderProgram(QStringLiteral(VELKOR_MDBREAD));
  jet::readerLimits().cpuSeconds = 600;
  jet::readerLimits().wallMs = 600'000;
  return true;
}();
}  // namespace
