#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace support {

// A fresh private folder under /tmp for one test, removed with everything in
// it when the object goes. Environment variables pointed into it with Point
// get their old values back then too, so no test touches the user's real
// configuration, data or runtime folder.
class TemporaryFolder {
 public:
  // The folder is /tmp/melodeck-<label>-XXXXXX, mode 0700.
  explicit TemporaryFolder(const std::string& label) {
    std::string pattern = "/tmp/melodeck-" + label + "-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
      ADD_FAILURE() << "cannot make a temporary folder " << pattern;
      return;
    }
    path_ = pattern;
  }
  ~TemporaryFolder() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->value) {
        ::setenv(it->name.c_str(), it->value->c_str(), 1);
      } else {
        ::unsetenv(it->name.c_str());
      }
    }
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;

  const std::string& path() const { return path_; }

  // Sets the variable to path() (or path()/sub); nothing is created.
  // Returns the value set.
  std::string Point(const std::string& name, const std::string& sub = {}) {
    const char* old = std::getenv(name.c_str());
    saved_.push_back({name, old != nullptr ? std::optional<std::string>(old) : std::nullopt});
    const std::string value = sub.empty() ? path_ : path_ + "/" + sub;
    ::setenv(name.c_str(), value.c_str(), 1);
    return value;
  }

 private:
  struct Saved {
    std::string name;
    std::optional<std::string> value;
  };
  std::string path_;
  std::vector<Saved> saved_;
};

}  // namespace support
