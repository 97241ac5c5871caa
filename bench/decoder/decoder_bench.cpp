// The decoder window and its description reader on a generated description of about 1,000 CV
// lines that fills every page, each against a plain yardstick, both in every round (which first
// turning from round to round):
//
//   open   the window opened for a vehicle (built, filled from the database and the file, shown,
//          painted, closed) against a plain dialog with the same widgets and texts (built, shown,
//          painted, closed);
//   read   the reader on the file's bytes against splitting the same decoded lines at "=" and ","
//          with plain string calls.
//
// usage: velkor_bench_decoder [ROUNDS]      (offscreen unless QT_QPA_PLATFORM says otherwise)
// Both are checked against what the generated description says, before the timing and after it:
// the reader gives every field of every CV line, the window shows each page's CVs with their names
// and the vehicle's values. Exit code 0 every goal met, 1 a check failed, 3 a median of the
// per-round ratios is above 2.
#include "records/VehicleDb.h"
#include "bench/SimBench.h"
#include "bench/WindowWatch.h"
#include "decoder/DecFile.h"
#include "decoder/frmDecoder.h"
#include "platform/msgbox.h"
#include "platform/pump.h"
#include "state/MainState.h"

#include <QApplication>
#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStringDecoder>
#include <QTabWidget>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

double median(QList<double> v) {
  std::sort(v.begin(), v.end());
  const auto n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The CV lines written, in file order: CV number and page.
struct Written {
  int cv, page;
};
std::vector<Written> g_written;

// What the generated line of CV n says, field by field; every line's fields are its own, so that
// a row or box showing another CV's caption or range shows something else than its line says.
QString nameOf(int n) { return QString("Einstellung %1").arg(n); }
// A range of its own per CV: "lowest-highest,one more value", e.g. CV3 "0-158,255", CV104 "1-159,253".
int lowestOf(int n) { return n / 100; }
QString valuesOf(int n) { return QString("%1-%2,%3").arg(lowestOf(n)).arg(155 + n % 100).arg(255 - n % 3); }
int defaultOf(int n) { return lowestOf(n) + n % 100; }
QString helpOf(int n) { return QString("Hilfe zu CV %1, mit Komma").arg(n); }
QString bitsOf(int n) { return QString("1,Bit 0 von CV %1:,aus,ein|7,Rest:").arg(n); }
// The value the vehicle's CV sets hold for CV n (what the window must show).
uint8_t valueOf(int n) { return uint8_t((n * 37 + 11) & 0xFF); }

// About 1,000 CV lines over all pages (every page overfull), with quoted fields.
QByteArray generatedDescription() {
  QByteArray s = "[Bench]\r\nMAXADDRESS=10239\r\nPROGMAIN=Ja\r\nFUNCMAP=Ja\r\nRAILCOM=Ja\r\nMAPLENGTH=100\r\n";
  g_written.clear();
  auto line = [&](const QByteArray& key, int n, int page) {
    g_written.push_back({n, page});
    s += key + "=" + nameOf(n).toLatin1() + ",\"" + valuesOf(n).toLatin1() + "\"," + QByteArray::number(defaultOf(n)) +
         "," + QByteArray::number(page) + ",\"" + helpOf(n).toLatin1() + "\",\"" + bitsOf(n).toLatin1() + "\"\r\n";
  };
  for (int n = 2; n <= 6; ++n) line("CV_" + QByteArray::number(n), n, 2);
  int count = 5;
  for (int n = 9; n <= 1023 && count < 1000; ++n) {
    if (n == 17 || n == 18 || n == 19 || n == 29 || (n >= 67 && n <= 94)) continue;
    line("CV_" + QByteArray::number(n), n, 2 + n % 5);
    ++count;
  }
  s += "SPEEDTABVALUES=10,20,30,40,50,60,70,80,90,100,110,120,130,140,150\r\n";
  return s;
}

// The reader's result against what was written: every CV line, every field.
QStringList readerDiffers(const velkor::dec::Description& d) {
  QStringList wrong;
  if (!d.ok() || d.cvLines.size() != g_written.size())
    wrong << QString("%1 CV lines read of %2 written").arg(d.cvLines.size()).arg(g_written.size());
  for (const Written& w : g_written) {
    const velkor::dec::CvDescription& c = d.cvDesc[size_t(w.cv)];
    if (c.name != nameOf(w.cv) || c.values != valuesOf(w.cv) || c.defaultValue != defaultOf(w.cv) ||
        c.page != w.page || c.toolTip != helpOf(w.cv) || c.bitText != bitsOf(w.cv))
      wrong << QString("CV%1 read as \"%2\", \"%3\", %4, page %5, \"%6\", \"%7\"")
                   .arg(w.cv)
                   .arg(c.name, c.values)
                   .arg(c.defaultValue)
                   .arg(c.page)
                   .arg(c.toolTip, c.bitText);
  }
  return wrong;
}

// Waits until `w` has painted once.
class PaintWatch : public QObject {
 public:
  explicit PaintWatch(QWidget* w) { w->installEventFilter(this); }
  bool painted = false;
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint) painted = true;
    return false;
  }
};
void showAndWaitPainted(QWidget* w) {
  PaintWatch watch(w);
  w->show();
  if (!pump::waitFor([&] { return watch.painted; }, 10000)) {
    std::fprintf(stderr, "%s did not paint within 10 s\n", qPrintable(w->objectName()));
    std::exit(simbench::finish(false, false));
  }
}

