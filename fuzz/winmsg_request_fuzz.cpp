// The reader of the sibling program's requests on the local socket (platform/winmsg.h) on outside
// bytes. Properties: exactly eight bytes make a request, fewer wait for more, more are malformed;
// a request read and encoded again gives the same bytes.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_check.h"
#include "platform/winmsg.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray in(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  winmsg::Request r;
  const winmsg::ReadState st = winmsg::readRequest(in, r);
  if (size < 8) FUZZ_CHECK(st == winmsg::ReadState::NeedMore);
  if (size > 8) FUZZ_CHECK(st == winmsg::ReadState::Malformed);
  if (size == 8) {
    FUZZ_CHECK(st == winmsg::ReadState::Complete);
    FUZZ_CHECK(winmsg::encodeRequest(r) == in);
  }
  const auto answer = winmsg::decodeAnswer(in);
  FUZZ_CHECK(answer.has_value() == (size == 4));
  if (answer) FUZZ_CHECK(winmsg::encodeAnswer(*answer) == in);
  return 0;
}
