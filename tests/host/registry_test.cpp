/*
 * Tests the settings store that keeps registry values in one file per root under $XDG_CONFIG_HOME
 * (user.reg for the current user, classes.reg for classes), using the public query, set and delete
 * calls and then inspecting the folder directly. A fixture gives each test a fresh folder. Beyond
 * plain persistence, the tests cover a damaged file being reported once and set aside, files that
 * cannot be used being reported and left untouched, two processes saving at once, and a writer
 * killed mid-save. Saves go through a user.reg.lock entry beside the file, which the tests break
 * on purpose.
 */
#include "host/registry.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>

#include "host/atomic_file.h"
#include "tests/support/temporary_folder.h"
#include "tests/support/unreadable_file.h"

namespace host {
namespace {

namespace fs = std::filesystem;

constexpr const char* kKey = "Software\\Brindle\\Test";

// Points XDG_CONFIG_HOME at a fresh folder for the test and puts it back after.
class RegistryFolder : public ::testing::Test {
 protected:
  RegistryFolder() { folder_.Point("XDG_CONFIG_HOME"); }
  // The store's files live in a subfolder of the config folder.
  fs::path Folder() const { return fs::path(root_) / "melodeck"; }
  // Counts entries whose names begin with prefix, to find leftover temporary files or set-aside
  // damaged copies; the folder must already exist, or the iterator throws.
  int CountEntries(const std::string& prefix) const {
    int count = 0;
    for (const auto& entry : fs::directory_iterator(Folder())) {
      if (entry.path().filename().string().rfind(prefix, 0) == 0) ++count;
    }
    return count;
  }

