#pragma once
// The whole program's windows against the simulator program on a pseudo-terminal, with sibling
// requests from the command-line client: what the concurrency and soak tests share.
#include "test_recordform_fixture.h"

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include "app/Launcher.h"
#include "app/ProgramWindows.h"
#include "platform/msgbox.h"
#include "station/Exchange.h"
#include "tests/app/SiblingRequests.h"
#include "tests/station/SimStationProcess.h"

class ProgramWithStation : public RecordForm {
 protected:
  void SetUp() override {
    RecordForm::SetUp();
    velkor::exchange::reset();
    velkor::registerWindowKinds();
  }
  void TearDown() override {
    requests.finish(5000);
    stationtest::stopSimStation(sim);
    msgbox::setResponder({});
    RecordForm::TearDown();
    velkor::setWindowFactory(velkor::WindowKind::Cab, {});
    velkor::setWindowFactory(velkor::WindowKind::Panel, {});
    velkor::exchange::reset();
  }
  // Everything the simulator has written on its output so far, line by line.
  QStringList simLines() { return stationtest::outputLines(sim, simOut); }

  QTemporaryDir simDir;
  QProcess sim;
  QString simOut;
  SiblingRequests requests;
};
