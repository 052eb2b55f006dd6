#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

// Points the XDG folders at a fresh temporary folder for one test and puts the
// old values back afterwards: no test touches the real home.
class TemporaryXdg : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/melodeck-platform-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root_ = pattern;
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME"}) {
      const char* old = std::getenv(name);
      saved_.push_back({name, old != nullptr, old != nullptr ? old : ""});
    }
    ::setenv("XDG_CONFIG_HOME", (root_ + "/config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (root_ + "/data").c_str(), 1);
  }
  void TearDown() override {
    for (const auto& variable : saved_) {
      if (variable.had)
        ::setenv(variable.name.c_str(), variable.value.c_str(), 1);
      else
        ::unsetenv(variable.name.c_str());
    }
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }

  struct Saved {
    std::string name;
    bool had;
    std::string value;
  };
  std::string root_;
  std::vector<Saved> saved_;
};
