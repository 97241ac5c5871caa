#pragma once
// The link settings the station code works with: station type, port, baud rate and address.
// The program's are those of state() (comType, comV36, comPort, comBaudrate, comIP). An exchange
// may run with settings of its own (the options dialog's test tries the values on screen): they
// hold for the code that exchange runs itself and are never written into state(), so whatever
// its waits dispatch meanwhile (another window's handler, a sibling request, a cab opened then)
// still sees the program's. Read them before a wait, not in the condition a wait polls: that
// runs inside the wait.
#include <QString>
#include <cstdint>

namespace velkor {

struct LinkSettings {
  int16_t comType = 0;
  bool comV36 = false;
  int16_t comPort = 0;
  int32_t comBaudrate = 0;
  QString comIP;
};

// The program's settings.
LinkSettings programLinkSettings();
// The settings in force for the caller: the running exchange's own for the code it runs itself,
// else the program's.
LinkSettings linkSettings();
// The station type of linkSettings().
int16_t linkType();
// The status test found another interface than the one chosen: the rest of the test follows it.
// Changes the exchange's own settings when they are in force for the caller, else the program's.
void setLinkType(int16_t type);

// Settings of an exchange's own, in force while this lives, for the code at the level that made
// it (not for what the waits below it dispatch).
class OwnLinkSettings {
 public:
  explicit OwnLinkSettings(LinkSettings own);
  ~OwnLinkSettings();
  OwnLinkSettings(const OwnLinkSettings&) = delete;
  OwnLinkSettings& operator=(const OwnLinkSettings&) = delete;

  // The settings of the exchange's own that hold for the caller; nullptr when the program's do.
  static LinkSettings* inForce();

 private:
  LinkSettings own_;
  int depth_;
  OwnLinkSettings* outer_;
};

}  // namespace velkor
