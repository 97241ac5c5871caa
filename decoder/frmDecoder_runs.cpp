// The decoder window's transfer runs: the read run RdComm and the write runs WriteComm (programming
// and main track). Each runs inside the progress dialog's activation; the station waits pump
// events, so the dialog's button can cancel. Every transfer goes through one step that returns
// the value or hands the failure to the run's one handler, which either passes over it
// (ContinueOnError) or ends the run.
#include "decoder/frmDecoder.h"

#include "records/QueryFilter.h"
#include "records/VehicleDb.h"
#include "platform/msgbox.h"
#include "platform/pump.h"
#include "platform/vb.h"
#include "state/MainState.h"
#include "station/Exchange.h"
#include "station/Link.h"
#include "station/StationOps.h"
#include "station/Wait.h"
#include "comm/dlg_comm.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>

using velkor::state;
using velkor::dec::TransferItem;

namespace {

constexpr uint8_t kTransferred = velkor::CvTransferred, kFailed = velkor::CvFailed;
constexpr int kMaxAddress = 10239;

// Leaves the run once it has ended (normally or on the message path).
struct RunEnded {};

struct FixedRow {
  int cv;
  const char* readText;
  const char* writeText;
};
constexpr FixedRow kFixed[] = {
    {2, "Lese Minimalspannung (CV", "Schreibe Minimalspannung (CV"},
    {3, "Lese Beschleunigungszeit (CV", "Schreibe Beschleunigungszeit (CV"},
    {4, "Lese Bremszeit (CV", "Schreibe Bremszeit (CV"},
    {5, "Lese Maximalgeschwindigkeit (CV", "Schreibe Maximalgeschwindigkeit (CV"},
    {6, "Lese Mittengeschwindigkeit (CV", "Schreibe Mittengeschwindigkeit (CV"},
};

bool ticked(const QCheckBox* b) { return b && b->isChecked() && b->isEnabled(); }

// The address box's number as Integer; nullopt when the text is no number (or does not fit).
std::optional<int> boxAddress(const QLineEdit* box) {
  const auto n = velkor::formNumber(box->text());
  if (!n) return std::nullopt;
  const auto i = vb::CInt(*n);
  return i ? std::optional<int>(*i) : std::nullopt;
}

QString manufacturerName(int number) {
  try {
    if (auto db = velkor::mainData().Data1.Database()) {
      const QString name = velkor::ManufacturerNames().name(db, number);
      if (!name.isEmpty()) return name;
    }
  } catch (const dao::Error&) {
  }
  return QString::number(number);
}

}  // namespace

// One run in hand: the window, what the run keeps while it runs, the transfer step and the end.
class TransferRun {
 public:
  TransferRun(frmDecoder& f, bool write) : f_(f), s_(state()), write_(write) {}
  void run();

 private:
  // ---- transfer step and handler ----
  // The result of a station call, or -1 when it failed and the run passed over it.
  int read(int cv) { return checked(readCv(int16_t(cv), int16_t(winAddr_)), -1, 0xFF); }
  int write(int cv, int value, uint8_t mask = 0xFF) {
    return checked(writeCv(int16_t(cv), int16_t(value), int16_t(addrNow()), f_.dProg()), value, mask);
  }
  // Every station call of the run goes through these.
  int16_t readCv(int16_t cv, int16_t addr) {
    endIfSilent();
    return velkor::ReadCV(cv, addr);
  }
  int16_t writeCv(int16_t cv, int16_t value, int16_t addr, int16_t mode) {
    endIfSilent();
    return velkor::WriteCV(cv, value, addr, mode);
  }
  // A station that sent nothing for the last failed transfer, nor by the time its late replies
  // would have come, is silent: the run ends before its next request, also with ContinueOnError
  // (a reply later still would be taken for that request's).
  void endIfSilent();
  // The status line names a CV only once its request goes out: after the check for silence.
  void announce(const QString& text) {
    endIfSilent();
    velkor::setCommStatus(text);
  }
  int checked(int result, int value, uint8_t mask) {
    if (result < 0 || (value >= 0 && (result & mask) != (value & mask))) return fail(result, value);
    return result;
  }
  int fail(int code, int value);
  [[noreturn]] void endNormally();
  [[noreturn]] void endWithMessage(const QString& text);
  // The dialog stays with its text; "OK" closes it (the caption comes with an enabled button, also
  // after a cancel pressed while the link was being released).
  static void okButton() { velkor::setCommButtonCaption("OK"); }
  void checkBreak() {
    if (velkor::exchange::comBreak()) endNormally();
  }
  void ask(const QString& text) {
    if (msgbox::show(text, msgbox::Buttons::OKCancel, msgbox::Icon::None, QString(), &f_) == msgbox::Answer::Cancel)
      endNormally();
  }
  void progress() {
    modInclude::ShowProgress(selected_ > 0 ? float(finished_) * 100.0f / float(selected_) : 100.0f);
  }
  int addrNow() const { return boxAddress(f_.dc_adr).value_or(0); }
  void setState(int cv, uint8_t st) { f_.cvstat_tmp[cv - 1] = char(st); }
  void refill(QLineEdit* box, int value) {
    f_.setFieldText(box, QString());
    f_.setFieldText(box, QString::number(value));
  }
  void refillAddress(const QString& text) {
    f_.setFieldText(f_.dc_adr, QString());
    f_.setFieldText(f_.dc_adr, text);
  }

