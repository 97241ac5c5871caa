// The decoder window's read and write runs, offscreen, against every serial family's simulated
// station on the virtual clock: the buttons are clicked, questions answered through the message
// box recorder, and the station's decoder is checked afterwards.
#include "DecoderRunFixture.h"

#include "decoder/dlgCalc.h"
#include "decoder/frmDecoder.h"
#include "platform/msgbox.h"
#include "platform/pump.h"
#include "station/Link.h"
#include "station/StationOps.h"
#include "comm/dlg_comm.h"
#include "tests/sim/FakePort.h"
#include "tests/sim/decoder_model.h"
#include "tests/sim/lenzdp_sim.h"
#include "tests/sim/mx1text_sim.h"
#include "tests/sim/p50x_sim.h"
#include "tests/sim/xpressnet_sim.h"
#include "tests/sim/zimobin_sim.h"
#include "tests/comm/CommDialogUser.h"
#include "station/modCAN.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <functional>
#include <tuple>

using velkor::state;

namespace {

struct Family {
  const char* name;
  int comType;
  std::function<std::shared_ptr<::sim::Station>()> make;
};
template <class Sim>
std::shared_ptr<::sim::Station> make() {
  return std::make_shared<Sim>();
}
const Family kFamilies[] = {
    {"mx1text", velkor::MX1, make<::sim::Mx1TextStation>},     {"mx1v25", velkor::MX1V25, make<::sim::Mx1TextStation>},
    {"li100", velkor::LI100, make<::sim::Li100Station>},       {"li100v3", velkor::LI100V3, make<::sim::Li100V3Station>},
    {"ibx", velkor::IBX, make<::sim::IbxStation>},             {"liusb", velkor::LIUSB, make<::sim::LiUsbStation>},
    {"tamsmc", velkor::TAMSMC, make<::sim::TamsMcStation>},    {"mx1bin", velkor::MX1BIN, make<::sim::Mx1BinStation>},
    {"mxulf", velkor::MX1ULF, make<::sim::MxUlfStation>},      {"lidp", velkor::LIDP, make<::sim::LenzDpSimStation>},
};
void PrintTo(const Family& f, std::ostream* os) { *os << f.name; }

}  // namespace

class DecoderRuns : public DecoderRunFixture {
 protected:
  void TearDown() override {
    link.reset();
    DecoderRunFixture::TearDown();
  }
  // The window on a vehicle with address `address`, the station `sim` on COM2 as type comType.
  frmDecoder& open(int comType, std::shared_ptr<::sim::Station> sim, const QString& address = "3") {
    station = std::move(sim);
    decoder = station->decoderModel();
    decoder->setBankWindow(31, 32, 257, 255);
    link = std::make_unique<::sim::SimLink>(station, 2);
    return openWindow(comType, 2, address);
  }
  // Writes into the decoder that reached it, as (CV, value).
  QList<std::pair<int, int>> writes() const { return decoder->writes(); }

  pump::VirtualClock clock;
  std::shared_ptr<::sim::Station> station;
  ::sim::Decoder* decoder = nullptr;
  std::unique_ptr<::sim::SimLink> link;
};

// ---- every family ------------------------------------------------------------------------------

class EveryFamily : public DecoderRuns, public ::testing::WithParamInterface<Family> {};

TEST_P(EveryFamily, ReadsThenWritesTheTickedCvs) {
  frmDecoder& f = open(GetParam().comType, GetParam().make());
  decoder->setCv(3, 9);
  decoder->setCv(29, 6);
  decoder->setCv(50, 42);
  tick(f.chkDcAdrRead);
  tick(f.chkRd_3);
  tick(f.chkRd_29);
  tick(f.funcRows().chkRd[1]);  // CV50
  EXPECT_EQ(click(f.cmdDcRead), "");
  EXPECT_TRUE(answers.texts().isEmpty()) << answers.texts().join('|').toStdString();
  EXPECT_EQ(f.txtDcComAccTime->text(), "9");
  EXPECT_EQ(f.funcRows().txt[1]->text(), "42");
  EXPECT_EQ(val(29) & 0x5F, 6);
  EXPECT_TRUE(f.optDcComSteps28->isChecked());
  for (int cv : {1, 3, 29, 50}) EXPECT_EQ(st(cv), 0x31) << cv;
  EXPECT_EQ(frmDecoder::foreColor(f.txtDcComAccTime), QColor(0, 0, 255));

  type(f.txtDcComAccTime, "12");
  type(f.funcRows().txt[1], "77");
  tick(f.chkWrt_3);
  tick(f.funcRows().chkWrt[1]);
  EXPECT_EQ(click(f.cmdDcProg), "");
  EXPECT_EQ(decoder->cv(3), 12);
  EXPECT_EQ(decoder->cv(50), 77);
  EXPECT_EQ(st(3), 0x31);
  EXPECT_EQ(st(50), 0x31);
  // OK hands values and states to the vehicle.
  f.cmdOK_Click();
  EXPECT_EQ(uint8_t(state().cvval[2]), 12);
  EXPECT_EQ(uint8_t(state().cvstat[49]), 0x31);
}

INSTANTIATE_TEST_SUITE_P(Families, EveryFamily, ::testing::ValuesIn(kFamilies),
                         [](const auto& info) { return std::string(info.param.name); });

