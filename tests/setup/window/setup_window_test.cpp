// "melodeck /s" as a user meets it: the real program on a virtual X display,
// driven with xdotool. CTest runs this program under xvfb-run, which provides
// the display.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host/window.h"
#include "platform/settings_store.h"

// The test's own environment, which Environment copies for each child after filtering it.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const std::string kMelodeck = MELODECK_BINARY_DIR "/bin/melodeck";
const std::string kScreenshot = MELODECK_BINARY_DIR "/setup-dialog.png";

// A status of -1 means the child was still running when the wait timed out.
struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  // A file that cannot be opened reads as an empty string.
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class SetupWindow : public ::testing::Test {
 protected:
  // The runtime folder is made owner-only, as XDG_RUNTIME_DIR must be. Setting the XDG variables
  // in this process makes ReadSetting and FindWindow here use the same folders as the children.
  void SetUp() override {
    const char* display = std::getenv("DISPLAY");
    ASSERT_TRUE(display != nullptr && *display != '\0')
        << "no DISPLAY: this test runs under xvfb-run (ctest does that)";
    ASSERT_EQ(Xdo({"version"}).status, 0) << "xdotool is needed (tools/install-deps.sh)";
    char pattern[] = "/tmp/melodeck-setup-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root_ = pattern;
    fs::create_directories(root_ + "/runtime");
    fs::permissions(root_ + "/runtime", fs::perms::owner_all, fs::perm_options::replace);
    // This process reads the settings the program writes and finds its windows.
    ::setenv("XDG_CONFIG_HOME", (root_ + "/config").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (root_ + "/runtime").c_str(), 1);
  }
  void TearDown() override {
    // Any child not yet reaped is killed and waited for, so no Setup window outlives its test.
    for (pid_t child : children_) {
      ::kill(child, SIGKILL);
      ::waitpid(child, nullptr, 0);
    }
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  // The environment of a child: the display, and temporary XDG folders so that
  // no real setting is touched and no other test's window is found.
  std::vector<std::string> Environment(bool withDisplay) const {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string entry = *e;
      // Inherited XDG_ variables and WAYLAND_DISPLAY are dropped, so the child uses only DISPLAY
      // and the temporary folders; withDisplay false drops DISPLAY as well.
      if (entry.rfind("XDG_", 0) == 0 || entry.rfind("WAYLAND_DISPLAY=", 0) == 0) continue;
      if (!withDisplay && entry.rfind("DISPLAY=", 0) == 0) continue;
      env.push_back(entry);
    }
    env.push_back("XDG_RUNTIME_DIR=" + root_ + "/runtime");
    env.push_back("XDG_CONFIG_HOME=" + root_ + "/config");
    env.push_back("XDG_DATA_HOME=" + root_ + "/data");
    // In a sanitizer build the toolkit's own lifetime allocations are not ours
    // to report; everything else still is.
    env.push_back("LSAN_OPTIONS=suppressions=" MELODECK_SOURCE_DIR
                  "/tests/setup/window/toolkit_leaks.supp:print_suppressions=0");
    return env;
  }

  pid_t Start(const std::vector<std::string>& arguments, const std::string& name,
              bool withDisplay = true) {
    std::vector<char*> argv;
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    const auto env = Environment(withDisplay);
    std::vector<char*> envp;
    for (const auto& entry : env) envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);
    const std::string out = root_ + "/" + name + ".out", err = root_ + "/" + name + ".err";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // stdin comes from /dev/null, and stdout and stderr go to name.out and name.err under root_;
    // every Xdo reuses "xdotool", so each run overwrites the files of the one before.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t child = -1;
    // posix_spawnp searches PATH, which finds xdotool and import. A failed spawn returns -1 and is
    // not tracked.
    if (posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) child = -1;
    posix_spawn_file_actions_destroy(&actions);
    if (child > 0) children_.push_back(child);
    return child;
  }

  // The exit status, or nullopt when the child is still running after timeout.
  std::optional<int> Wait(pid_t child, std::chrono::milliseconds timeout = 15s) {
    // Polls every 20 ms. A zero timeout checks once without waiting; a death by signal is reported
    // as 128 plus the signal number.
    for (const auto until = Clock::now() + timeout;; std::this_thread::sleep_for(20ms)) {
      int status = 0;
      if (::waitpid(child, &status, WNOHANG) == child) {
        // Removed so that TearDown does not kill or wait for it again.
        std::erase(children_, child);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      if (Clock::now() >= until) return std::nullopt;
    }
  }

  Outcome Finish(pid_t child, const std::string& name) {
    const auto status = Wait(child);
    return Outcome{status.value_or(-1), ReadFile(root_ + "/" + name + ".out"),
                   ReadFile(root_ + "/" + name + ".err")};
  }

  Outcome RunMelodeck(const std::string& name, bool withDisplay = true) {
    return Finish(Start({kMelodeck, "/s"}, name, withDisplay), name);
  }

  Outcome Xdo(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv = {"xdotool"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return Finish(Start(argv, "xdotool"), "xdotool");
  }

  // The ids of the shown windows titled exactly "Setup".
  std::vector<std::string> SetupWindows() {
    // The anchored pattern matches only the exact title, and --onlyvisible leaves out unmapped
    // windows.
    std::istringstream lines(Xdo({"search", "--onlyvisible", "--name", "^Setup$"}).out);
    std::vector<std::string> ids;
    for (std::string line; std::getline(lines, line);) ids.push_back(line);
    return ids;
  }

  // The one Setup window once it is shown, with the keyboard given to it.
  std::string WaitForSetupWindow() {
    // Waits up to 20 s for exactly one window and returns an empty id if none appears.
    for (const auto until = Clock::now() + 20s; Clock::now() < until;
         std::this_thread::sleep_for(100ms)) {
      const auto ids = SetupWindows();
      if (ids.size() == 1) {
        // --sync waits until the window actually has the focus, so the keys that follow reach it.
        Xdo({"windowfocus", "--sync", ids[0]});
        return ids[0];
      }
    }
    return {};
  }

  void Keys(const std::vector<std::string>& keys) {
    std::vector<std::string> arguments = {"key", "--delay", "60"};
    arguments.insert(arguments.end(), keys.begin(), keys.end());
    ASSERT_EQ(Xdo(arguments).status, 0);
  }
  void Type(const std::string& text) { ASSERT_EQ(Xdo({"type", "--delay", "30", text}).status, 0); }

  static std::optional<std::string> Stored(const char* name) {
    std::string text;
    if (platform::ReadSetting(name, text, "Melodeck") != 0) return std::nullopt;
    return text;
  }

  std::string root_;
  std::vector<pid_t> children_;
};

// ctrl+a selects the path field's text so typing replaces it. Three Tabs and three spaces press
// the tune button three times, and Return, pressed back in the path field, saves.
TEST_F(SetupWindow, TypedPathAndThreePressesAreSavedByEnter) {
  const pid_t setup = Start({kMelodeck, "/s"}, "setup");
  const std::string window = WaitForSetupWindow();
  ASSERT_FALSE(window.empty()) << ReadFile(root_ + "/setup.err");

  const std::string path = root_ + "/pictures/stage night.gif";
  Keys({"ctrl+a"});
  Type(path);
  Keys({"Tab", "Tab", "Tab", "space", "space", "space"});
  // The dialog as it stands, for people to look at.
  std::this_thread::sleep_for(500ms);
  // The screenshot is for people to look at; its outcome is not checked.
  Finish(Start({"import", "-window", window, kScreenshot}, "import"), "import");
  Keys({"shift+Tab", "shift+Tab", "shift+Tab", "Return"});

  const Outcome outcome = Finish(setup, "setup");
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(Stored("background"), path);
  EXPECT_EQ(Stored("tune"), "3");
}

// The settings file is compared byte for byte, so any write by the program, even of the same
// values, would show.
TEST_F(SetupWindow, CtrlQAfterChangesWritesNothingAndEscapeDoesNothing) {
  platform::WriteSetting("background", "/pictures/old.gif", "Melodeck");
  platform::WriteSetting("tune", "-2", "Melodeck");
  const std::string before = ReadFile(root_ + "/config/melodeck/user.reg");

  const pid_t setup = Start({kMelodeck, "/s"}, "setup");
  ASSERT_FALSE(WaitForSetupWindow().empty()) << ReadFile(root_ + "/setup.err");
  Keys({"ctrl+a"});
  Type("/pictures/new.gif");
  Keys({"Tab", "Tab", "Tab", "space", "Escape"});
  std::this_thread::sleep_for(500ms);
  // A zero-length Wait returns nullopt only while Setup is still running.
  EXPECT_FALSE(Wait(setup, 0ms)) << "Escape ended Setup";
  EXPECT_EQ(SetupWindows().size(), 1u);

  Keys({"ctrl+q"});
  const Outcome outcome = Finish(setup, "setup");
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(ReadFile(root_ + "/config/melodeck/user.reg"), before);
}

// The second start must end at once with status 0 and no output, while the first, hidden one is
// shown again and given the focus.
TEST_F(SetupWindow, ASecondStartBringsTheFirstToTheFrontAndEnds) {
  const pid_t first = Start({kMelodeck, "/s"}, "first");
  const std::string window = WaitForSetupWindow();
  ASSERT_FALSE(window.empty()) << ReadFile(root_ + "/first.err");
  // Hidden from the screen, as minimising it without a window manager does.
  ASSERT_EQ(Xdo({"windowunmap", "--sync", window}).status, 0);
  ASSERT_TRUE(SetupWindows().empty());

  const Outcome second = RunMelodeck("second");
  EXPECT_EQ(second.status, 0) << second.err;
  EXPECT_EQ(second.out + second.err, "");

  // The first one shows itself again, and it is the only one.
  std::vector<std::string> shown;
  // Polls up to 10 s for the first window to be mapped again.
  for (const auto until = Clock::now() + 10s; shown.empty() && Clock::now() < until;
       std::this_thread::sleep_for(100ms)) {
    shown = SetupWindows();
  }
  EXPECT_EQ(shown, std::vector<std::string>{window});
  EXPECT_EQ(Xdo({"getwindowfocus"}).out, window + "\n");
  EXPECT_FALSE(Wait(first, 0ms)) << "the first Setup ended";

  // Another program asks it to close, as closing its window does: it ends
  // without saving.
  Keys({"Tab", "Tab", "Tab", "space"});
  // The window is found by class and title through host::FindWindow, and WM_CLOSE is posted to it;
  // the tune press before it must not be saved.
  const host::HWND setupWindow = host::FindWindow("Melodeck v2", "Setup");
  ASSERT_NE(setupWindow, 0u);
  EXPECT_TRUE(host::PostMessage(setupWindow, host::WM_CLOSE, 0, 0));
  EXPECT_EQ(Finish(first, "first").status, 0);
  EXPECT_FALSE(Stored("tune"));
}

// Without DISPLAY, Setup ends with status 1 after one line on stderr and writes no setting.
TEST_F(SetupWindow, WithoutADisplayOneLineAndAFailureStatus) {
  const Outcome outcome = RunMelodeck("nodisplay", false);
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.err,
            "melodeck: Setup needs a display, and neither DISPLAY nor WAYLAND_DISPLAY is set\n");
  EXPECT_FALSE(Stored("tune"));
}

}  // namespace