  // ---- steps ----
  void mainTrackAddress();
  void manufacturerControl();
  // Reads the address (CV29, then CV17/CV18 or CV1) and asks about a difference; `enter`: the
  // read run's address box is ticked.
  void addressControl(bool enter);
  void addressWrite();
  void item(const TransferItem& it);
  void readItem(const TransferItem& it);
  void writeItem(const TransferItem& it);
  void writeCv29();
  void refreshDirection();
  QLineEdit* boxOf(const TransferItem& it) const;
  QString statusText(const TransferItem& it) const;

  frmDecoder& f_;
  velkor::MainState& s_;
  bool write_;
  int selected_ = 0, finished_ = 0;
  int winAddr_ = 0;
  int cv29Value_ = -1;
  int cv29No_ = 29;
  bool silenceToCheck_ = false;
  bool cv29Owed_ = false, cv29Done_ = false;
  std::optional<bool> longWritten_;  // set once an address was written: whether it was long
  QString note_;  // a remark the normal end leaves in the dialog
};

int TransferRun::fail(int code, int value) {
  if (velkor::exchange::comBreak() || code == velkor::StationResult::Cancelled) endNormally();
  velkor::setCommStatus(frmDecoder::transferMessage(code, value));
  velkor::exchange::clearCancel();
  msgbox::beep();
  if (!s_.comCont) endWithMessage(frmDecoder::transferMessage(code, value));
  s_.comErr = true;
  silenceToCheck_ = !velkor::stationHeard();
  velkor::DelayUnlessCancelled(3);
  return -1;
}

void TransferRun::endIfSilent() {
  if (!silenceToCheck_) return;
  silenceToCheck_ = false;
  if (!velkor::exchange::comBreak() && !velkor::awaitStationHeard()) endWithMessage(velkor::kTextNoAnswerTest);
  if (velkor::exchange::comBreak()) endNormally();
}

void TransferRun::endNormally() {
  f_.repaintCurve();
  modInclude::ShowProgress(100);
  if (velkor::dlgCommExists()) velkor::dlgComm().panProgress->setVisible(false);
  velkor::setCommStatus("Beende Kommunikation ...");
  // After "Abbruch" the closing messages still go out, but nothing waits for their answers: the
  // run ends within a second whatever the station sends.
  velkor::EndComm(true);
  velkor::exchange::clearCancel();
  f_.commActive = false;
  if (note_.isEmpty()) {
    velkor::hideComm();
  } else {
    velkor::setCommStatus(note_);
    okButton();
  }
  throw RunEnded{};
}

void TransferRun::endWithMessage(const QString& text) {
  modInclude::ShowProgress(100);
  if (velkor::dlgCommExists()) velkor::dlgComm().panProgress->setVisible(false);
  velkor::EndComm(true);
  velkor::setCommStatus(text);  // EndComm may have written its own text meanwhile
  f_.commActive = false;
  okButton();
  throw RunEnded{};
}