// "Abbruch" ends a run within about a second whatever the station sends (garbage, nothing, or its
// answers late), with ContinueOnError on, so that no pause between failures holds it either.
class CancelEveryFamily : public DecoderRuns, public ::testing::WithParamInterface<std::tuple<Family, const char*>> {};

TEST_P(CancelEveryFamily, AbbruchEndsTheRunWithinASecondWhateverTheStationSends) {
  const auto& [family, mode] = GetParam();
  frmDecoder& f = open(family.comType, family.make());
  state().comCont = true;
  if (!station->setMode(mode)) GTEST_SKIP() << "no such mode";
  if (QString(mode) == "normal") station->replyDelayMs = station->progDelayMs = 5000;
  for (QCheckBox* b : {f.chkRd_2, f.chkRd_3, f.chkRd_4, f.chkRd_29}) tick(b);
  pump::Ms cancelledAt = 0, endedAt = 0;
  clock.scheduleIn(2500, [&] {
    cancelledAt = pump::now();
    QTest::mouseClick(velkor::dlgComm().cmdCancel, Qt::LeftButton);
  });
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    if (cancelledAt && !endedAt && !velkor::dlgComm().isVisible()) endedAt = pump::now();
  });
  watch.start(0);
  click(f.cmdDcRead);
  if (!endedAt) endedAt = pump::now();
  if (!cancelledAt) GTEST_SKIP() << "the station's answers ended the run before the cancel";
  EXPECT_LE(endedAt - cancelledAt, 1500);
}

INSTANTIATE_TEST_SUITE_P(Families, CancelEveryFamily,
                         ::testing::Combine(::testing::ValuesIn(kFamilies), ::testing::Values("garbage", "silent", "normal")),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param);
                         });

// ---- address and manufacturer controls ---------------------------------------------------------

TEST_F(DecoderRuns, LongAddressIsReadFromCv17AndCv18) {
  frmDecoder& f = open(velkor::IBX, make<::sim::IbxStation>(), "1234");
  decoder->setCv(29, 0x26);
  decoder->setCv(17, 0xC4);
  decoder->setCv(18, 0xD2);
  f.cvstat_tmp[16] = char(0x32);  // an old failure
  tick(f.chkDcAdrRead);
  EXPECT_EQ(click(f.cmdDcRead), "");
  EXPECT_EQ(f.dc_adr->text(), "1234");
  EXPECT_TRUE(answers.texts().isEmpty());
  for (int cv : {1, 17, 18}) EXPECT_EQ(st(cv), 0x31) << cv;
  EXPECT_EQ(frmDecoder::foreColor(f.dc_adr), QColor(0, 0, 255));

  // A different address asks; Cancel ends the run without a message.
  decoder->setCv(18, 0xD3);
  answers.queue(msgbox::Answer::Cancel);
  EXPECT_EQ(click(f.cmdDcRead), "");
  EXPECT_EQ(answers.texts(), QStringList{"Abweichende Adresse im Empfänger (1235)!"});
  EXPECT_EQ(f.dc_adr->text(), "1234");
  EXPECT_FALSE(velkor::dlgComm().isVisible());
}

TEST_F(DecoderRuns, AnAddressReadOutsideTheRangeIsNotEntered) {
  frmDecoder& f = open(velkor::IBX, make<::sim::IbxStation>(), "10240");
  decoder->setCv(29, 0x26);
  decoder->setCv(17, 0xE8);  // 10240
  decoder->setCv(18, 0x00);
  tick(f.chkDcAdrRead);
  EXPECT_EQ(click(f.cmdDcRead), "Gelesene Adresse ungültig (10240)!");
  EXPECT_EQ(f.dc_adr->text(), "10240");
  for (int cv : {1, 17, 18}) EXPECT_EQ(st(cv), 0x32) << cv;
}

TEST_F(DecoderRuns, ManufacturerAndFunctionDecoderQuestions) {
  struct Case {
    int cv8;
    QStringList asked;
  };
  const Case cases[] = {{13, {}}, {0, {}}, {145, {}}, {99, {"Abweichender Decoderhersteller (Lenz)!"}},
                        {77, {"Abweichender Decoderhersteller (77)!"}}};
  frmDecoder& f = open(velkor::IBX, make<::sim::IbxStation>());
  state().manufChk = true;
  decoder->setCv(7, 21);
  tick(f.chkRd_3);
  for (const Case& c : cases) {
    decoder->setCv(8, uint8_t(c.cv8));
    answers.clear();
    EXPECT_EQ(click(f.cmdDcRead), "");
    EXPECT_EQ(answers.texts(), c.asked) << c.cv8;
  }
  EXPECT_EQ(f.txtDcComVersion->text(), "21");
  state().manufChk = false;
  state().adrChk = true;
  decoder->setCv(29, 0x86);
  answers.clear();
  answers.queue(msgbox::Answer::Cancel);
  decoder->setCv(3, 55);
  EXPECT_EQ(click(f.cmdDcRead), "");
  EXPECT_EQ(answers.texts(), QStringList{"Achtung: Funktionsdecoder!"});
  EXPECT_NE(f.txtDcComAccTime->text(), "55");  // Cancel: nothing further was read
}

// ---- write scenarios -----------------------------------------------------------------------------

