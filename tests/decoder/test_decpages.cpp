// The decoder pages' rules without widgets: the speed curve, speed-table files, bit descriptions,
// the number converter, the function-mapping matrix and the tick and copy tables.
#include "decoder/BitDesc.h"
#include "decoder/FuncMapRules.h"
#include "decoder/NumberConv.h"
#include "decoder/SpdFile.h"
#include "decoder/SpeedCurve.h"
#include "decoder/TickRules.h"

#include <gtest/gtest.h>

namespace curve = velkor::dec::curve;
namespace spd = velkor::dec::spd;
namespace bits = velkor::dec::bits;
namespace calc = velkor::dec::calc;
namespace fm = velkor::dec::funcmap;
namespace ticks = velkor::dec::ticks;

namespace {

QByteArray tableOf(std::initializer_list<std::pair<int, int>> entries) {
  QByteArray b(1025, 0);
  for (auto [k, v] : entries) b[65 + k] = char(v);
  return b;
}
int entry(const QByteArray& b, int k) { return uint8_t(b[65 + k]); }

}  // namespace

// ---- speed curve ----------------------------------------------------------------------------

TEST(SpeedCurve, LayoutPerFamilyAndSteps) {
  struct Case {
    int family;
    bool steps14;
    int points, step, divisions, spacing;
  } cases[] = {{1, false, 15, 1, 30, 2}, {1, true, 15, 1, 15, 1}, {0, false, 28, 1, 28, 1}, {2, true, 14, 2, 14, 1}};
  for (const Case& c : cases) {
    const curve::TableLayout l = curve::tableLayout(c.family, c.steps14);
    EXPECT_EQ(l.points, c.points);
    EXPECT_EQ(l.step, c.step);
    EXPECT_EQ(curve::divisions(c.steps14 ? 14 : 28, c.family, true, c.steps14), c.divisions);
    EXPECT_EQ(l.spacing, c.spacing);
  }
  // FAMILY 1 at 28 steps: 15 points on every second of 30 divisions, the last at the border.
  const QByteArray st(1025, 0);
  const curve::Drawing d = curve::tableCurve(2580, 2580, curve::tableLayout(1, false), 30, 255, tableOf({}), st, true);
  ASSERT_EQ(d.points.count, 15);
  EXPECT_EQ(d.points.at[1].x(), 172);
  EXPECT_EQ(d.points.at[15].x(), 2580);
  EXPECT_EQ(d.halfSize, 34);  // 2580 / 30 x 0.4
  // Three-point mode: the divisions follow the legend.
  EXPECT_EQ(curve::divisions(14, 1, false, true), 14);
}

TEST(SpeedCurve, FourteenStepsTouchOnlyTheEvenEntries) {
  QByteArray v = tableOf({{1, 99}, {2, 30}, {3, 99}, {4, 20}, {6, 40}, {28, 50}});
  const curve::TableLayout l = curve::tableLayout(0, true);
  curve::makeNonDecreasing(v, l);
  EXPECT_EQ(entry(v, 4), 30);
  EXPECT_EQ(entry(v, 1), 99);
  EXPECT_EQ(entry(v, 3), 99);
  curve::smooth(v, l);
  EXPECT_EQ(entry(v, 1), 99);
  EXPECT_EQ(entry(v, 3), 99);
  EXPECT_EQ(entry(v, 28), 50);  // the last point never changes
  // The drawing shows CV68, CV70, ...: point 1 is entry 2.
  const curve::Drawing d = curve::tableCurve(2580, 2580, l, 14, 255, tableOf({{2, 255}}), QByteArray(1025, 0), true);
  EXPECT_EQ(d.points.at[1].y(), 0);
}

