// The real melodeck executable, run as the catalogue and the shell run it.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "host/code_page.h"
#include "host/window.h"
#include "tests/support/temporary_folder.h"

// Environment copies this process's own variables from here before it filters them for a child.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string kMelodeck = MELODECK_BINARY_DIR "/bin/melodeck";
const std::string kStandIn = MELODECK_BINARY_DIR "/bin/melodeck-catalogue-standin";

// Copies the characters only, with no terminator, so "MTrk" gives exactly four bytes.
std::vector<std::uint8_t> Bytes(std::string_view text) {
  return {text.begin(), text.end()};
}

void Append(std::vector<std::uint8_t>& out, const std::vector<std::uint8_t>& more) {
  out.insert(out.end(), more.begin(), more.end());
}

// A meta event at delta time 0, laid out as 00 FF type length text; the length takes one byte, so
// "Words" gives 00 FF 03 05 and then its five letters.
std::vector<std::uint8_t> Meta(std::uint8_t type, std::string_view text) {
  std::vector<std::uint8_t> event = {0x00, 0xFF, type, static_cast<std::uint8_t>(text.size())};
  Append(event, Bytes(text));
  return event;
}

// A format-1 file: a header and one track of the events given, ended properly.
std::vector<std::uint8_t> MidiFile(const std::vector<std::uint8_t>& events) {
  // The end-of-track meta event (00 FF 2F 00) closes the track, so a reader never runs past the
  // last event.
  std::vector<std::uint8_t> track = events;
  Append(track, {0x00, 0xFF, 0x2F, 0x00});
  std::vector<std::uint8_t> file = Bytes("MThd");
  // Header length 6, format 1, one track, and 96 ticks per quarter note.
  Append(file, {0, 0, 0, 6, 0, 1, 0, 1, 0, 96});
  Append(file, Bytes("MTrk"));
  // The track length is written big-endian: a 12-byte track gives 00 00 00 0C.
  const auto size = static_cast<std::uint32_t>(track.size());
  Append(file, {static_cast<std::uint8_t>(size >> 24), static_cast<std::uint8_t>(size >> 16),
                static_cast<std::uint8_t>(size >> 8), static_cast<std::uint8_t>(size)});
  Append(file, track);
  return file;
}

// A status of -1 is left when the child could not be started, since Run then returns a default
// Outcome.
struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