TEST_F(DecoderRuns, ShortAddressWithoutControlOwesCv29) {
  frmDecoder& f = open(velkor::MX1BIN, make<::sim::Mx1BinStation>());
  decoder->setCv(29, 0x26);  // the decoder was on a long address
  tick(f.chkDcAdrWrite);
  EXPECT_EQ(click(f.cmdDcProg), "");
  ASSERT_EQ(writes().size(), 2);
  EXPECT_EQ(writes()[0], std::make_pair(1, 3));
  EXPECT_EQ(writes()[1].first, 29);
  EXPECT_EQ(writes()[1].second & 0x20, 0) << "a short address clears the long-address bit";
  EXPECT_EQ(val(29) & 0x20, 0);
  EXPECT_EQ(st(1), 0x31);
}

TEST_F(DecoderRuns, LongAddressWithControlWritesCv29ThenCv18AndCv17) {
  frmDecoder& f = open(velkor::LI100V3, make<::sim::Li100V3Station>(), "1234");
  state().adrChk = true;
  decoder->setCv(29, 6);
  tick(f.chkDcAdrWrite);
  tick(f.chkWrt_29);
  EXPECT_EQ(click(f.cmdDcProg), "");
  ASSERT_GE(writes().size(), 3);
  EXPECT_EQ(writes().mid(0, 3), (QList<std::pair<int, int>>{{29, 38}, {18, 210}, {17, 196}}));
  EXPECT_EQ(decoder->cv(29) & 0x20, 0x20);
  EXPECT_EQ(writes().last().first, 29);
  EXPECT_EQ(writes().last().second & 0x20, 0x20);
  for (int cv : {17, 18, 29}) EXPECT_EQ(st(cv), 0x31) << cv;
}

TEST_F(DecoderRuns, DecoderWithoutLongAddresses) {
  frmDecoder& f = open(velkor::MX1, make<::sim::Mx1TextStation>(), "1234");
  state().adrChk = true;
  decoder->setCv(29, 6);
  ASSERT_TRUE(decoder->setBehaviour(u"nolong"));
  tick(f.chkDcAdrWrite);
  EXPECT_EQ(click(f.cmdDcProg), "");
  EXPECT_EQ(answers.texts(), QStringList{"Decoder unterstützt keine Adresse über 127!"});
  for (const auto& w : writes()) EXPECT_TRUE(w.first != 17 && w.first != 18) << w.first;
  EXPECT_EQ(st(1), 0x32);
}

TEST_F(DecoderRuns, Cv29ChecksOnlyTheBitsThatMustTake) {
  frmDecoder& f = open(velkor::MX1BIN, make<::sim::Mx1BinStation>());
  decoder->setCv(29, 0xC8);
  ASSERT_TRUE(decoder->setBehaviour(u"keepbits"));
  tick(f.chkWrt_29);
  EXPECT_EQ(click(f.cmdDcProg), "");
  EXPECT_EQ(st(29), 0x31);
}

TEST_F(DecoderRuns, AValueThatDidNotTake) {
  frmDecoder& f = open(velkor::MX1BIN, make<::sim::Mx1BinStation>());
  ASSERT_TRUE(decoder->setBehaviour(u"readsother:3=10"));
  type(f.txtDcComAccTime, "12");
  tick(f.chkWrt_3);
  EXPECT_EQ(click(f.cmdDcProg), "Wert 12 nicht programmiert (gelesen: 10)!");
  EXPECT_EQ(st(3), 0x32);

  state().comCont = true;
  const pump::Ms t0 = clock.now();
  EXPECT_EQ(click(f.cmdDcProg), "");
  EXPECT_GE(clock.now() - t0, 3000);  // the pause after a passed-over failure
  EXPECT_EQ(st(3), 0x32);
  EXPECT_EQ(f.txtDcComAccTime->text(), "12");
  EXPECT_EQ(frmDecoder::foreColor(f.txtDcComAccTime), QColor(255, 0, 0));
}

TEST_F(DecoderRuns, MainTrackAddresses) {
  // Intellibox: the address itself, no controls, every accepted write confirmed.
  auto ibx = std::make_shared<::sim::IbxStation>();
  frmDecoder& f = open(velkor::IBX, ibx, "200");
  state().adrChk = state().manufChk = true;
  type(f.txtDcComAccTime, "12");
  tick(f.chkWrt_3);
  EXPECT_EQ(click(f.cmdDcProgMain), "");
  EXPECT_EQ(state().progAddr, 200);
  ASSERT_EQ(ibx->logic.mainWrites().size(), 1);
  EXPECT_EQ(ibx->logic.mainWrites()[0].addr, 200);
  EXPECT_TRUE(decoder->writes().isEmpty());
  EXPECT_EQ(st(3), 0x31);
}

