#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

// One catalogue at a time. The first holds a lock file for as long as it
// runs and owns the window of class "SONGSHELF" titled "Songshelf"; a second
// start finds the lock taken and hands its arguments to that window in a
// WM_COPYDATA of kind kCopyDataHandOver, which brings the first to the front
// (and opens the arguments, when there are any). UI thread.
namespace songshelf {

inline constexpr const char* kInstanceClass = "SONGSHELF";
inline constexpr const char* kInstanceTitle = "Songshelf";
inline constexpr std::uint64_t kCopyDataHandOver = 0x53484C46;  // "SHLF"

// The arguments of a second start, each followed by a NUL byte: the options
// as given ("--" included), every path made absolute here, where the caller
// stands, since the running catalogue stands elsewhere ("songshelf -- -rf.kar"
// names ./-rf.kar of the caller's folder).
std::vector<std::uint8_t> EncodeHandOver(const std::vector<std::string>& arguments);
std::vector<std::string> DecodeHandOver(std::span<const std::uint8_t> payload);

class InstanceLock {
 public:
  // Takes the lock file (created when missing); held until destruction.
  explicit InstanceLock(const std::string& file);
  ~InstanceLock();
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

  // True when this process holds the lock. A lock file that cannot be made at
  // all (a read-only home) counts as held: one catalogue is better than none,
  // and problem() then says why another may run beside it.
  bool held() const { return held_; }
  // Empty, or one line: the lock file that could not be made, and why.
  const std::string& problem() const { return problem_; }

  // <cache folder>/melodeck/songshelf.lock, beside the title cache.
  static std::string DefaultFile();

 private:
  int fd_ = -1;
  bool held_ = false;
  std::string problem_;
};

// Hands the arguments to the running catalogue's window, waiting up to
// waitMs for it to appear (it may be starting). False when no window took them.
bool HandOverToRunning(const std::vector<std::string>& arguments, std::uint32_t waitMs);

}  // namespace songshelf