class Program : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(root_ + "/runtime");
    // Permissions are replaced, not added to, so the runtime folder is owner-only (0700) whatever
    // the umask gave it.
    fs::permissions(root_ + "/runtime", fs::perms::owner_all, fs::perm_options::replace);
    // This process meets the programs in the same private runtime folder.
    folder_.Point("XDG_RUNTIME_DIR", "runtime");
  }
  void TearDown() override {
    // Children still listed here were never waited for, for instance after a failed assertion;
    // they are killed and reaped so that no process outlives the test.
    for (pid_t child : children_) {
      ::kill(child, SIGKILL);
      ::waitpid(child, nullptr, 0);
    }
  }

  // The environment of a child: temporary XDG folders, and no display, so that
  // nothing can wait for a user.
  std::vector<std::string> Environment() const {
    // Every DISPLAY, WAYLAND_DISPLAY and XDG_ variable is dropped, then the three XDG folders are
    // pointed into root_, so a child reaches neither a real display nor the user's settings.
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string entry = *e;
      if (entry.rfind("DISPLAY=", 0) == 0 || entry.rfind("WAYLAND_DISPLAY=", 0) == 0 ||
          entry.rfind("XDG_", 0) == 0) {
        continue;
      }
      env.push_back(entry);
    }
    env.push_back("XDG_RUNTIME_DIR=" + root_ + "/runtime");
    env.push_back("XDG_CONFIG_HOME=" + root_ + "/config");
    env.push_back("XDG_DATA_HOME=" + root_ + "/data");
    return env;
  }

  // Spawns argv[0] by its path, with no PATH search; standard input is /dev/null, and output and
  // error go to files created with mode 0600 and truncated. Returns the child's pid, which
  // TearDown will kill if nothing waits for it, or -1.
  pid_t Start(const std::vector<std::string>& arguments, const std::string& outPath,
              const std::string& errPath) {
    std::vector<char*> argv;
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    const auto env = Environment();
    std::vector<char*> envp;
    for (const auto& entry : env) envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    pid_t child = -1;
    // posix_spawn reports failure through its return value, so any nonzero result means there is
    // no child.
    if (posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) child = -1;
    posix_spawn_file_actions_destroy(&actions);
    if (child > 0) children_.push_back(child);
    return child;
  }

  // Gives the exit code, or 128 plus the signal number as shells do (SIGKILL gives 137), and drops
  // the child from children_ so TearDown does not wait for it again.
  int Wait(pid_t child) {
    int status = 0;
    ::waitpid(child, &status, 0);
    children_.erase(std::remove(children_.begin(), children_.end(), child), children_.end());
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  // Synchronous; every call reuses out.txt and err.txt, so each outcome has to be read before the
  // next run.
  Outcome Run(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv = {kMelodeck};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const std::string out = root_ + "/out.txt", err = root_ + "/err.txt";
    const pid_t child = Start(argv, out, err);
    if (child <= 0) return {};
    return Outcome{Wait(child), Read(out), Read(err)};
  }

  pid_t StartCatalogue(int messages) {
    const pid_t child = Start({kStandIn, "--log", LogPath(), "--messages", std::to_string(messages),
                               "--timeout-ms", "8000"},
                              root_ + "/standin.out", root_ + "/standin.err");
    for (auto until = std::chrono::steady_clock::now() + 5s;
         std::chrono::steady_clock::now() < until; std::this_thread::sleep_for(10ms)) {
      if (host::FindWindow("Dialog", "File info") != 0) return child;
    }
    return -1;
  }

  std::string WriteFile(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    const std::string path = root_ + "/" + name;
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return path;
  }

  std::string LogPath() const { return root_ + "/standin.log"; }
  // A missing file reads as an empty string.
  static std::string Read(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // folder_ is declared before root_, so it is constructed first and root_ can copy its path.
  support::TemporaryFolder folder_{"program"};
  const std::string root_ = folder_.path();
  std::vector<pid_t> children_;
};

// Sizes count UTF-16 bytes with a terminator: the 35 characters of "Words\nTwinkle,
// Twinkle\nTraditional\n" give 70 + 2 = 72, and a song without text gives only the 2-byte
// terminator. The @T prefix of the text events is not sent.
TEST_F(Program, SongInformationReachesTheCatalogueInFileOrder) {
  std::vector<std::uint8_t> events = Meta(0x03, "Words");
  Append(events, Meta(0x01, "@TTwinkle, Twinkle"));
  Append(events, Meta(0x01, "@TTraditional"));
  Append(events, {0x00, 0x90, 60, 64});
  const std::string song = WriteFile("song.kar", MidiFile(events));
  const std::string notMidi = WriteFile("notes.txt", Bytes("RIFF this is not a MIDI file"));
  const std::string empty = WriteFile("empty.mid", MidiFile({0x00, 0x90, 60, 64}));

  const pid_t catalogue = StartCatalogue(2);
  ASSERT_GT(catalogue, 0);
  // A file that is not MIDI sends nothing; the two that follow arrive in order.
  EXPECT_EQ(Run({"/i", notMidi}).status, 0);
  const Outcome sent = Run({"/i", song});
  EXPECT_EQ(sent.status, 0);
  EXPECT_EQ(sent.out, "");  // the catalogue took the lines
  EXPECT_EQ(Run({"-i", empty}).status, 0);
  EXPECT_EQ(Wait(catalogue), 0);
  EXPECT_EQ(
      Read(LogPath()),
      "WM_COPYDATA window=File info kind=1 size=72 text=Words\\nTwinkle, Twinkle\\nTraditional\\n\n"
      "WM_COPYDATA window=File info kind=1 size=2 text=\n");
}

// Two catalogues, each with its "File info" window: the lines go to the one
// that asked and names its window, never to the other.
TEST_F(Program, SongInformationGoesToTheCatalogueThatAsked) {
  const std::string song = WriteFile("song.kar", MidiFile(Meta(0x03, "Mine")));
  const pid_t standIn = StartCatalogue(1);
  ASSERT_GT(standIn, 0);
  const host::HWND theirs = host::FindWindow("Dialog", "File info");
  std::vector<std::string> received;
  const host::HWND ours = host::CreateWindow(
      "Dialog", "File info",
      [&](host::HWND, std::uint32_t message, host::WPARAM, host::LPARAM lParam) -> host::LRESULT {
        if (message != host::WM_COPYDATA) return 0;
        const auto* data = reinterpret_cast<const host::COPYDATASTRUCT*>(lParam);
        received.push_back(host::Utf16ToUtf8(host::Utf16FromLeBytes(
            {static_cast<const std::uint8_t*>(data->lpData), data->cbData})));
        return 1;
      });
  ASSERT_NE(ours, 0u);
  // The one a search by class and title would not find is the one that asks.
  const host::HWND asking = std::max(ours, theirs);
  // Our window's messages are served on this thread while the player runs.
  const std::string out = root_ + "/out.txt", err = root_ + "/err.txt";
  // The asking window's handle is passed as a decimal third argument.
  const pid_t player = Start({kMelodeck, "/i", song, std::to_string(asking)}, out, err);
  ASSERT_GT(player, 0);
  // Our window's messages are served here while the player runs; waitpid with WNOHANG both checks
  // for the player's exit and reaps it.
  for (auto until = std::chrono::steady_clock::now() + 10s;
       ::waitpid(player, nullptr, WNOHANG) == 0 && std::chrono::steady_clock::now() < until;) {
    host::WaitForMessage(50);
    host::MSG msg;
    while (host::PeekMessage(msg)) host::DispatchMessage(msg);
  }
  // The player was reaped in the loop above, so it is taken out of children_ without a Wait.
  children_.erase(std::remove(children_.begin(), children_.end(), player), children_.end());
  EXPECT_EQ(Read(out), "") << Read(err);
  if (asking == ours) {
    EXPECT_EQ(received, std::vector<std::string>{"Mine\n"});
    ::kill(standIn, SIGKILL);
    Wait(standIn);
    EXPECT_EQ(Read(LogPath()), "");
  } else {
    EXPECT_TRUE(received.empty());
    EXPECT_EQ(Wait(standIn), 0);
    EXPECT_EQ(Read(LogPath()), "WM_COPYDATA window=File info kind=1 size=12 text=Mine\\n\n");
  }
  host::DestroyWindow(ours);

  // A window that is not a "File info" window is not sent the lines.
  const Outcome wrong = Run({"/i", song, std::to_string(asking)});
  EXPECT_EQ(wrong.status, 0);
  EXPECT_EQ(wrong.out, "Mine\n");
  EXPECT_NE(wrong.err.find("that asked is not there"), std::string::npos) << wrong.err;
}

TEST_F(Program, WithoutTheCatalogueTheLinesGoToStandardOutput) {
  // The byte E9 in the title comes out as the UTF-8 "é", so the title text is read as Latin-1.
  const std::string song = WriteFile("song.kar", MidiFile(Meta(0x03, "Caf\xe9 Song")));
  const Outcome outcome = Run({"/i", song});
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.out, "Caf\u00e9 Song\n");
  EXPECT_EQ(outcome.err, "findwindow: wfilename\n");
}

