#pragma once
// What the station code shows and tells, recorded in place of the progress dialog and the message
// boxes: the status line, the button caption, the progress, the hiding, every message, the beeps
// and the station types the status test found. What it shows also goes on to the Progress installed
// before (the progress dialog, where a test has one); messages and beeps stay here, so that no
// box opens.
#include <QString>
#include <QStringList>
#include <functional>
#include <utility>
#include <vector>

#include "station/Progress.h"

class ShownLog : public velkor::Progress {
 public:
  ShownLog() : next_(velkor::setProgress(this)) {}
  ~ShownLog() override {
    if (velkor::progress() == this) velkor::setProgress(next_);
  }
  ShownLog(const ShownLog&) = delete;
  ShownLog& operator=(const ShownLog&) = delete;

  void status(const QString& text) override {
    statusText = text;
    if (next_) next_->status(text);
  }
  void caption(const QString& text) override {
    captionText = text;
    if (next_) next_->caption(text);
  }
  void percent(float p) override {
    lastPercent = p;
    if (next_) next_->percent(p);
  }
  void hide() override {
    ++hidden;
    if (next_) next_->hide();
  }
  void tell(const QString& text) override { told_ << text; }
  void beep() override {
    if (onBeep) onBeep();
  }
  void stationFound(int type, bool v36) override {
    stationsFound.emplace_back(type, v36);
    if (next_) next_->stationFound(type, v36);
  }

  // The messages told, as msgbox::Recorder gives them.
  QStringList texts() const { return told_; }
  void clear() { told_.clear(); }

  QString statusText, captionText;
  float lastPercent = -1;
  int hidden = 0;
  std::vector<std::pair<int, bool>> stationsFound;  // type, v36
  std::function<void()> onBeep;

 private:
  velkor::Progress* next_;
  QStringList told_;
};
