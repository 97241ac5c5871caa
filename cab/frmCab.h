#pragma once
// The cab window: drives one locomotive address (speed, direction, light and F1..F12, collective
// stop and release, Zimo manual mode, keys on the slider) and writes CVs on the main track.
// It opens through the launcher (app/Launcher.h, WindowKind::Cab), which calls Form_Load; every
// exchange with the station runs through station/Exchange.h, so commands raised while another
// exchange waits go out after it.
#include "ui_frmCab.h"

#include <QByteArray>
#include <QList>
#include <QPoint>
#include <QStringList>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <vector>

#include "cab/CabCommands.h"

namespace velkor::cab {
class LinkShare;
}

class ImageButton;
class QLabel;
namespace resize {
class ActiveResize;
}

class frmCab : public QWidget, public Ui::frmCab {
  Q_OBJECT
 public:
  explicit frmCab(QWidget* parent = nullptr);
  ~frmCab() override;

  // Design position of the window (the cascade's origin), in twips.
  static constexpr QPoint kDesignTwips{1440, 1200};

  // Public members the other cabs and Parts use.
  bool genStop = false;
  bool sliderActive = false;
  int16_t dProg = 0;

  // Control arrays.
  std::vector<ImageButton*> cmdFunc;  // 0..12
  std::vector<QLabel*> labFunc;       // 0..12
  resize::ActiveResize* ActiveResize1 = nullptr;

  // The CV list (entries from 1; entry 0 unused) and the CV set the cab edits.
  QStringList cvListName;
  QList<int16_t> cvListNo;
  QStringList cvListTip;
  QList<bool> cvListChanged;
  int16_t cvListSel = 1;
  QByteArray cvValues;
  int16_t cvSetNo = 1;
  int32_t locoRecNo = 0;
  bool fromSibling = false;

  // The cab state (speed, direction, functions, template).
  const velkor::cab::Loco& loco() const { return loco_; }
  // True once the state query has run (at opening, or later when the link was busy then).
  bool queried() const { return queried_; }
  // True when the opening told that it got no state from the station (no data, the address out of
  // reach, or the device gone meanwhile): what the window shows is not the station's until the
  // user sets it.
  bool stateUnknown() const { return unknown_; }
  // True while the window holds a reference on the link.
  bool holdsLink() const;

  // Handlers.
  void Form_Load();
  void Form_Unload();
  void cmdOK_Click();
  void sendSpeed();
  void imgDirForward_MouseDown();
  void imgDirForward_MouseUp();
  void imgDirBackward_MouseDown();
  void imgDirBackward_MouseUp();
  void cmdFunc_Click(int index);
  void imgStop_MouseDown();
  void imgStop_MouseUp();
  void imgMan_MouseDown();
  void imgMan_MouseUp();
  void cbCV_Click();
  void udCV_UpClick();
  void udCV_DownClick();
  void vsbSpeed_KeyDown(int keyCode);

 protected:
  void closeEvent(QCloseEvent* e) override;

 private:
  void direction(bool reverse);
  // Puts the speed command in the queue of exchanges (one per cab: a later one replaces it).
  void queueSpeed();
  void queueCommand(velkor::cab::Concern what, int index,
                    std::function<velkor::cab::Command(velkor::cab::Loco&, int comType)> build);
  // Inside the cab's exchange: puts `c` on the link (`toStation`: the whole station's command). The
  // state `what` concerns becomes the station's when it went out, else the window shows the
  // station's again. False when it did not go out or the window closed meanwhile.
  bool deliver(const velkor::cab::Command& c, velkor::cab::Concern what, int index, bool toStation = false);
  // The state query, inside the opening's exchange.
  void queryState();
  // The stop or its release went out: every open cab flips its stop state.
  static void flipStop();
  void showState();
  void buildCvList();
  void showEntry(int i);
  void stepCv(int delta);
  // A message once no exchange holds the link (never inside one).
  void tellLater(const QString& text);

  velkor::cab::Loco loco_;
  velkor::cab::Loco atStation_;  // the state as the station was last told
  std::shared_ptr<velkor::cab::LinkShare> share_;
  bool queried_ = false;
  bool unknown_ = false;
  bool unloaded_ = false;
  bool positioning_ = false;  // the program places the slider: no command
  bool stopHeld_ = false;     // the stop image is pressed (between its MouseDown and MouseUp)
  QByteArray lastSpeed_;      // the last speed command that went out
};
