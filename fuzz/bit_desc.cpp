// The bit description of a CV (from a description file) on arbitrary text: the bit editor's
// parser, layout, shown values and joining. The first two bytes are the value to edit; the rest
// the description. Checks that no entry it shows is refused when given back unchanged for plain
// bit fields, that joining never leaves 16 bits and that the layout stays within two columns.
#include "fuzz/fuzz_check.h"
#include "decoder/BitDesc.h"

#include <QString>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace bits = velkor::dec::bits;

#define check(ok) FUZZ_CHECK(ok)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const int vl = int(int16_t(uint16_t(data[0] | (data[1] << 8))));
  const QString text = QString::fromLatin1(reinterpret_cast<const char*>(data + 2), qsizetype(size - 2));
  const std::vector<bits::Element> elements = bits::parse(text);
  check(!elements.empty());
  const bits::Layout l = bits::layout(elements, vl);
  check(l.width == 2625 || l.width == 5160);
  check(l.height >= 900);
  std::vector<int> choices;
  QStringList texts;
  bool plain = vl >= 0;  // only bit fields, none moved back, every shown value offered
  for (const bits::Element& e : elements) {
    if (e.kindNumber < 0) plain = false;
    if (!e.shows) continue;
    check(e.settings.size() <= 16);
    const int f = bits::shownValue(e, vl);
    if (e.group) {
      const bool offered = f >= 0 && f < e.settings.size();
      if (!offered) plain = false;
      choices.push_back(offered ? f : -1);
    } else {
      texts << QString::number(f);
    }
  }
  const bits::Joined j = bits::join(elements, vl, choices, texts);
  if (j.ok) check(j.value >= 0 && j.value <= 32767);
  // Given back unchanged, plain bit fields give the value they were opened with.
  if (plain) check(j.ok && j.value == vl);
  bits::isAddressPair(text);
  return 0;
}