void TransferRun::run() {
  velkor::setCommStatus("Beginne Kommunikation ...");
  velkor::setCommButtonCaption("Abbruch");
  pump::doEvents();

  const QCheckBox* adrBox = write_ ? f_.chkDcAdrWrite : f_.chkDcAdrRead;
  const bool adrTicked = ticked(adrBox);
  const std::vector<TransferItem> items = velkor::dec::transferPlan(f_.desc, f_.plan.rowOf, f_.transferTicks(write_));
  selected_ = (adrTicked ? (write_ ? 2 : 1) : 0) + velkor::dec::countedItems(items);
  auto refuse = [&](const QString& text) {
    msgbox::show(text, msgbox::Buttons::OK, msgbox::Icon::None, QString(), &f_);
    velkor::exchange::clearCancel();
    f_.commActive = false;
    velkor::hideComm();
  };
  if (selected_ == 0) {
    refuse(write_ ? "Keine Daten zum Schreiben ausgewählt!" : "Keine Daten zum Lesen ausgewählt!");
    return;
  }
  const bool mainTrack = write_ && s_.comDo == velkor::JobWriteMain;
  const std::optional<int> adr = boxAddress(f_.dc_adr);
  // Nothing is sent to an address the box does not hold as a valid number.
  if (mainTrack && (!adr || *adr < 1 || *adr > kMaxAddress)) {
    refuse("Eingegebene Adresse ungültig!");
    return;
  }
  if (write_ && adrTicked && adr && (*adr < 1 || *adr > kMaxAddress)) {
    refuse("Erlaubte Werte liegen zwischen 1 und 10239!");
    return;
  }

  const QString err = velkor::initComm(true);
  if (!err.isEmpty()) {
    msgbox::beep();
    velkor::setCommStatus(err);
    velkor::setCommButtonCaption("OK");
    return;
  }
  try {
    f_.commActive = true;
    cv29No_ = f_.dProg() == 2 ? 5 : 29;
    winAddr_ = adr.value_or(0);
    if (mainTrack) mainTrackAddress();
    checkBreak();
    if (write_) {
      if (s_.comDo == velkor::JobWriteProg && s_.manufChk) manufacturerControl();
      checkBreak();
      if (s_.adrChk || adrTicked) {
        if (s_.adrChk && s_.comDo == velkor::JobWriteProg) {
          velkor::setCommStatus("Lese Grundeinstellungen...");
          const int r = read(cv29No_);
          cv29Value_ = r;  // -1 when the read failed: CV29 counts as not read
          if (r >= 0 && (r & 0x80)) ask("Achtung: Funktionsdecoder!");
        }
        if (adrTicked) addressWrite();
        else if (s_.comDo == velkor::JobWriteProg) addressControl(false);
      }
    } else {
      if (s_.adrChk || adrTicked) addressControl(adrTicked);
      checkBreak();
      if (s_.manufChk) manufacturerControl();
      if (cv29Value_ >= 0 && (cv29Value_ & 0x80)) ask("Achtung: Funktionsdecoder!");
    }
    checkBreak();
    modInclude::ShowProgress(0);
    progress();
    for (const TransferItem& it : items) {
      if (write_ && cv29Owed_ && !cv29Done_ && it.internal > 29) writeCv29();
      item(it);
      checkBreak();
    }
    if (write_ && cv29Owed_ && !cv29Done_) {
      writeCv29();
      checkBreak();
    }
    endNormally();
  } catch (const RunEnded&) {
  }
}

void TransferRun::mainTrackAddress() {
  int a = winAddr_;
  if (a > 127) a = velkor::getAddrIndex(int16_t(a));
  if (a >= 0) {
    s_.progAddr = int16_t(a);
    return;
  }
  const QString text = QStringLiteral("Adresse derzeit nicht verfügbar!");
  msgbox::show(text, msgbox::Buttons::OK, msgbox::Icon::None, QString(), &f_);
  msgbox::beep();
  endWithMessage(text);
}

