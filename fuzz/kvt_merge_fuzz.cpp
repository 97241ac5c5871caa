// The merge into the sibling program's vehicle file on arbitrary files and vehicle lists.
// Input: one byte with the number of vehicles (bit 7: no file, a new one), two bytes per vehicle
// address (taken in ascending order, as the export's query gives them), the rest is the file.
// Checks: a file not of ours gives -1 and nothing written; otherwise whole records, the standard
// header first, every record of the file copied unchanged and in its order, the file's bytes after
// its last whole record unchanged at the end, the count is what was added, and a file in address
// order stays in address order.
#include <QBuffer>
#include <QByteArray>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "print/KvtFile.h"

using namespace velkor;

namespace {
void check(bool ok) {
  if (!ok) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const bool newFile = data[0] & 0x80;
  const size_t n = std::min<size_t>(data[0] & 0x7F, (size - 1) / 2);
  std::vector<int16_t> adrs;
  for (size_t i = 0; i < n; ++i) adrs.push_back(int16_t((data[1 + 2 * i] | (data[2 + 2 * i] << 8)) % 10240));
  std::sort(adrs.begin(), adrs.end());
  QByteArray file(reinterpret_cast<const char*>(data) + 1 + 2 * n, qsizetype(size - 1 - 2 * n));
  QBuffer in(&file);
  in.open(QIODevice::ReadOnly);
  QByteArray written;
  QBuffer out(&written);
  out.open(QIODevice::WriteOnly);
  size_t next = 0;
  const int count = kvt::merge(newFile ? nullptr : &in, [&](kvt::Vehicle& v) {
    if (next >= adrs.size()) return false;
    v.shortName = QStringLiteral("V");
    v.address = adrs[next];
    ++next;
    return true;
  }, out);

  const bool ours = newFile || (file.size() >= kvt::kRecordSize && kvt::compatible(file.left(kvt::kRecordSize)));
  if (!ours) {
    check(count == -1 && written.isEmpty());
    return 0;
  }
  check(count >= 0 && count <= int(adrs.size()));
  const QByteArray rest = newFile ? QByteArray() : file.right(file.size() % kvt::kRecordSize);
  check(written.size() % kvt::kRecordSize == rest.size() && written.endsWith(rest));
  check(written.startsWith(kvt::headerRecord()));
  std::vector<QByteArray> fileRecs, outRecs;
  if (!newFile)
    for (qsizetype at = kvt::kRecordSize; at + kvt::kRecordSize <= file.size(); at += kvt::kRecordSize)
      fileRecs.push_back(file.mid(at, kvt::kRecordSize));
  for (qsizetype at = kvt::kRecordSize; at + kvt::kRecordSize <= written.size(); at += kvt::kRecordSize)
    outRecs.push_back(written.mid(at, kvt::kRecordSize));
  check(outRecs.size() == fileRecs.size() + size_t(count));
  // The file's records, unchanged and in their order, among the new ones.
  size_t f = 0;
  for (const QByteArray& r : outRecs)
    if (f < fileRecs.size() && r == fileRecs[f]) ++f;
  check(f == fileRecs.size());
  const bool fileSorted = std::is_sorted(fileRecs.begin(), fileRecs.end(), [](const QByteArray& a, const QByteArray& b) {
    return kvt::addressOf(a) < kvt::addressOf(b);
  });
  if (fileSorted) {
    for (size_t i = 1; i < outRecs.size(); ++i) check(kvt::addressOf(outRecs[i - 1]) <= kvt::addressOf(outRecs[i]));
  }
  return 0;
}