TEST_F(DecoderRuns, MainTrackRefusals) {
  // MX1 without an index for the address: nothing written, ContinueOnError stays.
  frmDecoder& f = open(velkor::MX1, make<::sim::Mx1TextStation>(), "200");
  state().comCont = true;
  tick(f.chkWrt_3);
  EXPECT_EQ(click(f.cmdDcProgMain), "Adresse derzeit nicht verfügbar!");
  EXPECT_EQ(answers.texts(), QStringList{"Adresse derzeit nicht verfügbar!"});
  EXPECT_TRUE(state().comCont);
  EXPECT_FALSE(link->written().contains("L"));
  // An address the box does not hold as a number: refused before anything is sent.
  for (const QString& text : {QString("abc"), QString("10240")}) {
    link->clearWritten();
    answers.clear();
    f.dc_adr->setText(text);
    EXPECT_EQ(click(f.cmdDcProgMain), "");
    EXPECT_EQ(answers.texts(), QStringList{"Eingegebene Adresse ungültig!"}) << text.toStdString();
    EXPECT_TRUE(link->written().isEmpty());
  }
  // An address write outside the range is refused the same way, with the window's message.
  f.dc_adr->setText("10240");
  answers.clear();
  tick(f.chkDcAdrWrite);
  EXPECT_EQ(click(f.cmdDcProg), "");
  EXPECT_EQ(answers.texts(), QStringList{"Erlaubte Werte liegen zwischen 1 und 10239!"});
  EXPECT_TRUE(link->written().isEmpty());
}

// ---- failures, ContinueOnError and cancel ------------------------------------------------------

TEST_F(DecoderRuns, ErrorTexts) {
  struct Case {
    int code;
    const char* text;
  };
  const Case cases[] = {{-1001, "Keine Antwort vom Basisgerät"},   {-1003, "Falsche Antwort vom Basisgerät"},
                        {-1018, "Kurzschluß am Programmiergleis"}, {-1019, "Kein Decoder am Programmiergleis"},
                        {-1020, "Zentrale nicht bereit"},          {-1021, "Kein ACK vom Decoder"},
                        {-1032, "Lesefehler  1032"},               {-4, "Lesefehler  4"}};
  for (const Case& c : cases) EXPECT_EQ(frmDecoder::transferMessage(c.code, 0), QString(c.text)) << c.code;
  EXPECT_EQ(frmDecoder::transferMessage(10, 12), "Wert 12 nicht programmiert (gelesen: 10)!");
}

TEST_F(DecoderRuns, StationFailuresEndWithTheirText) {
  auto mx1bin = std::make_shared<::sim::Mx1BinStation>();
  frmDecoder& f = open(velkor::MX1BIN, mx1bin);
  mx1bin->logic.refuseCode = 2;
  mx1bin->setMode("refuse");
  tick(f.chkRd_3);
  EXPECT_EQ(click(f.cmdDcRead), "Lesefehler  1032");
  EXPECT_EQ(beeps, 1);
  mx1bin->setMode(::sim::mode::Silent);
  EXPECT_EQ(click(f.cmdDcRead), "Keine Antwort vom Basisgerät");
}

TEST_F(DecoderRuns, AnUnknownAnswerOfTheLenzProgrammerIsReported) {
  auto lidp = std::make_shared<::sim::LenzDpSimStation>();
  frmDecoder& f = open(velkor::LIDP, lidp);
  lidp->setMode("garbage");
  tick(f.chkRd_3);
  EXPECT_EQ(click(f.cmdDcRead), "Falsche Antwort vom Basisgerät");
  EXPECT_EQ(beeps, 1);
}

// ---- what is typed is what goes out --------------------------------------------------------------

TEST_F(DecoderRuns, EveryRunButtonTakesTheFieldBeingEdited) {
  ProgramFolder::write(folder.path + "/Default.dec", "PROGMAIN=J\r\n" + kDescription);
  frmDecoder& f = open(velkor::MX1, make<::sim::Mx1TextStation>());
  QApplication::setActiveWindow(&f);
  decoder->setCv(3, 12);
  // Typed, not left: the button takes no focus, so the field is taken first.
  auto typeOnly = [&](const QString& text) {
    QApplication::setActiveWindow(&f);
    QCoreApplication::processEvents();
    f.txtDcComAccTime->setFocus(Qt::MouseFocusReason);
    f.txtDcComAccTime->selectAll();
    keyinput::typeKeys(text);
    ASSERT_TRUE(f.txtDcComAccTime->hasFocus());
  };
  tick(f.chkWrt_3);
  typeOnly("20");
  EXPECT_EQ(click(f.cmdDcProg), "");
  EXPECT_EQ(decoder->cv(3), 20);
  EXPECT_EQ(f.txtDcComAccTime->text(), "20");
  EXPECT_EQ(st(3), 0x31);
  // The main track too.
  ASSERT_FALSE(f.cmdDcProgMain->isHidden());
  link->clearWritten();
  typeOnly("21");
  EXPECT_EQ(click(f.cmdDcProgMain), "");
  EXPECT_TRUE(link->written().contains("L031403EC0215\r")) << link->written().constData();
  EXPECT_EQ(val(3), 21);
  // A refused value stops every run with the field's message; nothing goes to the station.
  tick(f.chkRd_3);
  for (QAbstractButton* button : std::initializer_list<QAbstractButton*>{f.cmdDcRead, f.cmdDcProg, f.cmdDcProgMain}) {
    SCOPED_TRACE(button->objectName().toStdString());
    answers.clear();
    link->clearWritten();
    typeOnly("300");
    EXPECT_EQ(click(button), "");
    EXPECT_EQ(answers.texts(), QStringList({"Eingabe außerhalb des Wertebereichs!"}));
    EXPECT_TRUE(link->written().isEmpty()) << link->written().constData();
    EXPECT_FALSE(velkor::dlgComm().isVisible());
    EXPECT_TRUE(f.txtDcComAccTime->hasFocus());
    EXPECT_EQ(val(3), 21);
  }
  EXPECT_EQ(decoder->cv(3), 20);
}

