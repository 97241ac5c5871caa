#pragma once
// The progress dialog and message boxes behind the station code from the start, as in the program:
// what a test's recording Progress (ShownLog) records goes on to them.
#include <gtest/gtest.h>

#include "comm/InputGate.h"

namespace commtest {

class WithProgressDialog : public ::testing::Environment {
 public:
  void SetUp() override { velkor::exchange::installGates(); }
};
inline const auto* const kProgressDialog = ::testing::AddGlobalTestEnvironment(new WithProgressDialog);

}  // namespace commtest