// What the real window shows, to build the plain dialog with the same texts.
struct Shown {
  struct Row {
    QString label, value;
    bool shown = false;
  };
  std::array<std::vector<Row>, 4> rows;
  std::array<bool, 15> tabs{};
  QStringList fixedLabels, fixedValues;
};

Shown shownBy(frmDecoder& f) {
  Shown s;
  for (int k = 0; k < 4; ++k) {
    const auto& a = f.rows[k];
    s.rows[k].resize(a.txt.size());
    for (size_t r = 1; r < a.txt.size(); ++r)
      s.rows[k][r] = {a.lab[r]->text(), a.txt[r]->text(), !a.txt[r]->isHidden()};
  }
  for (int t = 0; t < 15; ++t) s.tabs[t] = f.ssDecoder->isTabVisible(t);
  for (QLineEdit* e : {f.txtDcComAccTime, f.txtDcComDecTime, f.txtDcComConsist, f.txtDcDrvMinVolt,
                       f.txtDcDrvMaxSpeed, f.txtDcDrvMedSpeed, f.txtDcDrvUser})
    s.fixedValues << e->text();
  for (QLabel* l : {f.lblDcComAccTime, f.lblDcComDecTime, f.lblDcComConsist, f.lblDcDrvMinVolt,
                    f.lblDcDrvMaxSpeed, f.lblDcDrvMedSpeed, f.lblDcDrvUser})
    s.fixedLabels << l->text();
  return s;
}

// The window's pages against what was written: page 3 to 6 show their CVs in file order, as
// many as they hold, each with its name and range and the vehicle's value; the rest is hidden.
QStringList windowDiffers(const Shown& s) {
  QStringList wrong;
  for (int k = 0; k < 4; ++k) {
    std::vector<int> cvs;
    for (const Written& w : g_written)
      if (w.page == 3 + k && (w.cv < 2 || w.cv > 6)) cvs.push_back(w.cv);
    for (size_t r = 1; r < s.rows[k].size(); ++r) {
      const Shown::Row& row = s.rows[k][r];
      const bool filled = r - 1 < cvs.size();
      const int n = filled ? cvs[r - 1] : 0;
      if (row.shown != filled ||
          (filled && (row.label != nameOf(n) + " (" + valuesOf(n) + "):" || row.value != QString::number(valueOf(n)))))
        wrong << QString("page %1 row %2 shows \"%3\" \"%4\"%5, written: \"%6\" = %7")
                     .arg(3 + k).arg(r).arg(row.label, row.value).arg(row.shown ? "" : " hidden")
                     .arg(filled ? nameOf(n) + " (" + valuesOf(n) + "):" : QString("nothing"))
                     .arg(valueOf(n));
    }
  }
  return wrong;
}