// The user at the modal boxes, with keys through the focus; message boxes are the real ones.
// Each number converter that opens gets the next entry typed over its decimal text, then Enter
// (its OK); each message box is read and closed with Enter.
class AtTheBoxes {
 public:
  explicit AtTheBoxes(QStringList entries) : entries_(std::move(entries)) {
    msgbox::setResponder({});
    QObject::connect(&converter_, &QTimer::timeout, [this] { atConverter(); });
    QObject::connect(&message_, &QTimer::timeout, [this] { atMessage(); });
    converter_.start(5);
    message_.start(5);
  }
  int converters = 0;
  QStringList messages;
  QStringList hexBesideMessages;  // the converter's hexadecimal text when it showed a message

 private:
  // A widget handled once (a dialog on the stack may come back at the same address).
  static bool firstTime(QWidget* w) {
    if (!w || w->property("velkorHandled").toBool()) return false;
    w->setProperty("velkorHandled", true);
    QApplication::setActiveWindow(w);
    QCoreApplication::processEvents();
    return true;
  }
  void atConverter() {
    auto* d = dynamic_cast<dlgCalc*>(QApplication::activeModalWidget());
    if (!firstTime(d)) return;
    const QString entry = entries_.value(converters++);
    keyinput::press(Qt::Key_Home);  // the whole decimal text selected
    keyinput::press(Qt::Key_End, Qt::ShiftModifier);
    keyinput::typeKeys(entry);
    QApplication::setActiveWindow(d);  // again, after a message about the entry
    QCoreApplication::processEvents();
    keyinput::press(Qt::Key_Return);
  }
  void atMessage() {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!firstTime(box)) return;
    messages << box->text();
    if (auto* d = dynamic_cast<dlgCalc*>(box->parentWidget())) hexBesideMessages << d->txtHex->text();
    keyinput::press(Qt::Key_Return);
  }
  QStringList entries_;
  QTimer converter_, message_;
};

// What the number converter (F2) puts into a field is an edit of it like a typed entry: every run
// button and the window's OK, clicked or given with Enter, take it; a number outside the field's
// values is refused with the field's own message, and nothing goes to the station.
TEST_F(DecoderRuns, TheConvertersResultIsTakenLikeATypedEntry) {
  ProgramFolder::write(folder.path + "/Default.dec", "PROGMAIN=J\r\n" + kDescription);
  frmDecoder* f = &open(velkor::MX1, make<::sim::Mx1TextStation>());
  AtTheBoxes user({"200", "201", "78", "300", "79", "150", "120", "110"});
  // Once a box or the progress dialog closed, the window is active again, as the window manager
  // makes it.
  auto backToWindow = [&] {
    QApplication::setActiveWindow(f);
    QCoreApplication::processEvents();
  };
  // F2 in a field, as the user presses it; the field has the focus again once the box closed.
  auto f2 = [&](QLineEdit* box) {
    backToWindow();
    showPageOf(box);
    box->setFocus(Qt::MouseFocusReason);
    const int before = user.converters;
    keyinput::press(Qt::Key_F2);
    EXPECT_EQ(user.converters, before + 1);
    backToWindow();
    EXPECT_TRUE(box->hasFocus());
  };
  QLineEdit* cv3 = f->txtDcComAccTime;
  tick(f->chkWrt_3);
  f2(cv3);
  EXPECT_EQ(click(f->cmdDcProg), "");
  EXPECT_EQ(decoder->cv(3), 200);
  EXPECT_EQ(cv3->text(), "200");
  EXPECT_EQ(st(3), 0x31);
  f2(cv3);
  EXPECT_EQ(click(f->cmdDcProgMain), "");
  EXPECT_TRUE(link->written().contains("L031403EC02C9\r")) << link->written().constData();
  EXPECT_EQ(val(3), 201);
  // F3's default (2) alike.
  backToWindow();
  keyinput::press(Qt::Key_F3);
  EXPECT_EQ(cv3->text(), "2");
  EXPECT_EQ(click(f->cmdDcProg), "");
  EXPECT_EQ(decoder->cv(3), 2);
  // The window's OK, clicked: the vehicle gets 78.
  f2(cv3);
  QTest::mouseClick(f->cmdOK, Qt::LeftButton);
  EXPECT_FALSE(f->isVisible());
  EXPECT_EQ(uint8_t(state().cvval[2]), 78);
  EXPECT_TRUE(user.messages.isEmpty()) << user.messages.join('|').toStdString();

  // 300: the converter says so (and shows no other number beside it); its OK hands it to the
  // field, and Enter then brings the field's message: the window stays, the value stays. 79
  // corrected the same way, Enter is the window's OK.
  f = &reopenWindow();
  link->clearWritten();
  cv3 = f->txtDcComAccTime;
  const uint8_t kept = val(3);
  f2(cv3);
  EXPECT_EQ(cv3->text(), "300");
  keyinput::press(Qt::Key_Return);
  EXPECT_EQ(user.messages,
            QStringList({"Nur Eingaben von 0 bis 255 sind zulässig!", "Eingabe außerhalb des Wertebereichs!"}));
  EXPECT_EQ(user.hexBesideMessages, QStringList({""}));
  EXPECT_TRUE(f->isVisible());
  EXPECT_EQ(val(3), kept);
  f2(cv3);
  keyinput::press(Qt::Key_Return);
  EXPECT_FALSE(f->isVisible());
  EXPECT_EQ(uint8_t(state().cvval[2]), 79);
  EXPECT_TRUE(link->written().isEmpty()) << link->written().constData();

  // CV50 takes 0 to 100: 150, 120 and 110 are refused by each run button with the field's
  // message, and nothing goes to the station.
  f = &reopenWindow();
  QLineEdit* cv50 = f->funcRows().txt[1];
  const uint8_t before50 = val(50);
  for (QAbstractButton* button :
       std::initializer_list<QAbstractButton*>{f->cmdDcRead, f->cmdDcProg, f->cmdDcProgMain}) {
    SCOPED_TRACE(button->objectName().toStdString());
    user.messages.clear();
    link->clearWritten();
    f2(cv50);
    EXPECT_EQ(click(button), "");
    EXPECT_EQ(user.messages, QStringList({"Eingabe außerhalb des Wertebereichs!"}));
    EXPECT_TRUE(link->written().isEmpty()) << link->written().constData();
    EXPECT_EQ(val(50), before50);
    backToWindow();
    EXPECT_TRUE(cv50->hasFocus());
  }
}

