// The decoder window's controls: built once per window, in code, with the control arrays as
// vectors. What they do is in frmDecoder_sets.cpp (opening, sets, decoder choice, rebuild) and
// frmDecoder_fields.cpp (options, fields, colours, tool tips).
#include "decoder/frmDecoder.h"

#include "widgets/ToolTip.h"
#include "decoder/SpeedCurveBox.h"
#include "platform/vb.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTimer>

namespace {

constexpr int kFieldWidth = 52;

// A drop-down list that screen readers name by what it holds, with the chosen entry as its value.
// (Qt's own interface for a combo box names it by its entry on X11.)
class NamedListAccessible : public QAccessibleWidget {
 public:
  explicit NamedListAccessible(QComboBox* box) : QAccessibleWidget(box, QAccessible::ComboBox) {}
  QString text(QAccessible::Text t) const override {
    const auto* box = static_cast<const QComboBox*>(widget());
    if (t == QAccessible::Name) return box->accessibleName();
    if (t == QAccessible::Value) return box->currentText();
    return QAccessibleWidget::text(t);
  }
  QStringList actionNames() const override { return QAccessibleWidget::actionNames() << showMenuAction(); }
  void doAction(const QString& action) override {
    if (action == showMenuAction()) static_cast<QComboBox*>(widget())->showPopup();
    else QAccessibleWidget::doAction(action);
  }
};

constexpr const char* kNamedList = "velkorNamedList";

QAccessibleInterface* namedListFactory(const QString& className, QObject* object) {
  auto* box = qobject_cast<QComboBox*>(object);
  if (className != QLatin1String("QComboBox") || !box || !box->property(kNamedList).toBool()) return nullptr;
  return new NamedListAccessible(box);
}

// Gives a drop-down list the name screen readers read for it.
void nameList(QComboBox* box, const QString& name) {
  static const bool installed = [] {
    QAccessible::installFactory(namedListFactory);
    return true;
  }();
  (void)installed;
  box->setProperty(kNamedList, true);
  box->setAccessibleName(name);
}

template <class W>
W* named(W* w, const QString& name) {
  w->setObjectName(name);
  return w;
}

QLineEdit* makeField(QWidget* parent, const QString& name) {
  auto* e = named(new QLineEdit(parent), name);
  e->setFixedWidth(kFieldWidth);
  return e;
}

QCheckBox* makeTick(QWidget* parent, const QString& name, const QString& what) {
  auto* c = named(new QCheckBox(parent), name);
  c->setAccessibleName(what);
  return c;
}

QLabel* makeLabel(QWidget* parent, const QString& name, const QString& text, QWidget* buddy = nullptr) {
  auto* l = named(new QLabel(text, parent), name);
  if (buddy) l->setBuddy(buddy);
  return l;
}

// An option pair in a frame of its own, so that the two exclude each other only.
QFrame* makePair(QWidget* parent, const QString& frameName, QRadioButton*& first, const QString& firstName,
                 const QString& firstCaption, QRadioButton*& second, const QString& secondName,
                 const QString& secondCaption) {
  auto* f = named(new QFrame(parent), frameName);
  auto* h = new QHBoxLayout(f);
  h->setContentsMargins(0, 0, 0, 0);
  first = named(new QRadioButton(firstCaption, f), firstName);
  second = named(new QRadioButton(secondCaption, f), secondName);
  h->addWidget(first);
  h->addWidget(second);
  h->addStretch();
  return f;
}

QPushButton* makeButton(QWidget* parent, const QString& name, const QString& caption) {
  auto* b = named(new QPushButton(caption, parent), name);
  b->setAutoDefault(false);
  return b;
}

}  // namespace

