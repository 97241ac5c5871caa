// The transfer plan of the decoder runs: which CVs a run transfers and in which order, for the
// programming modes, the speed table, page 0/1 rows and the banked window.
#include <gtest/gtest.h>

#include "decoder/DecRules.h"
#include "decoder/TransferPlan.h"

using namespace velkor::dec;

namespace {

const QByteArray kDescription =
    "MAPCVA=31\r\nMAPCVB=32\r\nMAPSTART=257\r\nMAPLENGTH=255\r\nMAPVALA_3=0\r\nMAPVALB_3=3\r\n"
    "CV_2=Anfahrspannung,0-255,0,2\r\nCV_3=Anfahren,0-31,2,1\r\nCV_4=Bremsen,0-255,0,1\r\n"
    "CV_5=Vmax,0-255,0,2\r\nCV_6=Vmitte,0-255,0,2\r\nCV_9=Nutzer,0-255,0,2\r\n"
    "CV_50=Fuenfzig,0-100,7,3\r\nCV_60=Seite0,0-255,0,0\r\nCV_61=Seite1,0-255,0,1\r\n"
    "CV_258_3=BankA,0-255,0,4\r\nCV_260_3=BankB,0-255,0,4\r\n";

// Everything ticked: every fixed box, CV19, CV29, the table and every row the layout made.
TransferTicks allTicked(const LayoutPlan& p) {
  TransferTicks t;
  t.fixed.fill(true);
  t.consist = t.cv29 = t.speedTable = true;
  for (const RowPlan& r : p.rows) t.tickRow(r.page, r.row);
  return t;
}

QString summary(const std::vector<TransferItem>& items) {
  QStringList out;
  for (const TransferItem& it : items) {
    const char* kinds[] = {"F", "C", "V", "R", "T", "IA", "IB"};
    QString s = QString("%1%2").arg(kinds[it.kind]).arg(it.cv);
    if (it.kind == TransferItem::IndexA || it.kind == TransferItem::IndexB) s += "=" + QString::number(it.value);
    if (it.internal != it.cv && it.kind == TransferItem::Row) s += "@" + QString::number(it.internal);
    out << s;
  }
  return out.join(' ');
}

}  // namespace

TEST(TransferPlan, ModesFamilyPagesAndBanks) {
  const QString table = "T67 T68 T69 T70 T71 T72 T73 T74 T75 T76 T77 T78 T79 T80 T81";
  const QString rest = " T82 T83 T84 T85 T86 T87 T88 T89 T90 T91 T92 T93 T94";
  struct Case {
    const char* name;
    QByteArray extra;  // description lines ahead of the shared ones
    QString plan;
  };
  const Case cases[] = {
      {"direct", "",
       "F2 F3 F4 F5 F6 R9 C19 V29 R50 R60 R61 " + table + rest + " IA31=0 IB32=3 R258@768 R260@770"},
      {"paged", "PROGMODE=1\r\n", "F2 F3 F4 V29"},
      // Register mode: CV29 travels as register 5.
      {"register", "PROGMODE=2\r\n", "F2 F3 F4 V5"},
      {"family 1", "FAMILY=1\r\n", "F2 F3 F4 F5 F6 R9 C19 V29 R50 R60 R61 " + table + " IA31=0 IB32=3 R258@768 R260@770"},
  };
  for (const Case& c : cases) {
    const Description d = readDescription(c.extra + kDescription);
    ASSERT_TRUE(d.ok()) << c.name;
    const LayoutPlan p = planLayout(d, 1, false);
    const auto items = transferPlan(d, p.rowOf, allTicked(p));
    EXPECT_EQ(summary(items).toStdString(), c.plan.toStdString()) << c.name;
  }
}

TEST(TransferPlan, OnlyTickedRowsAndCounts) {
  const Description d = readDescription(kDescription);
  const LayoutPlan p = planLayout(d, 1, false);
  TransferTicks t;
  EXPECT_TRUE(transferPlan(d, p.rowOf, t).empty());  // the run says "Keine Daten ... ausgewählt!"
  t.fixed[3] = true;
  t.tickRow(3, p.rowOf[60]);  // a page 0 row, shown on the function page
  t.tickRow(4, p.rowOf[770]);
  const auto items = transferPlan(d, p.rowOf, t);
  EXPECT_EQ(summary(items).toStdString(), "F3 R60 IA31=0 IB32=3 R260@770");
  EXPECT_EQ(countedItems(items), 3);
  EXPECT_EQ(items[1].page, 3);
}