TEST(SpeedCurve, PickingIsStrictAndTheLastMatchWins) {
  curve::Points p;
  p.count = 4;
  p.at[1] = {100, 1000};
  p.at[2] = {130, 1000};
  p.at[3] = {300, 1000};
  p.at[4] = {0, 500};  // not drawn: never picked
  struct Case {
    double x, y;
    int picked;
  } cases[] = {{60, 1000, 0},  {100, 1040, 0}, {340, 1000, 0}, {61, 1000, 1},
               {115, 1010, 2}, {169.9, 1039.9, 2}, {300, 960.1, 3}, {0, 500, 0}};
  for (const Case& c : cases) EXPECT_EQ(curve::pickPoint(p, c.x, c.y, 0), c.picked) << c.x << "," << c.y;
  EXPECT_EQ(curve::pickPoint(p, 2000, 2000, 2), 2);  // no match keeps the drag
  EXPECT_EQ(curve::pickByX(p, 115, 0), 2);
  EXPECT_EQ(curve::pickByX(p, 2000, 1), 1);
}

TEST(SpeedCurve, ValueFromPointerHeight) {
  EXPECT_EQ(curve::valueAt(2580, -300, 200), 200);  // above the top: the top value
  EXPECT_EQ(curve::valueAt(2580, 3000, 200), 0);    // below the bottom
  EXPECT_EQ(curve::valueAt(2580, 1290, 255), 128);  // 127.5 to the even neighbour
  EXPECT_EQ(curve::valueAt(2580, 2580, 255, 10), 10);
  EXPECT_EQ(curve::valueAt(0, 5, 255, 3), 3);  // a picture without height
}

TEST(SpeedCurve, NonDecreasingAndSmoothing) {
  struct Case {
    std::vector<int> in, nonDecreasing, smoothed;
  } cases[] = {
      {{10, 5, 20}, {10, 10, 20}, {2, 11, 20}},
      {{30, 20, 10}, {30, 30, 30}, {10, 10, 10}},
      {{7, 21, 30}, {7, 21, 30}, {10, 20, 30}},
      {{7, 23, 30}, {7, 23, 30}, {12, 21, 30}},
  };
  for (const Case& c : cases) {
    std::vector<int> a = c.in, b = c.in;
    curve::makeNonDecreasing(a);
    curve::smooth(b);
    EXPECT_EQ(a, c.nonDecreasing);
    EXPECT_EQ(b, c.smoothed);
  }
  // On the table: only the changed entries are reported.
  QByteArray v = tableOf({{1, 10}, {2, 5}, {3, 20}});
  const auto changed = curve::makeNonDecreasing(v, curve::tableLayout(1, true));
  EXPECT_EQ(changed, std::vector<int>({2, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}));
  EXPECT_EQ(entry(v, 15), 20);
  EXPECT_EQ(entry(v, 16), 0);  // not shown for FAMILY 1
}

TEST(SpeedCurve, ThreePointCurve) {
  const curve::CurveCv none{std::nullopt, 255}, low{1, 255};
  // CV6 of 1 and CV5 of 0: from the CV2 point straight to the top right corner.
  curve::Drawing d = curve::threePointCurve(2580, 2580, 28, {51, 255}, low, {0, 255}, true);
  ASSERT_EQ(d.curve.size(), 3u);
  EXPECT_EQ(d.curve[1], QPointF(2580.0 / 28, 2580 - 2580.0 / 255 * 51));
  EXPECT_EQ(d.curve[2], QPointF(2580, 0));
  EXPECT_EQ(d.markers.size(), 1u);
  // CV2 of 0 or no number: no point 1; a value above the top is drawn at the top.
  d = curve::threePointCurve(2580, 2580, 14, {0, 255}, {300, 100}, none, true);
  EXPECT_EQ(d.points.at[1], QPoint(0, 0));
  EXPECT_EQ(d.points.at[2], QPoint(1290, 0));
  EXPECT_EQ(curve::pickPoint(d.points, 1, 2579, 0), 0);
}

TEST(SpeedCurve, ListEntries) {
  struct Case {
    std::optional<double> n;
    int top;
    std::optional<int> v;
  } cases[] = {{12.5, 255, 12}, {13.5, 255, 14}, {255, 255, 255}, {256, 255, std::nullopt},
               {101, 100, std::nullopt}, {-0.4, 255, 0}, {std::nullopt, 255, std::nullopt}};
  for (const Case& c : cases) EXPECT_EQ(curve::listEntry(c.n, c.top), c.v);
  EXPECT_EQ(curve::listWidth(28) - 200 - 375, 4440);
  EXPECT_EQ(curve::listWidth(15), 3815);
  EXPECT_EQ(curve::listWidth(14), 2615);
}