TEST_F(DecoderRuns, NoDecoderWithContinueOnErrorKeepsTheOldValues) {
  frmDecoder& f = open(velkor::LIUSB, make<::sim::LiUsbStation>());
  state().comCont = true;
  ASSERT_TRUE(decoder->setBehaviour(u"gonefrom:1"));
  f.cvval_tmp[2] = 7;
  f.ShowCvSet(false);
  tick(f.chkRd_3);
  tick(f.chkRd_29);
  tick(f.chkDcAdrRead);
  const QByteArray before29 = f.cvval_tmp.mid(28, 1);
  EXPECT_EQ(click(f.cmdDcRead), "");
  EXPECT_TRUE(answers.texts().isEmpty()) << "no address question built from a failed read";
  EXPECT_EQ(f.txtDcComAccTime->text(), "7");
  EXPECT_EQ(val(3), 7);
  EXPECT_EQ(f.cvval_tmp.mid(28, 1), before29);
  for (int cv : {1, 3, 29}) EXPECT_EQ(st(cv), 0x32) << cv;
  EXPECT_EQ(f.dc_adr->text(), "3");
  EXPECT_EQ(frmDecoder::foreColor(f.txtDcComAccTime), QColor(255, 0, 0));
}

TEST_F(DecoderRuns, CancelEndsQuietlyAndReleasesOnce) {
  frmDecoder& f = open(velkor::MX1, make<::sim::Mx1TextStation>());
  for (QCheckBox* b : {f.chkRd_2, f.chkRd_3, f.chkRd_4, f.chkRd_29}) tick(b);
  clock.scheduleIn(900, [] { QTest::mouseClick(velkor::dlgComm().cmdCancel, Qt::LeftButton); });
  EXPECT_EQ(click(f.cmdDcRead), "");
  EXPECT_TRUE(answers.texts().isEmpty());
  EXPECT_FALSE(velkor::dlgComm().isVisible());
  EXPECT_EQ(link->line().opens, 1);
  EXPECT_EQ(link->line().closes, 1);
  EXPECT_EQ(st(29), 0);  // never reached
}

TEST_F(DecoderRuns, RegisterModeReadsCv29AsRegisterFive) {
  ProgramFolder::write(folder.path + "/Default.dec", "PROGMODE=2\r\n" + kDescription);
  frmDecoder& f = open(velkor::IBX, make<::sim::IbxStation>());
  decoder->setCv(29, 0x02);
  decoder->setCv(5, 0x11);
  tick(f.chkRd_29);
  EXPECT_EQ(click(f.cmdDcRead), "");
  EXPECT_TRUE(f.optDcComSteps28->isChecked());
  EXPECT_FALSE(f.optDcComDirReverse->isChecked());
}

TEST_F(DecoderRuns, PageZeroRowsAndOneBankSelection) {
  frmDecoder& f = open(velkor::TAMSMC, make<::sim::TamsMcStation>());
  for (QCheckBox* b : f.rows[frmDecoder::Manuf].chkWrt)
    if (b && b->isEnabled()) tick(b);
  tick(f.funcRows().chkWrt[2]);  // CV60, a page 0 row
  f.cvval_tmp[767] = 5;
  f.cvval_tmp[769] = 6;
  f.cvval_tmp[59] = 8;
  EXPECT_EQ(click(f.cmdDcProg), "");
  EXPECT_EQ(writes(), (QList<std::pair<int, int>>{{60, 8}, {31, 0}, {32, 3}, {258, 5}, {260, 6}}));
  EXPECT_EQ(decoder->bankedCv(260, 0, 3), 6);
  EXPECT_EQ(st(60), 0x31);
}