void TransferRun::manufacturerControl() {
  velkor::setCommStatus("Herstellerkontrolle ...");
  const int m = read(8);
  if (m > 0 && m != f_.orimanuf && m != 13) ask("Abweichender Decoderhersteller (" + manufacturerName(m) + ")!");
  if (write_) return;
  const int version = read(7);
  if (version >= 0) f_.txtDcComVersion->setText(QString::number(version));
}

void TransferRun::addressControl(bool enter) {
  velkor::setCommStatus("Adresskontrolle ...");
  bool failed = false, isLong = false;
  int address = 0;
  const int v29 = read(cv29No_);
  cv29Value_ = v29;
  if (v29 < 0) {
    failed = true;
  } else if (v29 & 0x20) {
    isLong = true;
    const int lo = read(18), hi = read(17);
    failed = lo < 0 || hi < 0;
    address = lo + (hi & 0x3F) * 256;
  } else {
    address = read(1);
    failed = address < 0;
  }
  const QString oldText = f_.dc_adr->text();
  const std::optional<int> shown = boxAddress(f_.dc_adr);
  if (!failed && (!shown || address != winAddr_)) {
    setState(1, kFailed);
    refillAddress(oldText);
    ask("Abweichende Adresse im Empfänger (" + QString::number(address) + ")!");
  }
  if (!enter) return;
  auto mark = [&](uint8_t st) {
    setState(1, st);
    if (isLong) {
      setState(17, st);
      setState(18, st);
    }
  };
  if (failed) {
    mark(kFailed);
    refillAddress(f_.dc_adr->text());
  } else if (address < 1 || address > kMaxAddress) {
    // Never entered in place of what the decoder holds: the box keeps its text.
    mark(kFailed);
    refillAddress(f_.dc_adr->text());
    note_ = "Gelesene Adresse ungültig (" + QString::number(address) + ")!";
    velkor::setCommStatus(note_);
  } else {
    mark(kTransferred);
    refillAddress(QString::number(address));
  }
  finished_ = 1;
}

void TransferRun::addressWrite() {
  const std::optional<int> adr = boxAddress(f_.dc_adr);
  if (!adr) {
    msgbox::show("Eingegebene Adresse ungültig!", msgbox::Buttons::OK, msgbox::Icon::None, QString(), &f_);
    return;
  }
  velkor::setCommStatus("Schreibe Adresse...");
  const int a = *adr;
  bool passedOver = false;
  auto cvWrite = [&](int cv, int value) {
    const int r = writeCv(int16_t(cv), int16_t(value), int16_t(a), f_.dProg());
    if (r < 0 || r != value) {
      setState(cv, kFailed);
      refillAddress(QString::number(a));
      fail(r, value);
      passedOver = true;
      return;
    }
    setState(cv, kTransferred);
  };
  if (a < 128) {
    cvWrite(1, a);
    if (cv29Value_ != -1) {
      const int v = cv29Value_ & ~0x20;
      if (checked(writeCv(int16_t(cv29No_), int16_t(v), int16_t(a), f_.dProg()), -1, 0) < 0)
        passedOver = true;
      cv29Value_ = v;
    } else {
      cv29Owed_ = true;
    }
  } else {
    int check = 0x20;
    if (cv29Value_ != -1) {
      const int v = cv29Value_ | 0x20;
      check = checked(writeCv(int16_t(cv29No_), int16_t(v), int16_t(a), f_.dProg()), -1, 0);
      cv29Value_ = v;
      passedOver = passedOver || check < 0;
    } else {
      cv29Owed_ = true;
    }
    if (check >= 0 && !(check & 0x20)) {
      setState(1, kFailed);
      refillAddress(QString::number(a));
      ask("Decoder unterstützt keine Adresse über 127!");
    } else if (check >= 0) {
      cvWrite(18, a % 256);
      cvWrite(17, (a / 256) | 0xC0);
    }
  }
  longWritten_ = a >= 128;
  // The working CV29 follows the addressing just written.
  f_.cvval_tmp[28] = char(velkor::dec::foldBit(uint8_t(f_.cvval_tmp[28]), 0x20, a >= 128));
  if (passedOver) {
    if (a > 127) {
      setState(17, kFailed);
      setState(18, kFailed);
    } else {
      setState(1, kFailed);
    }
  }
  refillAddress(QString::number(a));
  finished_ = 1;
}

