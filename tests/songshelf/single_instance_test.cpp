// A second start: what it hands to the running catalogue, and the lock that
// tells it one is running.

#include "songshelf/single_instance.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "songshelf/command_line.h"

namespace songshelf {
namespace {

namespace fs = std::filesystem;

class SecondStart : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/songshelf-instance-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root_ = pattern;
    char* cwd = ::getcwd(nullptr, 0);
    saved_ = cwd;
    std::free(cwd);
    ASSERT_EQ(::chdir(root_.c_str()), 0);
  }
  void TearDown() override {
    ASSERT_EQ(::chdir(saved_.c_str()), 0);
    std::error_code ignored;
    fs::permissions(root_, fs::perms::owner_all, ignored);
    fs::remove_all(root_, ignored);
  }
  std::string root_, saved_;
};

// Paths are made absolute where the second start stands; options, their
// values and "--" go as they are, so the running catalogue reads the same
// command line.
TEST_F(SecondStart, HandsOverPathsMadeAbsoluteHere) {
  const struct {
    std::vector<std::string> given;
    std::vector<std::string> handed;
  } cases[] = {
      {{"--", "-rf.kar"}, {"--", root_ + "/-rf.kar"}},
      {{"songs", "--play-all"}, {root_ + "/songs", "--play-all"}},
      {{"--player", "fake", "party.m3u"}, {"--player", "fake", root_ + "/party.m3u"}},
      {{"/abs/a.kar", "./b/../c.kar"}, {"/abs/a.kar", root_ + "/c.kar"}},
      {{}, {}},
  };
  for (const auto& c : cases) {
    const auto handed = DecodeHandOver(EncodeHandOver(c.given));
    EXPECT_EQ(handed, c.handed) << (c.given.empty() ? "(none)" : c.given.back());
    // What the running catalogue then opens.
    const CommandLine line = ParseCommandLine(handed);
    EXPECT_TRUE(line.error.empty()) << line.error;
    for (const std::string& path : line.paths) EXPECT_EQ(path.front(), '/') << path;
  }
}

TEST_F(SecondStart, OneLockAtATimeAndALockThatCannotBeMadeIsSaid) {
  const std::string file = root_ + "/cache/melodeck/songshelf.lock";
  {
    InstanceLock first(file);
    EXPECT_TRUE(first.held());
    EXPECT_TRUE(first.problem().empty());
    InstanceLock second(file);
    EXPECT_FALSE(second.held());
    EXPECT_TRUE(second.problem().empty());
  }
  EXPECT_TRUE(InstanceLock(file).held());  // given back when the first went

  // A home where nothing can be made: the catalogue runs, and says why
  // another may run beside it. Root, whom modes do not stop, tries it as
  // "nobody".
  const std::string readOnly = root_ + "/readonly";
  fs::create_directory(readOnly);
  ::chmod(root_.c_str(), 0755);
  ::chmod(readOnly.c_str(), 0555);
  const passwd* nobody = ::geteuid() == 0 ? ::getpwnam("nobody") : nullptr;
  if (::geteuid() == 0 && nobody == nullptr) GTEST_SKIP() << "root, and no user \"nobody\"";
  const pid_t child = ::fork();
  if (child == 0) {
    if (nobody != nullptr && (::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0))
      ::_exit(2);
    InstanceLock unmade(readOnly + "/melodeck/songshelf.lock");
    const bool said =
        unmade.problem().starts_with("cannot make the lock file " + readOnly + "/melodeck/") &&
        unmade.problem().ends_with("another songshelf may run beside this one");
    ::_exit(unmade.held() && said ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}

}  // namespace
}  // namespace songshelf