void frmDecoder::buildWindow() {
  setObjectName("frmDecoder");
  setWindowTitle("Decodereinstellungen");
  auto* top = new QVBoxLayout(this);

  auto* head = new QHBoxLayout;
  dc_adr = makeField(this, "dc_adr");
  dc_adr->setFixedWidth(70);
  labAdr = makeLabel(this, "labAdr", "Adresse (1-10239):", dc_adr);
  chkDcAdrRead = named(new QCheckBox("Lesen", this), "chkDcAdrRead");
  chkDcAdrWrite = named(new QCheckBox("Schreiben", this), "chkDcAdrWrite");
  cbDcManuf = named(new QComboBox(this), "cbDcManuf");
  cbDcManuf->setMinimumWidth(130);
  nameList(cbDcManuf, QStringLiteral("Decoderhersteller"));
  cbDcDecoder = named(new QComboBox(this), "cbDcDecoder");
  cbDcDecoder->setMinimumWidth(130);
  nameList(cbDcDecoder, QStringLiteral("Decodertyp"));
  head->addWidget(labAdr);
  head->addWidget(dc_adr);
  head->addWidget(chkDcAdrRead);
  head->addWidget(chkDcAdrWrite);
  head->addStretch();
  head->addWidget(makeLabel(this, "labDcManuf", "Hersteller:", cbDcManuf));
  head->addWidget(cbDcManuf);
  head->addSpacing(8);
  head->addWidget(makeLabel(this, "labDcDecoder", "Type:", cbDcDecoder));
  head->addWidget(cbDcDecoder);
  top->addLayout(head);

  ssDecoder = named(new QTabWidget(this), "ssDecoder");
  ssDecoder->setUsesScrollButtons(false);
  ssDecoder->addTab(buildGeneralPage(), "Allg.");
  ssDecoder->addTab(buildDrivePage(), "Fahren");
  buildRowPages(Func, {"Fkt.", "Fkt. 2", "Fkt. 3"});
  buildRowPages(Manuf, {"Herst.", "Hst. 2"});
  buildRowPages(Other, {"Sonst.", "Son. 2"});
  buildRowPages(Sound, {"Sound", "Snd 2", "Snd 3", "Snd 4", "Snd 5", "Snd 6"});
  top->addWidget(ssDecoder, 1);

  auto* bottom = new QHBoxLayout;
  const struct {
    ImageButton* frmDecoder::*button;
    const char* name;
    const char* base;
    const char* tip;
  } images[] = {{&frmDecoder::cmdDcRead, "cmdDcRead", "dcread", "Decoder auslesen"},
                {&frmDecoder::cmdDcProg, "cmdDcProg", "dcprog", "Decoder am Programmiergleis beschreiben"},
                {&frmDecoder::cmdDcProgMain, "cmdDcProgMain", "dcprma", "Decoder am Hauptgleis beschreiben"}};
  for (const auto& i : images) {
    auto* b = named(new ImageButton(this), i.name);
    b->setTag(i.tip);
    b->setFixedSize(vb::TwipsToPixelsX(540), vb::TwipsToPixelsY(540));
    b->setBitmapBase(i.base);
    this->*(i.button) = b;
    bottom->addWidget(b);
  }
  bottom->addSpacing(12);
  chkDcAdrChk = makeTick(this, "chkDcAdrChk", "Adresskontrolle");
  labAdrChk = makeLabel(this, "labAdrChk", "Adresse:", chkDcAdrChk);
  chkDcManufChk = makeTick(this, "chkDcManufChk", "Herstellerkontrolle");
  labManufChk = makeLabel(this, "labManufChk", "Hersteller:", chkDcManufChk);
  auto* checks = new QGridLayout;
  checks->addWidget(labAdrChk, 0, 0);
  checks->addWidget(chkDcAdrChk, 0, 1);
  checks->addWidget(labManufChk, 1, 0);
  checks->addWidget(chkDcManufChk, 1, 1);
  bottom->addLayout(checks);
  bottom->addStretch();
  auto* selects = new QGridLayout;
  cmdReadAll = makeButton(this, "cmdReadAll", "Alle lesen");
  cmdReadNone = makeButton(this, "cmdReadNone", "Keine lesen");
  cmdWriteAll = makeButton(this, "cmdWriteAll", "Alle schreiben");
  cmdWriteNone = makeButton(this, "cmdWriteNone", "Keine schreiben");
  selects->addWidget(cmdReadAll, 0, 0);
  selects->addWidget(cmdWriteAll, 0, 1);
  selects->addWidget(cmdReadNone, 1, 0);
  selects->addWidget(cmdWriteNone, 1, 1);
  bottom->addLayout(selects);
  bottom->addSpacing(12);
  auto* sets = new QGridLayout;
  cbDcVer = named(new QComboBox(this), "cbDcVer");
  cbDcVer->setEditable(true);
  cbDcVer->setInsertPolicy(QComboBox::NoInsert);
  cbDcVer->setMinimumWidth(100);
  cmdCopy = makeButton(this, "cmdCopy", "Kopie");
  cmdOK = makeButton(this, "cmdOK", "OK");
  cmdOK->setDefault(true);
  cmdCancel = makeButton(this, "cmdCancel", "Abbruch");
  // A click on "Abbruch" does not leave the field being edited: the window closes at once and
  // discards it, without checking what the field holds.
  cmdCancel->setFocusPolicy(Qt::TabFocus);
  sets->addWidget(makeLabel(this, "labDcVer", "CV-Satz:", cbDcVer), 0, 0);
  sets->addWidget(cbDcVer, 0, 1);
  sets->addWidget(cmdCopy, 0, 2);
  sets->addWidget(cmdOK, 1, 1);
  sets->addWidget(cmdCancel, 1, 2);
  bottom->addLayout(sets);
  top->addLayout(bottom);

  const auto tip = installToolTip(this, 500);
  ToolTip = tip.ToolTip;
  ToolTip->setObjectName("ToolTip");
  Timer1 = tip.Timer1;
  hideToolTipOverBackground(this, this);
  for (int t = 0; t < ssDecoder->count(); ++t) hideToolTipOverBackground(this, ssDecoder->widget(t));
}