// The fixed boxes of the general and drive pages against what was written: CV3, CV4, CV19 (its
// low seven bits, the consist address), CV2, CV5, CV6 and the drive page's user row (the first
// other CV of page 2), in the order shownBy() takes them, each with the vehicle's value; their
// labels the name and range (the consist box's label is the window's own).
QStringList fixedDiffers(const Shown& s) {
  int user = 0;
  for (const Written& w : g_written)
    if (w.page == 2 && (w.cv < 2 || w.cv > 6)) {
      user = w.cv;
      break;
    }
  const int cvs[] = {3, 4, 19, 2, 5, 6, user};
  QStringList wrong;
  for (int i = 0; i < 7; ++i) {
    const int n = cvs[i];
    const QString value = QString::number(n == 19 ? valueOf(n) & 0x7F : valueOf(n));
    const QString label = nameOf(n) + " (" + valuesOf(n) + "):";
    if (i >= s.fixedValues.size() || s.fixedValues[i] != value || (n != 19 && s.fixedLabels[i] != label))
      wrong << QString("the fixed box of CV%1 shows \"%2\" \"%3\", written: \"%4\" = %5")
                   .arg(n).arg(s.fixedLabels.value(i), s.fixedValues.value(i), label, value);
  }
  return wrong;
}

// The yardstick: the same widgets in the same layouts with the same texts, and nothing else.
void plainDialog(const Shown& s) {
  QDialog d;
  auto* top = new QVBoxLayout(&d);
  auto* head = new QHBoxLayout;
  head->addWidget(new QLabel("Adresse (1-10239):"));
  head->addWidget(new QLineEdit("3"));
  head->addWidget(new QCheckBox("Lesen"));
  head->addWidget(new QCheckBox("Schreiben"));
  head->addWidget(new QLabel("Hersteller:"));
  auto* m = new QComboBox;
  m->addItem("Default");
  head->addWidget(m);
  head->addWidget(new QLabel("Type:"));
  auto* t = new QComboBox;
  t->addItem("Default");
  head->addWidget(t);
  top->addLayout(head);
  auto* tabs = new QTabWidget;
  // General and drive pages: option pairs and field rows.
  for (int p = 0; p < 2; ++p) {
    auto* page = new QWidget;
    auto* g = new QGridLayout(page);
    const QStringList pairs = p == 0 ? QStringList{"Fahrtrichtung:", "Fahrstufen:", "Analogmodus:", "Zugnr.-Pulse:",
                                                   "RailCom:", "Geschwindigkeitstabelle:", "8/10-Funktionen:",
                                                   "Verbund-Richtung:"}
                                     : QStringList{"Geschwindigkeitstabelle:", "Fahrstufen:"};
    int row = 0;
    for (const QString& label : pairs) {
      g->addWidget(new QLabel(label), row, 0);
      auto* f = new QFrame;
      auto* h = new QHBoxLayout(f);
      h->addWidget(new QRadioButton("nein"));
      h->addWidget(new QRadioButton("ja"));
      g->addWidget(f, row++, 1);
    }
    const int first = p == 0 ? 0 : 3;
    for (int i = first; i < first + (p == 0 ? 3 : 4); ++i) {
      g->addWidget(new QLabel(s.fixedLabels[i]), row, 2);
      g->addWidget(new QLineEdit(s.fixedValues[i]), row, 3);
      g->addWidget(new QCheckBox, row, 4);
      g->addWidget(new QCheckBox, row++, 5);
    }
    if (p == 1) {
      auto* pic = new QFrame;
      pic->setFixedSize(172, 172);
      g->addWidget(pic, 0, 6, 4, 1);
    }
    tabs->addTab(page, p == 0 ? "Allg." : "Fahren");
  }
  // Row pages.
  const QList<QStringList> captions = {{"Fkt.", "Fkt. 2", "Fkt. 3"}, {"Herst.", "Hst. 2"}, {"Sonst.", "Son. 2"},
                                       {"Sound", "Snd 2", "Snd 3", "Snd 4", "Snd 5", "Snd 6"}};
  for (int k = 0; k < 4; ++k) {
    const int page = 3 + k;
    std::vector<QGridLayout*> grids;
    for (const QString& c : captions[k]) {
      auto* w = new QWidget;
      auto* v = new QVBoxLayout(w);
      auto* g = new QGridLayout;
      g->addWidget(new QLabel("Lesen"), 0, 2);
      g->addWidget(new QLabel("Schreiben"), 0, 3);
      g->addWidget(new QLabel("Lesen"), 0, 8);
      g->addWidget(new QLabel("Schreiben"), 0, 9);
      v->addLayout(g, 1);
      auto* b = new QHBoxLayout;
      for (const char* cap : {"Lesen", "Schreiben", "Kopieren"}) {
        auto* btn = new QPushButton(cap);
        btn->hide();
        b->addWidget(btn);
      }
      v->addLayout(b);
      grids.push_back(g);
      tabs->addTab(w, c);
    }
    for (size_t r = 1; r < s.rows[k].size(); ++r) {
      const int tab = velkor::dec::tabOfRow(page, int(r)) - velkor::dec::firstTab(page);
      const int place = velkor::dec::placeOnTab(page, int(r));
      const int half = tab == 0 ? 10 : 11;
      const int gr = 1 + (place < half ? place : place - half), col = place < half ? 0 : 6;
      QWidget* parent = grids[tab]->parentWidget();
      const Shown::Row& row = s.rows[k][r];
      QWidget* ws[] = {new QLabel(row.label, parent), new QLineEdit(row.value, parent), new QCheckBox(parent),
                       new QCheckBox(parent), new QPushButton("#", parent)};
      for (int i = 0; i < 5; ++i) {
        ws[i]->setVisible(row.shown && i < 4);
        grids[tab]->addWidget(ws[i], gr, col + i);
      }
    }
  }
  for (int i = 0; i < 15; ++i) tabs->setTabVisible(i, s.tabs[i]);
  top->addWidget(tabs, 1);
  auto* bottom = new QHBoxLayout;
  for (const char* cap : {"Alle lesen", "Keine lesen", "Alle schreiben", "Keine schreiben", "Kopie", "OK", "Abbruch"})
    bottom->addWidget(new QPushButton(cap));
  auto* sets = new QComboBox;
  sets->setEditable(true);
  for (int i = 1; i <= 5; ++i) sets->addItem(QStringLiteral("Set %1").arg(i));
  bottom->addWidget(sets);
  top->addLayout(bottom);
  showAndWaitPainted(&d);
  d.close();
}

