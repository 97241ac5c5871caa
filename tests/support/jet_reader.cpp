// Tests start the Access reader from the build's program folder (the test programs live
// elsewhere).
#include "platform/jet.h"

namespace {
const bool readerSet = [] {
  jet::setReaderProgram(QStringLiteral(VELKOR_MDBREAD));
  return true;
}();
}  // namespace