QWidget* frmDecoder::buildGeneralPage() {
  auto* page = named(new QWidget, "pageGen");
  auto* h = new QHBoxLayout(page);
  auto* left = new QGridLayout;
  int r = 0;
  auto pairRow = [&](QLabel*& label, const QString& labelName, const QString& text, QFrame* frame) {
    label = makeLabel(page, labelName, text);
    left->addWidget(label, r, 0);
    left->addWidget(frame, r, 1);
    ++r;
  };
  pairRow(lblDcComDir, "lblDcComDir", "Fahrtrichtung:",
          Frame1 = makePair(page, "Frame1", optDcComDirNormal, "optDcComDirNormal", "normal", optDcComDirReverse,
                            "optDcComDirReverse", "umgekehrt"));
  pairRow(lblDcComSteps, "lblDcComSteps", "Fahrstufen:",
          Frame4 = makePair(page, "Frame4", optDcComSteps14, "optDcComSteps14", "14", optDcComSteps28,
                            "optDcComSteps28", "28"));
  pairRow(lblDcComAnalog, "lblDcComAnalog", "Analogmodus:",
          Frame2 = makePair(page, "Frame2", optDcComAnalogNo, "optDcComAnalogNo", "nein", optDcComAnalogYes,
                            "optDcComAnalogYes", "ja"));
  pairRow(lblDcComDetectPulse, "lblDcComDetectPulse", "Zugnr.-Pulse:",
          optDcComDetectPulse = makePair(page, "optDcComDetectPulse", optDcComDetectPulseNo, "optDcComDetectPulseNo",
                                         "nein", optDcComDetectPulseYes, "optDcComDetectPulseYes", "ja"));
  pairRow(lblDcComRailCom, "lblDcComRailCom", "RailCom:",
          optDcComRailCom = makePair(page, "optDcComRailCom", optDcComRailComNo, "optDcComRailComNo", "nein",
                                     optDcComRailComYes, "optDcComRailComYes", "ja"));
  pairRow(lblDcComSpdTbl, "lblDcComSpdTbl", "Geschwindigkeitstabelle:",
          Frame3 = makePair(page, "Frame3", optDcComSpdTblNo, "optDcComSpdTblNo", "nein", optDcComSpdTblYes,
                            "optDcComSpdTblYes", "ja"));
  pairRow(lblDcComManBit, "lblDcComManBit", "8/10-Funktionen:",
          optDcComManBit = makePair(page, "optDcComManBit", optDcComManBitNo, "optDcComManBitNo", "8 Fkt.",
                                    optDcComManBitYes, "optDcComManBitYes", "10 F."));
  left->setRowStretch(r, 1);
  for (QLabel* l : {lblDcComDir, lblDcComSteps, lblDcComAnalog, lblDcComSpdTbl}) setToolTipText(l, "CV29");

  auto* right = new QGridLayout;
  right->addWidget(new QLabel("Lesen", page), 0, 2);
  right->addWidget(new QLabel("Schreiben", page), 0, 3);
  auto fieldRow = [&](int row, QLabel*& label, const QString& labelName, const QString& text, QLineEdit*& box,
                      const QString& boxName, QCheckBox*& rd, QCheckBox*& wrt, int cv) {
    box = makeField(page, boxName);
    label = makeLabel(page, labelName, text, box);
    right->addWidget(label, row, 0);
    right->addWidget(box, row, 1);
    if (cv > 0) {
      rd = makeTick(page, QStringLiteral("chkRd_%1").arg(cv), QStringLiteral("CV%1 lesen").arg(cv));
      wrt = makeTick(page, QStringLiteral("chkWrt_%1").arg(cv), QStringLiteral("CV%1 schreiben").arg(cv));
      right->addWidget(rd, row, 2);
      right->addWidget(wrt, row, 3);
    }
  };
  fieldRow(1, lblDcComAccTime, "lblDcComAccTime", "Beschleunigungszeit (0-31):", txtDcComAccTime, "txtDcComAccTime",
           chkRd_3, chkWrt_3, 3);
  fieldRow(2, lblDcComDecTime, "lblDcComDecTime", "Bremszeit (0-31):", txtDcComDecTime, "txtDcComDecTime", chkRd_4,
           chkWrt_4, 4);
  fieldRow(3, lblDcComConsist, "lblDcComConsist", "Verbundadresse (0-127):", txtDcComConsist, "txtDcComConsist",
           chkRd_19, chkWrt_19, 19);
  QRadioButton *n = nullptr, *rv = nullptr;
  Frame5 = makePair(page, "Frame5", n, "optDcConsistDirNormal", "normal", rv, "optDcConsistDirReverse", "umgekehrt");
  optDcConsistDirNormal = n;
  optDcConsistDirReverse = rv;
  lblDcConsistDir = makeLabel(page, "lblDcConsistDir", "Verbund-Richtung:");
  right->addWidget(lblDcConsistDir, 4, 0);
  right->addWidget(Frame5, 4, 1, 1, 3);
  auto* cv29 = makeLabel(page, "lblDcComCv29", "Grundeinstellungen (CV29):");
  chkRd_29 = makeTick(page, "chkRd_29", "CV29 lesen");
  chkWrt_29 = makeTick(page, "chkWrt_29", "CV29 schreiben");
  right->addWidget(cv29, 5, 0);
  right->addWidget(chkRd_29, 5, 2);
  right->addWidget(chkWrt_29, 5, 3);
  QCheckBox* none = nullptr;
  fieldRow(6, lblDcComVersion, "lblDcComVersion", "Software-Version:", txtDcComVersion, "txtDcComVersion", none, none, 0);
  txtDcComVersion->setReadOnly(true);
  right->setRowStretch(7, 1);
  setToolTipText(lblDcComAccTime, "CV3");
  setToolTipText(lblDcComDecTime, "CV4");
  setToolTipText(lblDcComConsist, "CV19");
  setToolTipText(lblDcConsistDir, "CV19");

  auto* buttons = new QHBoxLayout;
  cmdReadGen = makeButton(page, "cmdReadGen", "Lesen");
  cmdWriteGen = makeButton(page, "cmdWriteGen", "Schreiben");
  cmdCopyGen = makeButton(page, "cmdCopyGen", "Kopieren");
  for (QPushButton* b : {cmdReadGen, cmdWriteGen, cmdCopyGen}) buttons->addWidget(b);
  buttons->addStretch();
  auto* v = new QVBoxLayout;
  auto* cols = new QHBoxLayout;
  cols->addLayout(left);
  cols->addSpacing(24);
  cols->addLayout(right);
  cols->addStretch();
  v->addLayout(cols, 1);
  v->addLayout(buttons);
  h->addLayout(v);
  return page;
}

