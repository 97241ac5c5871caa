#pragma once
// A program folder (with a "DB" folder and the template EMPTY.MDB) in a temporary folder, the
// shared state and the main window's data controls at their start values, and beeps counted.
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include "state/MainState.h"
#include "records/VehicleDb.h"
#include "platform/msgbox.h"

namespace apptest {

class ProgramFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    velkor::resetState();
    clearControls();
    modInclude::progDir = dir.path();
    modInclude::iniFile = dir.filePath("VELKOR.INI");
    QDir(dir.path()).mkdir("DB");
    velkor::writeTemplate(dir.filePath("EMPTY.MDB"));
    msgbox::setBeepHook([this] { ++beeps; });
  }
  void TearDown() override {
    clearControls();
    msgbox::setBeepHook(nullptr);
  }
  static void clearControls() {
    auto& md = velkor::mainData();
    for (auto* c : {&md.Data1, &md.Data2, &md.datFTypes, &md.datLines, &md.datEras, &md.datManufs,
                    &md.datMotors, &md.datDcManufs, &md.datDcDecoders}) {
      c->Close();
      c->setDatabaseName(QString());
      c->Validate = nullptr;
      c->Reposition = nullptr;
      c->Error = nullptr;
      c->WriteBoundFields = nullptr;
      c->ShowBoundFields = nullptr;
      c->CaptionChanged = nullptr;
    }
  }

  QTemporaryDir dir;
  int beeps = 0;
};

}  // namespace apptest