TEST_F(Program, DemoSongPrintsItsTitleLines) {
  const std::string demo = MELODECK_SOURCE_DIR "/resources/songs/twinkle.kar";
  // The demo song comes with the sources; without it the test is skipped, not failed.
  if (!fs::exists(demo)) GTEST_SKIP() << demo << " is not there";
  const Outcome outcome = Run({"/i", demo});
  EXPECT_EQ(outcome.status, 0);
  EXPECT_NE(outcome.out.find("Twinkle, Twinkle, Little Star\n"), std::string::npos) << outcome.out;
}

// Each refusal gives status 1, nothing on standard output, and exactly one error line that names
// the path and the reason.
TEST_F(Program, UnreadableOrShortFilesSayWhyWithStatusOne) {
  const std::string shortFile = WriteFile("short.kar", Bytes("MTh"));
  const std::string fifo = root_ + "/fifo.kar";
  // Opening a FIFO for reading would block until a writer appears; the test expects a refusal with
  // no such wait.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    std::string path;
    const char* why;
  };
  const Case cases[] = {
      {root_ + "/missing.kar", "No such file"},
      {shortFile, "not a MIDI file"},
      {root_, "is a folder"},
      {fifo, "not a regular file"},  // refused at once, never waited on
  };
  for (const Case& c : cases) {
    const Outcome outcome = Run({"/i", c.path});
    EXPECT_EQ(outcome.status, 1) << c.path;
    EXPECT_EQ(outcome.out, "") << c.path;
    EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1) << outcome.err;
    EXPECT_NE(outcome.err.find(c.path), std::string::npos) << outcome.err;
    EXPECT_NE(outcome.err.find(c.why), std::string::npos) << outcome.err;
  }
}