// ---- speed-table files ----------------------------------------------------------------------

TEST(SpdFile, WritesOneLineOf28Values) {
  std::array<uint8_t, 28> t{};
  for (int k = 0; k < 28; ++k) t[k] = uint8_t(10 + 9 * k);
  const QByteArray b = spd::format(t);
  EXPECT_TRUE(b.startsWith("10,19,28,"));
  EXPECT_TRUE(b.endsWith(",253"));
  EXPECT_EQ(b.count(','), 27);
  EXPECT_FALSE(b.contains('\n') || b.contains('\r'));
  const auto back = spd::parse(b, 255, 28);
  ASSERT_TRUE(back);
  EXPECT_EQ(std::vector<uint8_t>(t.begin(), t.end()), *back);
}

TEST(SpdFile, Reading) {
  using V = std::vector<uint8_t>;
  std::vector<uint8_t> thirty;
  QByteArray line30;
  for (int k = 1; k <= 30; ++k) line30 += QByteArray::number(k) + (k < 30 ? "," : "");
  struct Case {
    QByteArray file;
    int top, max;
    std::optional<V> entries;
  } cases[] = {
      {"12, 34,,x,56", 255, 28, V{12, 34, 56}},
      {"300", 255, 28, V{255}},
      {"300", 100, 28, V{100}},
      {" 12,-5,1.5", 255, 28, V{12, 5, 15}},
      {"1,2\r\n3,4", 255, 28, V{1, 2}},
      {"1,2\n3,4", 255, 28, V{1, 2}},
      {"\r\n5,6", 255, 28, V{}},  // an empty first line: nothing
      {"", 255, 28, std::nullopt},
      {"1,40000,3", 255, 28, std::nullopt},  // all or nothing
      {"1,2,3,40000", 255, 3, V{1, 2, 3}},   // past the last entry: not looked at
      {"00000000000000000007", 255, 28, V{7}},
  };
  for (const Case& c : cases) EXPECT_EQ(spd::parse(c.file, c.top, c.max), c.entries) << c.file.toStdString();
  EXPECT_EQ(spd::parse(line30, 255, 28)->size(), 28u);
  EXPECT_EQ(spd::parse(line30, 255, 15)->size(), 15u);
}

TEST(SpdFile, ExtensionOnlyForNamesWithoutDot) {
  EXPECT_EQ(spd::withExtension("/p/SpeedTab/curve"), "/p/SpeedTab/curve.spd");
  EXPECT_EQ(spd::withExtension("/p/SpeedTab/my.curve"), "/p/SpeedTab/my.curve");
  EXPECT_EQ(spd::withExtension("/p/a.b/curve"), "/p/a.b/curve.spd");
}

// ---- number converter -----------------------------------------------------------------------

TEST(NumberConverter, Conversions) {
  struct Case {
    QString dec, hex, bin;
  } cases[] = {{"255", "FF", "11111111"}, {"0", "00", "00000000"}, {"5", "05", "00000101"}, {"12", "0C", "00001100"}};
  for (const Case& c : cases) {
    const auto o = calc::fromDec(c.dec);
    ASSERT_TRUE(o);
    EXPECT_EQ(o->first, c.hex);
    EXPECT_EQ(o->second, c.bin);
    EXPECT_EQ(calc::fromHex(c.hex).first, c.dec);
    EXPECT_EQ(calc::fromBin(c.bin).second, c.hex);
  }
  EXPECT_EQ(calc::fromDec("")->first, "00");
  EXPECT_FALSE(calc::fromDec("300"));
  EXPECT_FALSE(calc::fromDec("99999999999999999999"));
  EXPECT_EQ(calc::fromHex("A").first, "10");
  EXPECT_EQ(calc::fromHex("A").second, "00001010");
  EXPECT_EQ(calc::fromHex("").first, "0");
  EXPECT_EQ(calc::fromBin("101").first, "5");
  EXPECT_EQ(calc::fromBin("101").second, "05");
  EXPECT_EQ(calc::fromBin("").second, "00");
}

