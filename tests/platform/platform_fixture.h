#pragma once

#include <gtest/gtest.h>

#include <string>

#include "tests/support/temporary_folder.h"

// Points the XDG folders at a fresh temporary folder for one test and puts the
// old values back afterwards: no test touches the real home.
class TemporaryXdg : public ::testing::Test {
 protected:
  TemporaryXdg() {
    folder_.Point("XDG_CONFIG_HOME", "config");
    folder_.Point("XDG_DATA_HOME", "data");
  }

  support::TemporaryFolder folder_{"platform"};
  const std::string root_ = folder_.path();
};
