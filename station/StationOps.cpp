#include "station/StationOps.h"

#include "state/MainState.h"
#include "platform/pump.h"
#include "platform/serial.h"
#include "platform/msgbox.h"
#include "station/Framing.h"
#include "station/Link.h"
#include "station/Wait.h"
#include "station/dlg_comm.h"
#include "station/lenzdp.h"
#include "station/mx10.h"
#include "station/mx1text.h"
#include "station/p50x.h"
#include "station/xpressnet.h"
#include "station/zimobin.h"

namespace velkor {

StationGroup stationGroup(int t) {
  switch (t) {
    case MX10: case MX10IP: return StationGroup::Mx10;
    case MX1: case MX1V25: return StationGroup::ZimoText;
    case MX1BIN: case MX1ULF: return StationGroup::ZimoBinary;
    case IBX: case TAMSMC: return StationGroup::P50X;
    case LI100: case LI100V3: case LIUSB: return StationGroup::XpressNet;
    case LIDP: return StationGroup::LenzDP;
    default: return StationGroup::Unknown;
  }
}

namespace {
std::function<int16_t()>& progModeSource() {
  static std::function<int16_t()> f;
  return f;
}
}  // namespace

int16_t decoderProgMode() { return progModeSource() ? progModeSource()() : int16_t(ProgDirect); }
void setDecoderProgModeSource(std::function<int16_t()> source) { progModeSource() = std::move(source); }

const FamilyBlocks* familyBlocks(StationGroup group) {
  // One entry per family file pair; families not listed are not carried yet.
  switch (group) {
    case StationGroup::Mx10: return &mx10::blocks();
    case StationGroup::ZimoText: return &mx1text::blocks();
    case StationGroup::ZimoBinary: return &zimobin::blocks();
    case StationGroup::XpressNet: return &xpressnet::blocks();
    case StationGroup::P50X: return &p50x::blocks();
    case StationGroup::LenzDP: return &lenzdp::blocks();
    default: return nullptr;
  }
}

QByteArray readAllInput() {
  auto& port = serial::Comm1();
  if (!port.PortOpen() || port.InBufferCount() == 0) return {};
  return port.Input();
}

void dropAllInput() { readAllInput(); }

int16_t runCvExchange(const CvExchange& x) {
  auto& s = state();
  int32_t waitLen = x.request();
  WaitForData(waitLen);
  auto resendPhase = [&] {
    waitLen = x.resend();
    WaitForData(waitLen);
    if (x.delayAfterResend) Delay(1);
  };
  if (!s.comBreak && getBufferCount() < waitLen) {
    if (isSerialType(s.comType)) dropAllInput();
    resendPhase();
  }
  int retry = x.retryAllowance;
  int16_t result = StationResult::WrongAnswer;
  for (;;) {
    if (x.cancelEndsExchange && s.comBreak) {
      result = StationResult::Cancelled;
      break;
    }
    const QByteArray answer = x.answer ? x.answer() : readAllInput();
    const int32_t need = x.answerLen >= 0 ? x.answerLen : waitLen;
    if (answer.size() < need) {
      if (s.comBreak) {
        result = StationResult::Cancelled;
      } else {
        result = StationResult::NoAnswer;
        if (x.noAnswerText) setCommStatus(kTextNoOrWrongAnswer);
      }
      break;
    }
    const Verdict v = x.interpret(answer);
    if (v.kind == Verdict::Result) {
      result = v.result;
      break;
    }
    if (v.kind == Verdict::UseRetry) {
      if (retry <= 0) {
        result = v.result;
        break;
      }
      --retry;
      Delay(1);
    }
    resendPhase();
  }
  if (x.closing) x.closing();
  return result;
}

namespace {
CvCall prologue(int16_t cv, int16_t value, int16_t addr, int16_t mode) {
  auto& s = state();
  if (s.comDelay) Delay(1);
  s.comErr = false;
  CvCall c;
  c.cv = cv;
  c.value = value;
  c.addr = addr;
  c.mode = mode;
  c.cvHex = hexText(static_cast<uint16_t>(cv));
  c.valueHex = hexText(static_cast<uint16_t>(value));
  return c;
}
}  // namespace

int16_t ReadCV(int16_t cv, int16_t addr) {
  const FamilyBlocks* b = familyBlocks(stationGroup(state().comType));
  if (!b || !b->readCV) return StationResult::NotSupported;
  return b->readCV(prologue(cv, 0, addr, decoderProgMode()));
}

int16_t WriteCV(int16_t cv, int16_t value, int16_t addr, int16_t mode) {
  const FamilyBlocks* b = familyBlocks(stationGroup(state().comType));
  if (!b || !b->writeCV) return StationResult::NotSupported;
  return b->writeCV(prologue(cv, value, addr, mode));
}

void TestComm() {
  auto& s = state();
  setCommStatus("Beginne Kommunikation ...");
  setCommButtonCaption("Abbruch");
  pump::doEvents();

  const FamilyBlocks* b = familyBlocks(stationGroup(s.comType));
  if (!b || !b->statusRequest) {
    msgbox::beep();
    setCommStatus(kTextNotSupported);
    setCommButtonCaption("OK");
    s.comBreak = false;
    return;
  }
  const QString failure = initComm(false);
  if (!failure.isEmpty()) {
    msgbox::beep();
    setCommStatus(failure);
    setCommButtonCaption("OK");
    return;
  }
  const int32_t waitLen = b->statusRequest();
  if (s.comBreak) {
    setCommStatus("Beende Kommunikation ...");
  } else {
    setCommStatus("Warten auf Anwort ...");
    WaitForData(waitLen);
    if (getBufferCount() == 0 && !s.comBreak) {  // a cancel skips the remaining requests
      b->statusResend();
      WaitForData(waitLen);
    }
    if (!s.comBreak) {
      msgbox::beep();
      if (getBufferCount() < waitLen) {
        setCommStatus(kTextNoAnswerTest);
      } else {
        const QByteArray answer = b->statusAnswer ? b->statusAnswer() : readAllInput();
        setCommStatus(b->statusText(answer));
      }
    }
  }
  EndComm(false);
  if (s.comBreak) {
    s.comBreak = false;
    hideComm();
  } else {
    s.comBreak = false;
    setCommButtonCaption("OK");
  }
}

}  // namespace velkor