TEST(NumberConverter, KeyFilters) {
  using F = calc::Field;
  EXPECT_EQ(calc::typed(F::Hex, u'a'), QChar(u'A'));
  EXPECT_EQ(calc::typed(F::Hex, u'f'), QChar(u'F'));
  EXPECT_FALSE(calc::typed(F::Hex, u'g'));
  EXPECT_FALSE(calc::typed(F::Dec, u'a'));
  EXPECT_EQ(calc::typed(F::Dec, u'7'), QChar(u'7'));
  EXPECT_FALSE(calc::typed(F::Bin, u'2'));
  EXPECT_EQ(calc::typed(F::Bin, u'1'), QChar(u'1'));
}

// ---- function mapping -----------------------------------------------------------------------

TEST(FunctionMapping, DefaultsShiftsAndPlaces) {
  const fm::Shape s;  // 8 / 3 / 4
  std::vector<int> defaults;
  for (int i = 0; i < 14; ++i) defaults.push_back(1 << fm::defaultBit(i, s));
  EXPECT_EQ(defaults, std::vector<int>({1, 2, 4, 8, 2, 4, 8, 16, 4, 8, 16, 32, 64, 128}));
  EXPECT_EQ(fm::lastLineY(s), 3960);
  EXPECT_EQ(fm::lastLineY({12, 3, 4}), 5400);
  EXPECT_EQ(fm::lastLineY({1, 3, 4}), 1440);
  // FUNCSHIFT 4 in the third group: bits 6 and 7 past the last header, at the same pitch.
  const fm::Shape wide{12, 4, 4};
  EXPECT_EQ(fm::boxLeft(8, 6, wide), 765);
  EXPECT_EQ(fm::boxLeft(8, 7, wide), 405);
  EXPECT_EQ(fm::rowShift(13, {12, 1, 8}), 1);
}

TEST(FunctionMapping, FillAndOk) {
  const fm::Shape s;
  QByteArray cv(1025, 0);
  cv[34] = char(255);  // CV35
  fm::Ticks t = fm::fill(cv, s);
  EXPECT_TRUE(t[0]);  // CV33 = 0: the box under "Lv"
  EXPECT_EQ(std::count(t.begin(), t.begin() + 8, true), 1);
  EXPECT_EQ(std::count(t.begin() + 16, t.begin() + 24, true), 8);
  EXPECT_TRUE(t[8 * 4 + 1]);  // CV37 ("F3") = 0: bit 1
  std::vector<int> v = fm::values(t, cv, s);
  EXPECT_EQ(v[0], 0);  // left at the default: stays 0
  EXPECT_EQ(v[2], 255);
  EXPECT_EQ(v[4], 0);
  t[2] = true;  // adds the output F1
  EXPECT_EQ(fm::values(t, cv, s)[0], 5);
  t[0] = t[2] = false;
  EXPECT_EQ(fm::values(t, cv, s)[0], 0);
  cv[32] = 1;  // CV33 = 1 keeps 1
  EXPECT_EQ(fm::values(fm::fill(cv, s), cv, s)[0], 1);
  EXPECT_EQ(fm::values(t, cv, s).size(), 10u);
  // A default bit outside 0..7 ticks nothing.
  // A default bit outside 0..7 ticks nothing: with FUNCCOUNT 1 and FUNCSHIFT 4 rows 1..7 have none.
  const fm::Shape odd{9, 4, 1};
  const fm::Ticks few = fm::fill(QByteArray(1025, 0), odd);
  EXPECT_EQ(std::count(few.begin() + 8, few.begin() + 8 * 8, true), 0);
  EXPECT_EQ(std::count(few.begin(), few.end(), true), 4);  // rows 0, 8, 9, 10
}

// ---- bit descriptions -----------------------------------------------------------------------