// An MX10 that never identifies itself (a CAN driver that takes everything and brings nothing),
// on the real clock: "Abbruch" while the read still opens the link; the dialog then shows the
// failed opening, and its "OK" closes it by click, by Esc and by the window manager's close.
class DecoderRunOnASilentMx10 : public DecoderRunFixture {
 protected:
  void TearDown() override {
    velkor::modCAN::setLibrary(nullptr);
    DecoderRunFixture::TearDown();
  }
  static inline const velkor::modCAN::Library kSilent{
      [] { return uint32_t(0); },
      [](uint32_t, uint32_t, uint32_t) { return uint32_t(0); },
      [](CanMsg*) { return uint32_t(32); },  // nothing waiting
      [](char* text) {
        text[0] = 0;
        return uint32_t(0);
      },
      [](const CanMsg*) { return uint32_t(0); }};
};

TEST_F(DecoderRunOnASilentMx10, TheDialogOfAReadCancelledWhileItOpensCloses) {
  velkor::modCAN::setLibrary(&kSilent);
  frmDecoder& f = openWindow(velkor::MX10, 3, "3");
  state().comTimeout = 1;
  tick(f.chkRd_3);
  for (const auto how : {commdialog::Close::Click, commdialog::Close::Escape, commdialog::Close::CloseBox}) {
    SCOPED_TRACE(commdialog::nameOf(how));
    commdialog::CancelThenClose user(how, 300);  // in the wait for the station's identification
    QTest::mouseClick(f.cmdDcRead, Qt::LeftButton);
    EXPECT_TRUE(user.cancelled());
    EXPECT_EQ(user.statusAtOk(), "Kann Kommunikationsschnittstelle nicht öffnen (1901)!");
    EXPECT_TRUE(user.closedByUser());
    EXPECT_FALSE(velkor::dlgComm().isVisible());
    EXPECT_EQ(state().commCnt, 0);
    EXPECT_FALSE(f.commActive);
  }
}

// ---- answers later than the time-out ------------------------------------------------------------

// A station that becomes slow from CV3 on, with ContinueOnError on: nine time-outs late (within the
// bound of 13 s after the last request: its replies are awaited before the next request, every CV
// is its own or failed, and the run goes on), or fifteen (past it). Past the bound, where the
// answers name no CV and are counted (MX1 text, also with "??" at characters 5 and 6, Lenz
// decoder programmer, Tams MC), the run ends once the station sent nothing for CV3 nor by the
// bound, with "Keine Antwort vom Basisgerät!": nothing after it is read or written (a reply later
// still would be taken for the next CV's), and what the run transferred before stays. Where they
// name their CV, and on an Intellibox (whose long exchanges take their own late answers), every
// CV is its own or failed.
class LateStation : public DecoderRuns, public ::testing::WithParamInterface<std::tuple<Family, int>> {
 protected:
  const Family& family() const { return std::get<0>(GetParam()); }
  int lateMs() const { return std::get<1>(GetParam()); }
  void slowFromCv3() {
    station->replyDelayMs = 20;
    station->progDelayMs = 300;
    decoder->onAsked = [this](int n) {
      if (n == 3) station->replyDelayMs = station->progDelayMs = lateMs();
    };
  }
  bool endsSilent() const {
    const int t = family().comType;
    const bool counted = t == velkor::MX1 || t == velkor::MX1V25 || t == velkor::LIDP || t == velkor::TAMSMC;
    return counted && lateMs() > velkor::owedBound(1);
  }
};

TEST_P(LateStation, NoCvTakesAnotherCvsValue) {
  frmDecoder& f = open(family().comType, family().make());
  if (auto* mx1 = dynamic_cast<::sim::Mx1TextStation*>(station.get()); mx1 && family().comType == velkor::MX1V25)
    mx1->cvField = "??";
  auto& s = state();
  s.comTimeout = 1;
  s.comCont = true;
  for (auto [cv, v] : {std::pair{2, 22}, {3, 13}, {4, 44}, {29, 6}}) decoder->setCv(cv, uint8_t(v));
  f.optDcComDirReverse->click();  // CV29 as the window had it: 1, not the decoder's 6
  const uint8_t window29 = val(29);
  for (QCheckBox* b : {f.chkRd_2, f.chkRd_3, f.chkRd_4, f.chkRd_29}) tick(b);
  slowFromCv3();
  const QString readEnd = click(f.cmdDcRead);
  EXPECT_EQ(val(2), 22);
  EXPECT_EQ(st(2), 0x31);
  if (endsSilent()) {
    EXPECT_EQ(readEnd, "Keine Antwort vom Basisgerät!");
    EXPECT_EQ(st(3), 0x32);
    EXPECT_EQ(val(3), 0);
    EXPECT_EQ(st(4), 0);  // never asked for
    EXPECT_EQ(val(4), 0);
    EXPECT_EQ(st(29), 0);
    EXPECT_EQ(val(29), window29);
    EXPECT_TRUE(f.optDcComDirReverse->isChecked());
  } else {
    EXPECT_EQ(readEnd, "");
    for (auto [cv, v] : {std::pair{3, 13}, {4, 44}})
      EXPECT_TRUE(st(cv) == 0x31 ? val(cv) == v : st(cv) == 0x32 && val(cv) == 0) << "CV " << cv;
    EXPECT_TRUE(st(29) == 0x31 ? (val(29) & 0x17) == 6 : st(29) == 0x32 && val(29) == window29);
  }

  // The write run alike, once the line has long been quiet: CV2 written, CV3 failed, CV4 never
  // sent where the run ends.
  clock.advance(60000);
  for (QCheckBox* b : {f.chkRd_2, f.chkRd_3, f.chkRd_4, f.chkRd_29}) b->setChecked(false);
  type(f.txtDcDrvMinVolt, "30");
  type(f.txtDcComAccTime, "31");
  type(f.txtDcComDecTime, "32");
  for (QCheckBox* b : {f.chkWrt_2, f.chkWrt_3, f.chkWrt_4}) tick(b);
  slowFromCv3();
  const QString writeEnd = click(f.cmdDcProg);
  EXPECT_EQ(decoder->cv(2), 30);
  EXPECT_EQ(st(2), 0x31);
  if (endsSilent()) {
    EXPECT_EQ(writeEnd, "Keine Antwort vom Basisgerät!");
    EXPECT_EQ(st(3), 0x32);
    EXPECT_EQ(decoder->cv(4), 44);
    EXPECT_EQ(st(4), 0);
  } else {
    EXPECT_EQ(writeEnd, "");
    for (auto [cv, v] : {std::pair{3, 31}, {4, 32}})
      EXPECT_TRUE(st(cv) == 0x31 ? decoder->cv(cv) == v : st(cv) == 0x32) << "CV " << cv;
  }
  // OK hands the vehicle no value of another CV.
  f.cmdOK_Click();
  EXPECT_EQ(uint8_t(state().cvval[1]), 30);
  EXPECT_EQ(uint8_t(state().cvval[2]), 31);
  EXPECT_EQ(uint8_t(state().cvval[3]), 32);
}