// Runs melodeck with standard output and error on a terminal of its own.
std::string RunOnTerminal(const std::vector<std::string>& arguments,
                          const std::vector<std::string>& environment) {
  // O_NOCTTY keeps the new pseudo-terminal from becoming this process's controlling terminal; if
  // no terminal can be had, the marker string returned makes the expectations that follow fail.
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return "(no terminal)";
  const std::string terminal = ::ptsname(master);
  std::vector<char*> argv;
  for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const auto& entry : environment) envp.push_back(const_cast<char*>(entry.c_str()));
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // The child's output opens the terminal's slave side and its error is a copy of that descriptor,
  // so both arrive, in order, on the master.
  posix_spawn_file_actions_addopen(&actions, 1, terminal.c_str(), O_WRONLY | O_NOCTTY, 0);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t child = -1;
  // On failure child stays -1, so nothing is waited for and only what is already on the master is
  // read.
  posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  if (child > 0) ::waitpid(child, &status, 0);
  std::string said;
  char buffer[4096];
  // Reads until 100 ms pass with nothing new, or read returns nothing or an error, which ends the
  // stream once the child has closed the terminal.
  for (;;) {
    pollfd p{master, POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) break;
    const ssize_t n = ::read(master, buffer, sizeof buffer);
    if (n <= 0) break;
    said.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(master);
  return said;
}

TEST_F(Program, OnATerminalControlCharactersAreShownEscapedAndAHintIsGiven) {
  // A title that would retitle and clear the terminal.
  const std::string song =
      WriteFile("evil.kar", MidiFile(Meta(0x03, "\x1b]0;owned\x07Song\x1b[2J\x8d")));
  // A \x8d byte in the title is read as Latin-1, becomes U+008D, and so reaches the terminal as
  // the two escaped bytes checked below.
  const std::string shown = RunOnTerminal({kMelodeck, "/i", song}, Environment());
  EXPECT_EQ(shown.find('\x1b'), std::string::npos) << shown;
  // U+008D, a C1 control, is the two bytes C2 8D in UTF-8: each shown.
  EXPECT_NE(shown.find("\\x1b]0;owned\\x07Song\\x1b[2J\\xc2\\x8d"), std::string::npos) << shown;

  // Piped, the catalogue's text is unchanged.
  const Outcome piped = Run({"/i", song});
  EXPECT_EQ(piped.out, "\x1b]0;owned\x07Song\x1b[2J\u008d\n");

  // The hint is given on a terminal only: a run without arguments, piped, prints nothing at all.
  const std::string hint = RunOnTerminal({kMelodeck}, Environment());
  EXPECT_NE(hint.find("melodeck: no song given"), std::string::npos) << hint;
}

TEST_F(Program, EveryLaunchRegistersAndTheOtherModesAnswerPlainly) {
  // A bare launch prints nothing and exits 0, but still writes the desktop entry and the karaoke
  // file association into the XDG folders set by Environment.
  const Outcome none = Run({});
  EXPECT_EQ(none.status, 0);
  EXPECT_EQ(none.out + none.err, "");
  EXPECT_TRUE(fs::exists(root_ + "/data/applications/melodeck.desktop"));
  EXPECT_NE(Read(root_ + "/config/mimeapps.list").find("audio/x-karaoke=melodeck.desktop;"),
            std::string::npos);

  const Outcome help = Run({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("Usage: melodeck"), std::string::npos);

  // Without a display (and, here, perhaps without a sound card): one line
  // that says what is missing, and a failure status.
  for (const std::vector<std::string>& arguments :
       std::vector<std::vector<std::string>>{{"/s"}, {root_ + "/song.kar"}}) {
    const Outcome outcome = Run(arguments);
    EXPECT_NE(outcome.status, 0) << arguments[0];
    EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1) << outcome.err;
  }
  EXPECT_NE(Run({"/s"}).err.find("melodeck: "), std::string::npos);

  // Play mode's options are checked before anything starts.
  for (const auto& [arguments, why] : std::vector<std::pair<std::vector<std::string>, std::string>>{
           {{"--trace"}, "--trace needs a file name"},
           {{"--fullscreen"}, "no song given"},
           {{"--volume", "9", "a.kar"}, "unknown option --volume"}}) {
    const Outcome outcome = Run(arguments);
    EXPECT_EQ(outcome.status, 2) << why;
    EXPECT_EQ(outcome.err, "melodeck: " + why + " (see melodeck --help)\n");
  }
}

}  // namespace