namespace {
// The entries a description shows for vl, given back as they stand.
struct Opened {
  std::vector<bits::Element> elements;
  bits::Layout layout;
  std::vector<int> choices;
  QStringList texts;
};
Opened open(const QString& desc, int vl) {
  Opened o{bits::parse(desc), {}, {}, {}};
  o.layout = bits::layout(o.elements, vl);
  for (const bits::Element& e : o.elements) {
    if (!e.shows) continue;
    const int f = bits::shownValue(e, vl);
    if (e.group) o.choices.push_back(f < e.settings.size() ? f : -1);
    else o.texts << QString::number(f);
  }
  return o;
}
}  // namespace

TEST(BitDescription, ConsistExample) {
  const QString d = "7,Verbundadresse (0-127):|1,Verbund-Richtung:,normal,umgekehrt";
  Opened o = open(d, 133);
  EXPECT_EQ(o.texts, QStringList({"5"}));
  ASSERT_EQ(o.choices, std::vector<int>({1}));
  const auto& items = o.layout.items;
  ASSERT_EQ(items.size(), 5u);
  EXPECT_EQ(items[2].what, bits::Placed::Frame);
  EXPECT_TRUE(items[4].checked);
  EXPECT_EQ(items[4].text, "umgekehrt");
  EXPECT_EQ(bits::join(o.elements, 133, o.choices, o.texts).value, 133);
  EXPECT_EQ(bits::join(o.elements, 133, {0}, {"3"}).value, 3);
}

TEST(BitDescription, DigitsAddressAndRefusals) {
  Opened o = open("#,Einer:|#,Zehner:", 57);
  EXPECT_EQ(o.texts, QStringList({"7", "5"}));
  EXPECT_EQ(bits::join(o.elements, 57, {}, o.texts).value, 57);
  o = open("#,Einer:|#,Zehner:", 123);
  EXPECT_EQ(o.texts, QStringList({"3", "12"}));
  bits::Joined j = bits::join(o.elements, 123, {}, o.texts);
  EXPECT_FALSE(j.ok);
  EXPECT_EQ(j.refusedField, 1);
  o = open("A,Adresse:", 3);
  EXPECT_EQ(o.layout.items[1].box.width, 550);
  EXPECT_FALSE(bits::join(o.elements, 3, {}, o.texts).ok);
  EXPECT_EQ(bits::join(o.elements, 3, {}, {"1000"}).value, 1000);
  // Entries past 16 bits are refused like any out-of-range entry; no field is negative.
  o = open("3,x:|4,y:", 0);
  EXPECT_FALSE(bits::join(o.elements, 0, {}, {"1", "70000"}).ok);
  EXPECT_FALSE(bits::join(o.elements, 0, {}, {"-1", "0"}).ok);
}

TEST(BitDescription, EntriesAndFieldContributions) {
  struct Case {
    QString text;
    int value;
  } reads[] = {{"", 0}, {"x", 0}, {" 2", 2}, {"2.5", 2}, {"3.5", 4}};
  for (const Case& c : reads) EXPECT_EQ(bits::readEntry(c.text), c.value) << c.text.toStdString();
  EXPECT_FALSE(bits::readEntry("40000"));
  Opened o = open("3|3,x:", 0);
  EXPECT_EQ(bits::join(o.elements, 0, {}, {"7"}).value, 56);
  EXPECT_FALSE(bits::join(o.elements, 0, {}, {"8"}).ok);
  // A field below bit 0 (after a digit) counts from bit 0: no negative shift.
  o = open("#|-3|2,x:", 0);
  EXPECT_EQ(o.elements[2].firstBit(), 0);
  EXPECT_EQ(bits::join(o.elements, 0, {}, {"3"}).value, 3);
}