QLineEdit* TransferRun::boxOf(const TransferItem& it) const {
  switch (it.kind) {
    case TransferItem::Fixed: {
      QLineEdit* boxes[] = {nullptr, nullptr, f_.txtDcDrvMinVolt, f_.txtDcComAccTime, f_.txtDcComDecTime,
                            f_.txtDcDrvMaxSpeed, f_.txtDcDrvMedSpeed};
      return boxes[it.internal];
    }
    case TransferItem::Consist: return f_.txtDcComConsist;
    case TransferItem::Row: return it.page == 2 ? f_.txtDcDrvUser : f_.rows[size_t(it.page - 3)].txt[size_t(it.row)];
    default: return nullptr;
  }
}

QString TransferRun::statusText(const TransferItem& it) const {
  const QString word = write_ ? "Schreibe " : "Lese ";
  switch (it.kind) {
    case TransferItem::Fixed:
      for (const FixedRow& r : kFixed)
        if (r.cv == it.internal) return (write_ ? r.writeText : r.readText) + vb::Str(it.internal) + ")";
      return {};
    case TransferItem::Consist: return word + "Verbundadresse (CV" + vb::Str(19) + ")";
    case TransferItem::Cv29: return word + "Grundeinstellungen (CV" + vb::Str(29) + ")";
    case TransferItem::SpeedTable: return word + "Geschwindigkeitstabelle (CV" + vb::Str(it.internal) + ")";
    case TransferItem::Row: {
      QString cvText = "CV" + vb::Str(it.cv);
      if (it.bank) cvText += " (" + QString::number(it.bank) + ")";
      return word + f_.desc.cvDesc[size_t(it.internal)].name + " (" + cvText + ")";
    }
    default: return {};
  }
}

void TransferRun::item(const TransferItem& it) {
  if (it.kind == TransferItem::IndexA || it.kind == TransferItem::IndexB) {
    write(it.cv, it.value);  // a value the decoder did not take takes the "Wert" message in both runs
    return;
  }
  if (write_) writeItem(it);
  else readItem(it);
  ++finished_;
  progress();
}

void TransferRun::readItem(const TransferItem& it) {
  announce(statusText(it));
  const int i = it.internal - 1;
  if (it.kind == TransferItem::Cv29) {
    const int r = read(it.cv);
    setState(29, r < 0 ? kFailed : kTransferred);
    // Bits 5 and 7 have no option: the working value keeps them; a failed read keeps it all.
    f_.selectCv29Options(r < 0 ? uint8_t(f_.cvval_tmp[28]) : uint8_t(r));
    return;
  }
  if (it.kind == TransferItem::SpeedTable) {
    const int r = read(it.cv);
    setState(it.internal, r < 0 ? kFailed : kTransferred);
    if (r >= 0) f_.cvval_tmp[i] = char(r);
    return;
  }
  const int r = read(it.cv);
  setState(it.internal, r < 0 ? kFailed : kTransferred);
  const int v = r < 0 ? uint8_t(f_.cvval_tmp[i]) : r;  // a failed read keeps the working value
  QLineEdit* box = boxOf(it);
  if (it.kind == TransferItem::Consist) {
    f_.selectOption(v & 0x80 ? f_.optDcConsistDirReverse : f_.optDcConsistDirNormal);
    refill(box, v & 0x7F);
    f_.CheckDcField(box, 19, QStringLiteral("0-127"));
    return;
  }
  refill(box, v);
  f_.CheckDcField(box, it.internal, f_.desc.cvDesc[size_t(it.internal)].values);
}