// Phases of the last opening: built, filled, painted, closed (milliseconds).
std::array<double, 4> g_phases{};

void openWindow(QWidget* parent, Shown* shown = nullptr) {
  QElapsedTimer t;
  t.start();
  velkor::state().progOpen = 1;
  {
    frmDecoder f(parent);
    g_phases[0] = t.nsecsElapsed() / 1e6;
    f.initialAddress = "3";
    f.Form_Load();
    g_phases[1] = t.nsecsElapsed() / 1e6;
    showAndWaitPainted(&f);
    g_phases[2] = t.nsecsElapsed() / 1e6;
    if (shown) *shown = shownBy(f);
    f.cmdCancel_Click();
  }
  g_phases[3] = t.nsecsElapsed() / 1e6;
}

// The plain split: lines at LF, key and value at the first "=", the value at every ",".
int plainSplit(const QByteArray& bytes) {
  thread_local QStringDecoder decoder("windows-1252");
  decoder.resetState();
  const QString text = decoder(bytes);
  int fields = 0;
  for (const QString& line : text.split(u'\n')) {
    const qsizetype eq = line.indexOf(u'=');
    if (eq < 0) continue;
    const QString key = line.left(eq).trimmed().toUpper();
    fields += int(line.mid(eq + 1).split(u',').size()) + (key.isEmpty() ? 0 : 1);
  }
  return fields;
}

struct Result {
  const char* name;
  QList<double> a, b;
};

QList<double> ratios(const Result& r) {
  QList<double> q;
  for (qsizetype i = 0; i < r.a.size() && i < r.b.size(); ++i) q << r.a[i] / r.b[i];
  return q;
}

QString minMedMax(const QList<double>& v, int precision) {
  return QStringLiteral("%1 / %2 / %3")
      .arg(*std::min_element(v.begin(), v.end()), 0, 'f', precision)
      .arg(median(v), 0, 'f', precision)
      .arg(*std::max_element(v.begin(), v.end()), 0, 'f', precision);
}

