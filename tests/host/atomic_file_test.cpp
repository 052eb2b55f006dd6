#include "host/atomic_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/support/temporary_folder.h"

namespace host {
namespace {

// A write that fails part-way (here: a child process whose files may not
// grow past 4 KiB) leaves the old file whole and no temporary file behind.
TEST(WriteFileAtomically, AFailedWriteKeepsTheOldFile) {
  support::TemporaryFolder folder("atomic");
  const std::string path = folder.path() + "/user.reg";
  ASSERT_TRUE(WriteFileAtomically(path, "old settings\n"));
  const pid_t child = ::fork();
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    ::_exit(WriteFileAtomically(path, std::string(64 * 1024, 'n')) ? 1 : 0);
  }
  ASSERT_GT(child, 0);
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the write was reported as done";
  EXPECT_EQ(ReadWholeFile(path, 1024).value(), "old settings\n");
  int entries = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder.path()))
    ++entries;
  EXPECT_EQ(entries, 1);
}

}  // namespace
}  // namespace host