QWidget* frmDecoder::buildDrivePage() {
  auto* page = named(new QWidget, "pageDrv");
  auto* grid = new QGridLayout;
  lblDcDrvSpdTbl = makeLabel(page, "lblDcDrvSpdTbl", "Geschwindigkeitstabelle:");
  grid->addWidget(lblDcDrvSpdTbl, 0, 0);
  grid->addWidget(makePair(page, "frameDrvSpdTbl", optDcDrvSpdTblNo, "optDcDrvSpdTblNo", "nein", optDcDrvSpdTblYes,
                           "optDcDrvSpdTblYes", "ja"),
                  0, 1, 1, 3);
  lblDcDrvSteps = makeLabel(page, "lblDcDrvSteps", "Fahrstufen:");
  grid->addWidget(lblDcDrvSteps, 1, 0);
  grid->addWidget(makePair(page, "frameDrvSteps", optDcDrvSteps14, "optDcDrvSteps14", "14", optDcDrvSteps28,
                           "optDcDrvSteps28", "28"),
                  1, 1, 1, 3);
  setToolTipText(lblDcDrvSpdTbl, "CV29");
  setToolTipText(lblDcDrvSteps, "CV29");
  grid->addWidget(new QLabel("Lesen", page), 2, 2);
  grid->addWidget(new QLabel("Schreiben", page), 2, 3);
  chkDrvRd_29 = makeTick(page, "chkDrvRd_29", "CV29 lesen");
  chkDrvWrt_29 = makeTick(page, "chkDrvWrt_29", "CV29 schreiben");
  grid->addWidget(makeLabel(page, "lblDcDrvCv29", "Grundeinstellungen (CV29):"), 3, 0);
  grid->addWidget(chkDrvRd_29, 3, 2);
  grid->addWidget(chkDrvWrt_29, 3, 3);
  auto fieldRow = [&](int row, QLabel*& label, const QString& labelName, const QString& text, QLineEdit*& box,
                      const QString& boxName, QCheckBox*& rd, QCheckBox*& wrt, const QString& suffix, int cv) {
    if (!boxName.isEmpty()) {
      box = makeField(page, boxName);
      grid->addWidget(box, row, 1);
    }
    label = makeLabel(page, labelName, text, box);
    rd = makeTick(page, "chkRd_" + suffix, cv ? QStringLiteral("CV%1 lesen").arg(cv) : QStringLiteral("Lesen"));
    wrt = makeTick(page, "chkWrt_" + suffix,
                   cv ? QStringLiteral("CV%1 schreiben").arg(cv) : QStringLiteral("Schreiben"));
    grid->addWidget(label, row, 0);
    grid->addWidget(rd, row, 2);
    grid->addWidget(wrt, row, 3);
  };
  fieldRow(4, lblDcDrvMinVolt, "lblDcDrvMinVolt", "Minimalspannung (0-255):", txtDcDrvMinVolt, "txtDcDrvMinVolt",
           chkRd_2, chkWrt_2, "2", 2);
  fieldRow(5, lblDcDrvMaxSpeed, "lblDcDrvMaxSpeed", "Maximalgeschwindigkeit (0-255):", txtDcDrvMaxSpeed,
           "txtDcDrvMaxSpeed", chkRd_5, chkWrt_5, "5", 5);
  fieldRow(6, lblDcDrvMedSpeed, "lblDcDrvMedSpeed", "Mittengeschwindigkeit (0-255):", txtDcDrvMedSpeed,
           "txtDcDrvMedSpeed", chkRd_6, chkWrt_6, "6", 6);
  QLineEdit* noBox = nullptr;
  fieldRow(7, lblDcDrvSpeedTbl, "lblDcDrvSpeedTbl", "Geschwindigkeitstabelle übertragen", noBox, QString(), chkRd_Tbl,
           chkWrt_Tbl, "Tbl", 0);
  fieldRow(8, lblDcDrvUser, "lblDcDrvUser", QString(), txtDcDrvUser, "txtDcDrvUser", chkRd_9, chkWrt_9, "9", 0);
  setToolTipText(lblDcDrvMinVolt, "CV2");
  setToolTipText(lblDcDrvMaxSpeed, "CV5");
  setToolTipText(lblDcDrvMedSpeed, "CV6");
  grid->setRowStretch(9, 1);

  // The speed curve with its axis legends.
  auto* curve = new QGridLayout;
  lblDcDrvLeg2 = makeLabel(page, "lblDcDrvLeg2", "255");
  Label19 = makeLabel(page, "Label19", "0");
  Label20 = makeLabel(page, "Label20", "0");
  lblDcDrvLeg1 = makeLabel(page, "lblDcDrvLeg1", "28");
  picSpeedTable = named(new SpeedCurveBox(this, page), "picSpeedTable");
  picSpeedTable->setFixedSize(vb::TwipsToPixelsX(2580), vb::TwipsToPixelsY(2580));
  curve->addWidget(lblDcDrvLeg2, 0, 0, Qt::AlignRight | Qt::AlignTop);
  curve->addWidget(picSpeedTable, 0, 1, 2, 2);
  curve->addWidget(Label19, 1, 0, Qt::AlignRight | Qt::AlignBottom);
  curve->addWidget(Label20, 2, 1, Qt::AlignLeft);
  curve->addWidget(lblDcDrvLeg1, 2, 2, Qt::AlignRight);
  curve->setRowStretch(3, 1);

  auto* buttons = new QHBoxLayout;
  cmdReadDrv = makeButton(page, "cmdReadDrv", "Lesen");
  cmdWriteDrv = makeButton(page, "cmdWriteDrv", "Schreiben");
  cmdCopyDrv = makeButton(page, "cmdCopyDrv", "Kopieren");
  cmdSmooth = makeButton(page, "cmdSmooth", "Glättung");
  cmdLoadTable = makeButton(page, "cmdLoadTable", "Tabelle laden...");
  cmdSaveTable = makeButton(page, "cmdSaveTable", "Tabelle speichern...");
  cmdTblList = makeButton(page, "cmdTblList", "TABELLE");
  for (QPushButton* b : {cmdReadDrv, cmdWriteDrv, cmdCopyDrv, cmdSmooth, cmdLoadTable, cmdSaveTable, cmdTblList})
    buttons->addWidget(b);
  buttons->addStretch();
  auto* cols = new QHBoxLayout;
  cols->addLayout(grid);
  cols->addSpacing(24);
  cols->addLayout(curve);
  cols->addStretch();
  auto* v = new QVBoxLayout(page);
  v->addLayout(cols, 1);
  v->addLayout(buttons);
  return page;
}