void print(const Result& r) {
  const QList<double> q = ratios(r);
  std::printf("| %-5s | %s | %s | %s |\n", r.name, qPrintable(minMedMax(r.a, 3)), qPrintable(minMedMax(r.b, 3)),
              qPrintable(minMedMax(q, 2)));
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
  QApplication app(argc, argv);
  benchcli::usageLine() = "velkor_bench_decoder [ROUNDS]";
  benchcli::arguments(argc, argv, 0, 1);
  const int rounds = benchcli::numberAt(argc, argv, 1, "ROUNDS", 3, 15);
  msgbox::Recorder answers;
  simbench::WindowWatch windows;  // a window left up waiting for the user is a failed check

  // A program folder with the template database and the generated Default.dec.
  QTemporaryDir dir;
  const QByteArray dec = generatedDescription();
  {
    QFile f(dir.filePath("Default.dec"));
    if (!f.open(QIODevice::WriteOnly)) benchcli::cannotRun("cannot write the description file");
    f.write(dec);
  }
  velkor::writeTemplate(dir.filePath("VELKORV3.MDB"), true);
  modInclude::progDir = dir.path();
  auto& d1 = velkor::mainData().Data1;
  d1.setDatabaseName(dir.filePath("VELKORV3.MDB"));
  d1.setRecordSource(velkor::kData1Source);
  d1.Refresh();
  auto& s = velkor::state();
  s.dcManuf = 0;  // the "Default" manufacturer: the program folder's Default.dec is read

  // The vehicle's CV sets hold a value of their own for every CV.
  for (int set = 0; set < 5; ++set)
    for (int n = 1; n <= 1024; ++n) s.cvValues(set)[n - 1] = char(valueOf(n));

  // The results are checked against what was written, before the timing and after it.
  const velkor::dec::Description desc = velkor::dec::readDescription(dec);
  std::printf("description: %d lines, %zu CV lines written\n", desc.logicalLines, g_written.size());
  QWidget owner;
  Shown shown;
  openWindow(&owner, &shown);
  QStringList wrong = readerDiffers(desc) + windowDiffers(shown) + fixedDiffers(shown);
  if (!answers.texts().isEmpty()) wrong << "messages: " + answers.texts().join(" | ");
  plainDialog(shown);

  Result open{"open", {}, {}}, read{"read", {}, {}};
  std::array<QList<double>, 4> phases;
  volatile int sink = 0;
  // Each round runs both sides of each row; which goes first turns from round to round.
  using simbench::inTurn;
  for (int i = 0; i < rounds; ++i) {
    QElapsedTimer t;
    inTurn(
        i,
        [&] {
          t.start();
          openWindow(&owner);
          open.a << t.nsecsElapsed() / 1e6;
          for (int p = 0; p < 4; ++p) phases[p] << g_phases[p] - (p ? g_phases[p - 1] : 0);
        },
        [&] {
          t.start();
          plainDialog(shown);
          open.b << t.nsecsElapsed() / 1e6;
        });
    // The reader is fast: each sample is 20 readings.
    inTurn(
        i,
        [&] {
          t.start();
          for (int k = 0; k < 20; ++k) sink = sink + int(velkor::dec::readDescription(dec).cvLines.size());
          read.a << t.nsecsElapsed() / 1e6 / 20;
        },
        [&] {
          t.start();
          for (int k = 0; k < 20; ++k) sink = sink + plainSplit(dec);
          read.b << t.nsecsElapsed() / 1e6 / 20;
        });
  }
  // Once more after the timing: the reader and the window still give what was written.
  Shown after;
  openWindow(&owner, &after);
  wrong += readerDiffers(velkor::dec::readDescription(dec)) + windowDiffers(after) + fixedDiffers(after);
  if (!answers.texts().isEmpty()) wrong << "messages: " + answers.texts().join(" | ");
  wrong += windows.failures();
  wrong.removeDuplicates();
  for (const QString& w : wrong.mid(0, 10)) std::printf("  CHECK FAILED: %s\n", qPrintable(w));

  std::printf("%d rounds, both sides in each, which first turning; milliseconds and ratios min / median / max; "
              "goal: median ratios <= 2\n",
              rounds);
  std::printf("| op    | program | yardstick | ratio pair by pair |\n|---|---|---|---|\n");
  print(open);
  print(read);
  benchcli::cfprintf(stdout, "window phases, medians: built %.1f, filled %.1f, shown and painted %.1f, closed %.1f\n",
                     median(phases[0]), median(phases[1]), median(phases[2]), median(phases[3]));
  const bool met = median(ratios(open)) <= 2 && median(ratios(read)) <= 2;
  return simbench::finish(wrong.isEmpty(), met);
}
