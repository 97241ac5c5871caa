// The .dec import's reader on any bytes. A description file counts the same with CR LF or LF
// line ends: the same bytes with every LF written as CR LF give the same name and number.
#include <cstdint>

#include "app/DecImport.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray content(reinterpret_cast<const char*>(data), qsizetype(size));
  const velkor::DecFileInfo lf = velkor::parseDecFile(content);
  if (lf.manufacturer < 0 || lf.descriptionName != lf.descriptionName.trimmed()) fuzz::fail("description values", lf.descriptionName);
  if (content.contains('\r')) return 0;
  QByteArray crlf = content;
  crlf.replace("\n", "\r\n");
  const velkor::DecFileInfo other = velkor::parseDecFile(crlf);
  if (other.descriptionName != lf.descriptionName || other.manufacturer != lf.manufacturer)
    fuzz::fail("CR LF reads differently", lf.descriptionName + QStringLiteral(" / ") + other.descriptionName);
  return 0;
}