  support::TemporaryFolder folder_{"registry"};
  // Declared after folder_, so folder_ is already built when its path is copied here.
  const std::string root_ = folder_.path();
};

// Returns the value only when it is a 4-byte DWORD, read little-endian: bytes 0a 00 00 00 give 10.
std::optional<std::uint32_t> Dword(const std::string& name) {
  auto value = RegistryQueryValue(RegistryRoot::CurrentUser, kKey, name);
  if (!value || value->type != REG_DWORD || value->data.size() != 4) return std::nullopt;
  return value->data[0] | (value->data[1] << 8) | (value->data[2] << 16) |
         (static_cast<std::uint32_t>(value->data[3]) << 24);
}

// "Count" is read back as "count", key path case is ignored, and ClassesRoot keeps values apart
// from CurrentUser even under the same key path.
TEST_F(RegistryFolder, ValuesPersistPerRootAndNamesIgnoreCase) {
  EXPECT_FALSE(RegistryQueryValue(RegistryRoot::CurrentUser, kKey, "tune"));
  EXPECT_TRUE(RegistrySetString(RegistryRoot::CurrentUser, kKey, "tune", u"-5"));
  EXPECT_TRUE(RegistrySetDword(RegistryRoot::CurrentUser, kKey, "Count", 10));
  EXPECT_TRUE(RegistrySetString(RegistryRoot::ClassesRoot, ".kar", "", u"karfile"));

  auto tune = RegistryQueryValue(RegistryRoot::CurrentUser, "SOFTWARE\\brindle\\TEST", "TUNE");
  ASSERT_TRUE(tune);
  EXPECT_EQ(tune->type, REG_SZ);
  // Stored as UTF-16LE with its two-byte terminator.
  EXPECT_EQ(tune->data, (std::vector<std::uint8_t>{'-', 0, '5', 0, 0, 0}));
  EXPECT_EQ(Dword("count"), 10u);
  EXPECT_FALSE(RegistryQueryValue(RegistryRoot::ClassesRoot, kKey, "tune"));
  EXPECT_TRUE(RegistryQueryValue(RegistryRoot::ClassesRoot, ".KAR", ""));
  // The parent of a key that holds values counts as existing.
  EXPECT_TRUE(RegistryKeyExists(RegistryRoot::CurrentUser, "Software\\Brindle"));

  EXPECT_TRUE(RegistryDeleteValue(RegistryRoot::CurrentUser, kKey, "tune"));
  EXPECT_FALSE(RegistryQueryValue(RegistryRoot::CurrentUser, kKey, "tune"));
  // Deleting a value that is already gone reports false.
  EXPECT_FALSE(RegistryDeleteValue(RegistryRoot::CurrentUser, kKey, "tune"));

  // Written atomically: no temporary files are left behind.
  EXPECT_EQ(CountEntries("user.reg.tmp"), 0);
  EXPECT_TRUE(fs::exists(Folder() / "user.reg"));
  EXPECT_TRUE(fs::exists(Folder() / "classes.reg"));
}

// The cut-off string makes the file unparsable. The first failing query reports it in one stderr
// line naming the file and renames it to a user.reg.damaged- entry, so the second query adds no
// second line.
TEST_F(RegistryFolder, DamagedFileIsReportedOnceSetAsideAndDefaultsApply) {
  ASSERT_TRUE(RegistrySetString(RegistryRoot::CurrentUser, kKey, "tune", u"3"));
  {
    std::ofstream damage(Folder() / "user.reg", std::ios::trunc);
    damage << "WINE REGISTRY Version 2\n[Software\\\\Brindle\\\\Test] 1\n\"tune\"=\"3";
  }
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(RegistryQueryValue(RegistryRoot::CurrentUser, kKey, "tune"));
  EXPECT_FALSE(RegistryQueryValue(RegistryRoot::CurrentUser, kKey, "tune"));
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
  EXPECT_NE(said.find("user.reg"), std::string::npos) << said;
  EXPECT_EQ(CountEntries("user.reg.damaged-"), 1);

  // The program goes on: new settings are kept.
  EXPECT_TRUE(RegistrySetString(RegistryRoot::CurrentUser, kKey, "tune", u"4"));
  EXPECT_TRUE(RegistryQueryValue(RegistryRoot::CurrentUser, kKey, "tune"));
}

// In each case reads and saves fail, nothing is renamed aside, the file keeps its state, and the
// four calls finish within two seconds, so none may block or read gigabytes.
TEST_F(RegistryFolder, AFileThatCannotBeUsedIsSaidOnceAndNeverReplaced) {
  ASSERT_TRUE(RegistrySetString(RegistryRoot::CurrentUser, kKey, "tune", u"3"));
  const std::string damaged = "WINE REGISTRY Version 2\n[Software\\\\Brindle\\\\Test] 1\n\"tune";
  struct Case {
    const char* name;
    std::function<void()> make;
    const char* said;
    std::function<bool()> kept;  // the file is still what it was
  };
  const Case cases[] = {
      {"settings path is a folder",
       [&] {
         fs::remove(Folder() / "user.reg");
         // A folder at the file's path cannot be read as a file.
         fs::create_directory(Folder() / "user.reg");
       },
       "cannot read settings file", [&] { return fs::is_directory(Folder() / "user.reg"); }},
      // Never waited on, never read whole into memory (a link to /dev/zero,
      // never read forever either, is tried in the settings store's tests).
      {"settings path is a FIFO",
       [&] {
         // Opening a FIFO for reading blocks until a writer appears, so the store must turn it
         // down as not a regular file.
         fs::remove(Folder() / "user.reg");
         ::mkfifo((Folder() / "user.reg").c_str(), 0600);
       },
       "not a regular file", [&] { return fs::is_fifo(Folder() / "user.reg"); }},
      {"settings file of 3 GB that takes no room",
       [&] { fs::resize_file(Folder() / "user.reg", std::uint64_t{3} << 30); }, "larger than 4 MiB",
       [&] { return fs::file_size(Folder() / "user.reg") == std::uint64_t{3} << 30; }},
      // Without the lock the damaged file cannot be set aside (as in a
      // read-only folder): it stays, and defaults apply.
      {"damaged and no lock",
       [&] {
         // Damaged content, with the lock path replaced by a folder so the lock cannot be taken.
         std::ofstream(Folder() / "user.reg", std::ios::trunc) << damaged;
         fs::remove(Folder() / "user.reg.lock");
         fs::create_directory(Folder() / "user.reg.lock");
       },
       "cannot be set aside",
       [&] {
         std::ifstream in(Folder() / "user.reg");
         return std::string(std::istreambuf_iterator<char>(in), {}) == damaged;
       }},
  };
  for (const Case& c : cases) {
    std::error_code ignored;
    // Each case starts from an empty folder, and a good save recreates the file and its lock
    // before the case breaks something.
    fs::remove_all(Folder(), ignored);
    ASSERT_TRUE(RegistrySetString(RegistryRoot::CurrentUser, kKey, "tune", u"3"));
    c.make();
    ::testing::internal::CaptureStderr();
    const auto began = std::chrono::steady_clock::now();
    EXPECT_FALSE(RegistryQueryValue(RegistryRoot::CurrentUser, kKey, "tune")) << c.name;
    EXPECT_FALSE(RegistryQueryValue(RegistryRoot::CurrentUser, kKey, "tune")) << c.name;
    EXPECT_FALSE(RegistrySetString(RegistryRoot::CurrentUser, kKey, "tune", u"4")) << c.name;
    EXPECT_FALSE(RegistrySetString(RegistryRoot::CurrentUser, kKey, "tune", u"5")) << c.name;
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(2)) << c.name;
    const std::string said = ::testing::internal::GetCapturedStderr();
    // Said, and said once: reading and saving may each give their line.
    std::set<std::string> lines;
    std::istringstream in(said);
    // No stderr line may repeat; reading and saving may each add a distinct line.
    for (std::string line; std::getline(in, line);) EXPECT_TRUE(lines.insert(line).second) << line;
    EXPECT_FALSE(lines.empty()) << c.name;
    EXPECT_NE(said.find(c.said), std::string::npos) << c.name << ": " << said;
    EXPECT_NE(said.find("user.reg"), std::string::npos) << c.name << ": " << said;
    // An unusable file is never renamed aside, unlike a merely damaged one.
    EXPECT_EQ(CountEntries("user.reg.damaged-"), 0) << c.name;
    EXPECT_TRUE(c.kept()) << c.name;
  }
}

// A settings file that exists but cannot be read is never replaced by what
// little the program knows: the save fails and the file stays.
TEST_F(RegistryFolder, AnUnreadableFileIsNeverOverwritten) {
  ASSERT_TRUE(RegistrySetString(RegistryRoot::CurrentUser, kKey, "tune", u"3"));
  const fs::path file = Folder() / "user.reg";
  const auto before = ReadWholeFile(file, 1 << 20);
  ASSERT_TRUE(before);
  fs::permissions(Folder() / "user.reg.lock", fs::perms::all & ~fs::perms::others_exec &
                                                  ~fs::perms::group_exec & ~fs::perms::owner_exec);
  ::testing::internal::CaptureStderr();
  // The lambda's 1 or 0 comes back as result, telling whether the save claimed success; -2 means
  // the unreadable setup could not be made, and the test is skipped.
  const int result = support::RunUnableToRead(file, root_, [] {
    return RegistrySetString(RegistryRoot::CurrentUser, kKey, "tune", u"4") ? 1 : 0;
  });
  const std::string said = ::testing::internal::GetCapturedStderr();
  if (result == -2) GTEST_SKIP() << "running as root with no user \"nobody\"";
  EXPECT_EQ(result, 0);
  EXPECT_NE(said.find("cannot read settings file"), std::string::npos) << said;
  // The failed save left the earlier bytes exactly as they were.
  EXPECT_EQ(ReadWholeFile(file, 1 << 20).value(), before.value());
}

// Two forked children save their own value 30 times each. If a save wrote back a copy read before
// the other child's save, one value would fall behind, so both must end at 30 with no damaged
// copy.
TEST_F(RegistryFolder, TwoProcessesWritingAtOnceBothKeepTheirLastValue) {
  constexpr int kWrites = 30;
  pid_t children[2];
  for (int child = 0; child < 2; ++child) {
    children[child] = ::fork();
    ASSERT_GE(children[child], 0);
    if (children[child] == 0) {
      const std::string name = child == 0 ? "first" : "second";
      for (std::uint32_t i = 1; i <= kWrites; ++i) {
        // _exit leaves the child without running the parent's atexit handlers or test teardown.
        if (!RegistrySetDword(RegistryRoot::CurrentUser, kKey, name, i)) ::_exit(1);
      }
      ::_exit(0);
    }
  }
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  EXPECT_EQ(Dword("first"), static_cast<std::uint32_t>(kWrites));
  EXPECT_EQ(Dword("second"), static_cast<std::uint32_t>(kWrites));
  EXPECT_EQ(CountEntries("user.reg.damaged-"), 0);
}

// Each round forks a child that saves in an endless loop and reports each completed counter over a
// pipe; the parent kills it after 2 + 3·round reports (2, 5, 8, and so on).
TEST_F(RegistryFolder, WriterKilledMidLoopNeverLeavesADamagedFileOrLosesAWrite) {
  for (int round = 0; round < 6; ++round) {
    int reports[2];
    ASSERT_EQ(::pipe(reports), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(reports[0]);
      for (std::uint32_t i = 1;; ++i) {
        // Padding makes each write take a while, so the kill lands inside one.
        RegistrySetString(RegistryRoot::CurrentUser, kKey, "padding", std::u16string(2000, u'x'));
        if (!RegistrySetDword(RegistryRoot::CurrentUser, kKey, "counter", i)) ::_exit(1);
        // The report is written only after the save returns, so every reported value was saved.
        if (::write(reports[1], &i, sizeof i) != sizeof i) ::_exit(1);
      }
    }
    ::close(reports[1]);
    std::uint32_t completed = 0;
    const int killAfter = 2 + round * 3;
    for (int seen = 0; seen < killAfter;) {
      std::uint32_t value = 0;
      // A short read means the child stopped early, so the wait ends.
      if (::read(reports[0], &value, sizeof value) != sizeof value) break;
      completed = value;
      ++seen;
    }
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    // Reports already in the pipe are drained, so completed is the last one the child sent before
    // dying.
    std::uint32_t value = 0;
    while (::read(reports[0], &value, sizeof value) == sizeof value) completed = value;
    ::close(reports[0]);

    const auto stored = Dword("counter");
    ASSERT_TRUE(stored) << "round " << round;
    // The last reported write is there; at most the one in flight is newer.
    EXPECT_GE(*stored, completed) << "round " << round;
    EXPECT_LE(*stored, completed + 1) << "round " << round;
  }
  // No kill in any round left a file that later failed to parse and was set aside.
  EXPECT_EQ(CountEntries("user.reg.damaged-"), 0);
}

}  // namespace
}  // namespace host