INSTANTIATE_TEST_SUITE_P(Families, LateStation, ::testing::Combine(::testing::ValuesIn(kFamilies), ::testing::Values(9000, 15000)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) + "_" +
                                  std::to_string(std::get<1>(info.param) / 1000) + "s";
                         });

// A station that drops only the first request for CV3 and answers the one sent again: CV3 is
// read, the reply it still owes is awaited until the bound (it never comes), and CV4 is read
// too, each with its own value, in one run. (The Tams MC's read sends its command once only.)
class LostFirstRequest : public DecoderRuns, public ::testing::WithParamInterface<Family> {};

TEST_P(LostFirstRequest, BothCvsAreReadWithTheirOwnValues) {
  frmDecoder& f = open(GetParam().comType, GetParam().make());
  auto& s = state();
  s.comTimeout = 1;
  s.comCont = true;
  decoder->setCv(3, 13);
  decoder->setCv(4, 44);
  tick(f.chkRd_3);
  tick(f.chkRd_4);
  ASSERT_TRUE(station->setMode(::sim::mode::SilentOnce));
  const pump::Ms t0 = clock.now();
  EXPECT_EQ(click(f.cmdDcRead), "");
  EXPECT_EQ(val(3), 13);
  EXPECT_EQ(st(3), 0x31);
  EXPECT_EQ(val(4), 44);
  EXPECT_EQ(st(4), 0x31);
  EXPECT_LT(clock.now() - t0, 30000);
}

INSTANTIATE_TEST_SUITE_P(CountedFamilies, LostFirstRequest,
                         ::testing::Values(kFamilies[0], kFamilies[1], kFamilies[9]),
                         [](const auto& info) { return std::string(info.param.name); });

// A station that never answers, with ContinueOnError on: CV3 fails, its replies are awaited
// until the bound (the status line says so), and nothing having come, the run ends there, the
// status line never naming CV4, whose request never goes out. "Abbruch" in that wait ends the run
// at once, without a message.
TEST_F(DecoderRuns, ASilentStationEndsTheRunAfterTheWaitForItsReplies) {
  frmDecoder& f = open(velkor::MX1, std::make_shared<::sim::Mx1TextStation>());
  auto& s = state();
  s.comTimeout = 1;
  s.comCont = true;
  tick(f.chkRd_3);
  tick(f.chkRd_4);
  ASSERT_TRUE(station->setMode(::sim::mode::Silent));
  const QString awaiting = "Warte auf ausstehende Antworten des Basisgeräts ...";
  for (const bool cancel : {false, true}) {
    SCOPED_TRACE(cancel ? "Abbruch" : "silent to the end");
    bool seen = false, cv4Named = false;
    pump::Ms seenAt = 0;
    std::function<void()> look = [&] {
      auto& d = velkor::dlgComm();
      if (d.lblCommStatus->text().contains("(CV 4)")) cv4Named = true;
      if (!seen && d.lblCommStatus->text() == awaiting) {
        seen = true;
        seenAt = clock.now();
        if (cancel) commdialog::clickButton(d);
      }
      if (d.isVisible()) clock.scheduleIn(250, look);
    };
    clock.scheduleIn(0, look);
    const pump::Ms t0 = clock.now();
    EXPECT_EQ(click(f.cmdDcRead), cancel ? "" : "Keine Antwort vom Basisgerät!");
    EXPECT_TRUE(seen);
    EXPECT_EQ(st(3), 0x32);
    EXPECT_EQ(st(4), 0);  // never asked for
    EXPECT_FALSE(cv4Named);
    if (cancel) {
      EXPECT_LT(clock.now() - seenAt, 2000);
    }
    EXPECT_LT(clock.now() - t0, 25000);
    f.cvstat_tmp[2] = 0;
    clock.advance(60000);
  }
}