TEST(BitDescription, OkKeepsBitsNoFieldCovers) {
  Opened o = open("4,Unten:", 255);
  EXPECT_EQ(bits::join(o.elements, 255, o.choices, o.texts).value, 255);
  EXPECT_EQ(bits::join(o.elements, 255, o.choices, {"0"}).value, 240);
  // A setting that does not fit the field is not offered.
  o = open("1,Modus:,a,b,c|1,Weiter:", 2);
  EXPECT_EQ(o.elements[0].settings, QStringList({"a", "b"}));
  // A two-bit group whose value has no setting shows none selected and adds nothing.
  o = open("2,M:,a,b,c", 3);
  EXPECT_EQ(o.choices, std::vector<int>({-1}));
  EXPECT_EQ(bits::join(o.elements, 3, {-1}, {}).value, 0);
}

TEST(BitDescription, Layout) {
  // Twelve numeric fields split after six.
  QStringList twelve;
  for (int i = 0; i < 12; ++i) twelve << "1,f:";
  bits::Layout l = open(twelve.join('|'), 0).layout;
  EXPECT_EQ(l.split, 6);
  const bits::Placed& seventh = l.items[13];  // the seventh text box
  EXPECT_EQ(seventh.box.left, 2535 + 1920);
  EXPECT_EQ(seventh.box.top, 80);
  EXPECT_EQ(l.width, 5160);
  EXPECT_EQ(l.ok.left, 742.5);
  EXPECT_EQ(l.cancel.left, 3322.5);
  // Eleven stay in one column; 20 names show 16 options in a frame 4530 high.
  EXPECT_EQ(open(twelve.mid(1).join('|'), 0).layout.width, 2625);
  QStringList names;
  for (int i = 0; i < 20; ++i) names << QString("n%1").arg(i);
  l = open("8,Viele:," + names.join(','), 0).layout;
  EXPECT_EQ(l.items[0].box.height, 4530);
  EXPECT_EQ(l.items.size(), 17u);
  // Nothing shown: only the buttons, and OK gives the value back.
  for (const QString& d : {QString(), QString("A"), QString("#")}) {
    l = open(d, 5).layout;
    EXPECT_TRUE(l.items.empty());
    EXPECT_EQ(l.height, 900);
    EXPECT_EQ(l.ok.left, 120);
    EXPECT_EQ(bits::join(bits::parse(d), 5, {}, {}).value, 5);
  }
}

TEST(BitDescription, AddressPairIsRecognisedByTheFirstFieldOnly) {
  struct Case {
    QString desc;
    bool pair;
  } cases[] = {{"A", true}, {"A,Adresse:", true}, {"A|1,x:", true}, {"Adr,x:", false}, {" A", false}, {"#", false}, {"", false}};
  for (const Case& c : cases) EXPECT_EQ(bits::isAddressPair(c.desc), c.pair) << c.desc.toStdString();
}

// ---- tick and copy tables -------------------------------------------------------------------

TEST(TickTables, ButtonsAndCopyLists) {
  using B = ticks::Box;
  const auto all = ticks::steps(ticks::Button::All);
  const auto none = ticks::steps(ticks::Button::None);
  EXPECT_EQ(all.front(), (ticks::Step{B::Adr, false}));
  EXPECT_EQ(all[2], (ticks::Step{B::Cv19, true}));
  EXPECT_EQ(all.back(), (ticks::Step{B::SoundRows, true}));
  EXPECT_EQ(none.back(), (ticks::Step{B::SoundRows, false}));  // "Keine" clears disabled rows too
  for (auto b : {ticks::Button::Func, ticks::Button::Manuf, ticks::Button::Other, ticks::Button::Sound})
    EXPECT_TRUE(ticks::steps(b).front().ifEnabled);
  EXPECT_EQ(ticks::steps(ticks::Button::Drv).back(), (ticks::Step{B::Gen29, false}));
  std::vector<int> gen;
  for (const auto& e : ticks::copyEntries(ticks::Button::Gen, 0)) gen.push_back(e.cv);
  EXPECT_EQ(gen, std::vector<int>({19, 3, 4, 29}));
  EXPECT_EQ(ticks::copyEntries(ticks::Button::Drv, 47).back(), (ticks::CopyEntry{B::User, 47}));
  EXPECT_EQ(ticks::copyEntries(ticks::Button::Drv, 0).size(), 4u);
}
