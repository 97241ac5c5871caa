#pragma once
// The switch panel ("Schaltpult"): the four outputs of one function decoder, addressed as an
// accessory decoder. Opened by the main window's switch button into a slot of the panel table;
// asks the station for the outputs when it opens, and each numbered button, lamp click or key
// "1" to "4" flips one output and sends its command. Every station exchange runs through the
// link's guard, so it never cuts into another window's.
#include <QByteArray>
#include <QPoint>
#include <QWidget>
#include <array>
#include <memory>
#include <vector>

#include "ui_frmPanel.h"

namespace velkor::cab {
class LinkShare;
}

class QLabel;
class QPushButton;

class frmPanel : public QWidget, public Ui::frmPanel {
  Q_OBJECT

 public:
  explicit frmPanel(QWidget* parent = nullptr);
  ~frmPanel() override;

  // Design position (left, top) in twips: the origin of the panels' cascade.
  static QPoint designTwips();

  // The opening: address and name from the record shown, slot ready, link, state query. Runs
  // once per window, while the opener names its slot in curPanel.
  void Form_Load();
  void cmdFunc_Click(int index);
  void cmdSwitch_Click(int index) { cmdFunc_Click(index); }
  void cmdOK_Click();
  // A key typed on the close button, a numbered button or the address box: "1".."4" (49..52)
  // switch an output; the key still reaches the control.
  void panelKey(int keyAscii);

  std::array<bool, 5> outState{};  // elements 0..3: output on as last shown
  // Lamp `i` shows a state (on or off), not the dark design.
  bool lampKnown(int i) const { return i >= 0 && i < 4 && known_[i]; }
  QByteArray cmdBuf;
  std::vector<QLabel*> cmdFunc;
  std::vector<QPushButton*> cmdSwitch;

 protected:
  void closeEvent(QCloseEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  // The closing: empties the slot and gives the link back once. A panel still opening ends that at
  // once and drops its commands; switch commands queued after the opening go out first, the
  // window staying (hidden) until then: true in that case.
  bool Form_Unload();
  void showLamp(int i);
  void placeControls();
  // Widens the window so that the title bar shows the whole caption.
  void fitCaption();
  // A message once no exchange holds the link (never inside one).
  void tellLater(const QString& text);

  bool known_[4] = {false, false, false, false};  // the lamp shows a state, not the dark design
  // The outputs as the station was last told (or reported them): what a command that did not go
  // out sets its lamp back to.
  std::array<bool, 4> stationOn_{};
  std::array<bool, 4> stationKnown_{};
  std::shared_ptr<velkor::cab::LinkShare> share_;
  bool opened_ = false;    // the opening exchange has ended
  bool draining_ = false;  // closed, its queued switch commands still to go out
  bool unloaded_ = false;
};