void TransferRun::writeItem(const TransferItem& it) {
  if (it.kind == TransferItem::Cv29) {
    writeCv29();
    --finished_;  // writeCv29 counts itself
    return;
  }
  announce(statusText(it));
  const int v = uint8_t(f_.cvval_tmp[it.internal - 1]);
  QLineEdit* box = boxOf(it);
  const int shown = it.kind == TransferItem::Consist ? (v & 0x7F) : v;
  const int r = writeCv(int16_t(it.cv), int16_t(v), int16_t(addrNow()), f_.dProg());
  bool ok = r >= 0 && r == v;
  if (!ok) {
    setState(it.internal, kFailed);
    if (box) refill(box, shown);
    else f_.repaintCurve();
    fail(r, v);
  }
  setState(it.internal, ok ? kTransferred : kFailed);
  if (it.kind == TransferItem::SpeedTable) return;
  refill(box, shown);
  if (it.kind == TransferItem::Consist) f_.CheckDcField(box, 19, QStringLiteral("0-127"));
  else f_.CheckDcField(box, it.internal, f_.desc.cvDesc[size_t(it.internal)].values);
}

void TransferRun::writeCv29() {
  cv29Done_ = true;
  announce("Schreibe Grundeinstellungen (CV" + vb::Str(29) + ")");
  int v = uint8_t(f_.cvval_tmp[28]);
  // The long-address bit follows the address written in this run, else the decoder's CV29 as
  // read, else the window's address.
  bool longAddr = false;
  if (longWritten_) longAddr = *longWritten_;
  else if (cv29Value_ != -1) longAddr = cv29Value_ & 0x20;
  else longAddr = addrNow() > 127;
  v = velkor::dec::foldBit(uint8_t(v), 0x20, longAddr);
  f_.cvval_tmp[28] = char(v);
  if (f_.optDcComRailComYes->isChecked()) v |= 0x08;
  const int r = writeCv(int16_t(cv29No_), int16_t(v), int16_t(addrNow()), f_.dProg());
  // Only bits 0, 1, 2, 4 and 5 must take: decoders keep bits 3, 6 and 7 as they like.
  const bool ok = r >= 0 && (r & 0x37) == (v & 0x37);
  if (!ok) {
    setState(29, kFailed);
    refreshDirection();
    fail(r, v);
  }
  setState(29, ok ? kTransferred : kFailed);
  refreshDirection();
  ++finished_;
  progress();
}

void TransferRun::refreshDirection() {
  // Selecting the current option again runs its click handling: it recolours by the new state.
  f_.selectOption(f_.optDcComDirReverse->isChecked() ? f_.optDcComDirReverse : f_.optDcComDirNormal);
}

// ---- frmDecoder ------------------------------------------------------------------------------

velkor::dec::TransferTicks frmDecoder::transferTicks(bool write) const {
  velkor::dec::TransferTicks t;
  QCheckBox* fixedRd[] = {nullptr, nullptr, chkRd_2, chkRd_3, chkRd_4, chkRd_5, chkRd_6};
  QCheckBox* fixedWrt[] = {nullptr, nullptr, chkWrt_2, chkWrt_3, chkWrt_4, chkWrt_5, chkWrt_6};
  for (int n = 2; n <= 6; ++n) t.fixed[size_t(n)] = ticked(write ? fixedWrt[n] : fixedRd[n]);
  t.consist = ticked(write ? chkWrt_19 : chkRd_19);
  t.cv29 = ticked(write ? chkWrt_29 : chkRd_29);
  t.speedTable = ticked(write ? chkWrt_Tbl : chkRd_Tbl);
  if (ticked(write ? chkWrt_9 : chkRd_9)) t.tickRow(2, 1);
  for (int page = 3; page <= 6; ++page) {
    const RowArrays& a = rows[size_t(page - 3)];
    const auto& boxes = write ? a.chkWrt : a.chkRd;
    for (size_t r = 1; r < boxes.size(); ++r)
      if (ticked(boxes[r])) t.tickRow(page, int(r));
  }
  return t;
}

QString frmDecoder::transferMessage(int code, int valueWritten) {
  if (code >= 0) return "Wert" + vb::Str(valueWritten) + " nicht programmiert (gelesen:" + vb::Str(code) + ")!";
  return velkor::resultText(code);
}

void frmDecoder::RdComm() {
  TransferRun run(*this, false);
  run.run();
}

void frmDecoder::WriteComm() {
  TransferRun run(*this, true);
  run.run();
}