void frmDecoder::buildRowPages(Kind kind, const QStringList& captions) {
  static const char* const kNames[] = {"Func", "Manuf", "Other", "Sound"};
  static const int kPages[] = {3, 4, 5, 6};
  const QString n = QString::fromLatin1(kNames[kind]);
  RowArrays& a = rows[kind];
  a.page = kPages[kind];
  const int count = velkor::dec::pageCapacity(a.page) + 1;
  a.lab.assign(count, nullptr);
  a.txt.assign(count, nullptr);
  a.chkRd.assign(count, nullptr);
  a.chkWrt.assign(count, nullptr);
  a.bit.assign(count, nullptr);
  std::vector<QGridLayout*> grids;
  for (int t = 0; t < captions.size(); ++t) {
    auto* page = named(new QWidget, QStringLiteral("page%1%2").arg(n).arg(t));
    auto* v = new QVBoxLayout(page);
    auto* grid = new QGridLayout;
    grid->setVerticalSpacing(2);
    for (int col = 0; col < 2; ++col) {
      grid->addWidget(new QLabel("Lesen", page), 0, col * 6 + 2);
      grid->addWidget(new QLabel("Schreiben", page), 0, col * 6 + 3);
    }
    grid->setColumnMinimumWidth(5, 16);
    grid->setRowStretch(12, 1);
    v->addLayout(grid, 1);
    auto* buttons = new QHBoxLayout;
    auto* rd = makeButton(page, QStringLiteral("cmdRead%1(%2)").arg(n).arg(t), "Lesen");
    auto* wrt = makeButton(page, QStringLiteral("cmdWrite%1(%2)").arg(n).arg(t), "Schreiben");
    auto* cp = makeButton(page, QStringLiteral("cmdCopy%1(%2)").arg(n).arg(t), "Kopieren");
    for (QPushButton* b : {rd, wrt, cp}) buttons->addWidget(b);
    a.cmdRead.push_back(rd);
    a.cmdWrite.push_back(wrt);
    a.cmdCopy.push_back(cp);
    if (kind == Func) {
      auto* fm = makeButton(page, QStringLiteral("cmdFuncMap(%1)").arg(t), "Funktionszuordnungstabelle");
      fm->hide();
      buttons->addWidget(fm);
      cmdFuncMap.push_back(fm);
    }
    buttons->addStretch();
    v->addLayout(buttons);
    grids.push_back(grid);
    ssDecoder->addTab(page, captions[t]);
  }
  for (int r = 1; r < count; ++r) {
    const int t = velkor::dec::tabOfRow(a.page, r) - velkor::dec::firstTab(a.page);
    QWidget* page = grids[t]->parentWidget();
    const int place = velkor::dec::placeOnTab(a.page, r);
    const int perTab = t == 0 ? 20 : 21;
    const int half = (perTab + 1) / 2;
    const int gridRow = 1 + (place < half ? place : place - half);
    const int col = place < half ? 0 : 6;
    auto* txt = makeField(page, QStringLiteral("txt%1(%2)").arg(n).arg(r));
    auto* lab = makeLabel(page, QStringLiteral("lab%1(%2)").arg(n).arg(r), QString(), txt);
    auto* rd = makeTick(page, QStringLiteral("chk%1Rd(%2)").arg(n).arg(r), "Lesen");
    auto* wrt = makeTick(page, QStringLiteral("chk%1Wrt(%2)").arg(n).arg(r), "Schreiben");
    auto* bit = makeButton(page, QStringLiteral("bit%1(%2)").arg(n).arg(r), "#");
    bit->setFixedWidth(24);
    for (QWidget* w : std::initializer_list<QWidget*>{lab, txt, rd, wrt, bit}) w->hide();
    grids[t]->addWidget(lab, gridRow, col);
    grids[t]->addWidget(txt, gridRow, col + 1);
    grids[t]->addWidget(rd, gridRow, col + 2);
    grids[t]->addWidget(wrt, gridRow, col + 3);
    grids[t]->addWidget(bit, gridRow, col + 4);
    a.lab[r] = lab;
    a.txt[r] = txt;
    a.chkRd[r] = rd;
    a.chkWrt[r] = wrt;
    a.bit[r] = bit;
  }
}
