// The play-mode application on the headless display, with a scripted karaoke
// screen (it logs what the application asks of it and ends its song when
// told) and a scripted catalogue (a "SONGSHELF" / "SHLF" window on its own
// thread that logs the requests and answers them as told).
#include "app/player_application.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "app/entry_point.h"
#include "app/play_mode.h"
#include "host/code_page.h"
#include "host/display_headless.h"
#include "host/display_service.h"
#include "host/event.h"
#include "host/window.h"
#include "karaoke/scripted_player.h"
#include "platform/settings_store.h"
#include "tests/platform/platform_fixture.h"

namespace app {
namespace {

using namespace std::chrono_literals;

// Thread-safe log of what happened, with waiting for a line.
class EventLog {
 public:
  void Add(const std::string& line) {
    {
      std::lock_guard lock(mutex_);
      lines_.push_back(line);
    }
    changed_.notify_all();
  }
  std::vector<std::string> Lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  void Clear() {
    std::lock_guard lock(mutex_);
    lines_.clear();
  }
  bool WaitFor(const std::function<bool(const std::string&)>& match,
               std::chrono::milliseconds timeout = 10s) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout,
                             [&] { return std::any_of(lines_.begin(), lines_.end(), match); });
  }
  bool WaitFor(const std::string& line, std::chrono::milliseconds timeout = 10s) {
    return WaitFor([&](const std::string& l) { return l == line; }, timeout);
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> lines_;
};

karaoke::ScriptedPlayer& Player() {
  static karaoke::ScriptedPlayer player;
  return player;
}

// A karaoke screen whose song operations only log and follow a script:
// LoadTimeline fails for the paths in refuse; each song lasts framesPerSong
// frames and then ends with the request in requestAtEnd (0 end, 1 next, -1
// previous), the next song's request taken from the front of the queue.
class ScriptedScreen : public karaoke::KaraokeScreen {
 public:
  explicit ScriptedScreen(EventLog& log) : KaraokeScreen(Player()), log_(log) {}

  std::vector<std::string> refuse;
  int framesPerSong = 3;
  std::deque<std::int32_t> requestAtEnd;
  PlayerApplication* application = nullptr;  // to note its state in the log

  std::int32_t LoadTimeline(const std::string& configPath, const std::string& songPath,
                            std::unique_ptr<song::LyricTimeline>) override {
    songRequest = 0;
    stopRequested = 0;
    frames_ = 0;
    log_.Add("load " + configPath + " " + songPath);
    return std::find(refuse.begin(), refuse.end(), songPath) != refuse.end() ? 1 : 0;
  }
  std::int32_t UnloadSong() override {
    log_.Add("unload");
    return 0;
  }
  std::int32_t DrawFrame(graphics::Surface& target, std::uint32_t) override {
    if (stopRequested == 1) {
      log_.Add("song left " + std::to_string(songRequest));
      return 1;
    }
    target.FillRect(nullptr, 0x00FF0000);
    if (++frames_ < framesPerSong) return 0;
    std::int32_t request = 0;
    if (!requestAtEnd.empty()) {
      request = requestAtEnd.front();
      requestAtEnd.pop_front();
    }
    songRequest = request;
    log_.Add("song over " + std::to_string(request));
    return 1;
  }
  std::int32_t OnKeyDown(std::int32_t key, const framework::KeyList&) override {
    log_.Add("key " + std::to_string(key) + " in mode " +
             std::to_string(application->DisplayMode()));
    return 0;
  }
  std::int32_t OnStylusDown(std::int32_t x, std::int32_t y) override {
    log_.Add("tap " + std::to_string(x) + " " + std::to_string(y) + " after " +
             std::to_string(application->WaitTenths()) + " tenths of waiting");
    return 0;
  }

 private:
  EventLog& log_;
  int frames_ = 0;
};

// The companion catalogue: a "SONGSHELF" / "SHLF" window on its own thread
// that logs each request and hands it to the test's answer function, on that
// thread.
class ScriptedCatalogue {
 public:
  using AnswerFunction = std::function<void(host::HWND player)>;

  ScriptedCatalogue(EventLog& log, AnswerFunction answer) : log_(log), answer_(std::move(answer)) {
    thread_ = std::thread([this] { Serve(); });
    ready_.Wait();
  }
  ~ScriptedCatalogue() {
    stop_ = true;
    wake_.Set();
    thread_.join();
  }

  std::atomic<host::HWND> player{0};  // the player's main window, once known

 private:
  void Serve() {
    const host::HWND window = host::CreateWindow(
        "SONGSHELF", "SHLF",
        [this](host::HWND, std::uint32_t message, host::WPARAM wParam, host::LPARAM lParam) {
          if (message == host::WM_COMMAND) {
            const auto sender = static_cast<host::HWND>(lParam);
            log_.Add(
                "catalogue " + std::to_string(wParam) + " from " +
                (sender != 0 && sender == player ? "the player's window" : std::to_string(sender)));
            if (answer_) answer_(sender);
          }
          return host::LRESULT{0};
        });
    ready_.Set();
    while (!stop_) {
      host::WaitForMessage(50, &wake_);
      host::MSG message;
      while (host::PeekMessage(message)) host::DispatchMessage(message);
    }
    host::DestroyWindow(window);
  }

  EventLog& log_;
  AnswerFunction answer_;
  std::thread thread_;
  host::Event ready_{host::Event::Mode::ManualReset};
  host::Event wake_{host::Event::Mode::AutoReset};
  std::atomic<bool> stop_{false};
};

// Sends the player a copy-data message as the catalogue does.
void SendAnswer(host::HWND player, std::uint64_t kind, const std::vector<std::uint8_t>& payload) {
  host::COPYDATASTRUCT copyData;
  copyData.dwData = kind;
  copyData.cbData = static_cast<std::uint32_t>(payload.size());
  copyData.lpData = payload.empty() ? nullptr : payload.data();
  EXPECT_TRUE(host::SendMessageTimeout(player, host::WM_COPYDATA, 0,
                                       reinterpret_cast<host::LPARAM>(&copyData))
                  .has_value());
}

class PlayerApplicationTest : public TemporaryXdg {
 protected:
  void SetUp() override {
    TemporaryXdg::SetUp();
    std::filesystem::create_directories(root_ + "/runtime");
    if (const char* old = std::getenv("XDG_RUNTIME_DIR")) savedRuntime_ = old;
    ::setenv("XDG_RUNTIME_DIR", (root_ + "/runtime").c_str(), 1);
    host::SetDisplayServiceFactory([this] {
      auto display = std::make_unique<host::HeadlessDisplay>(64);
      display_ = display.get();
      return display;
    });
    currentSongPath = "/home/u/My Documents/a.kar";
    synthConfigPath = "/opt/melodeck/share/melodeck/patches/timidity.cfg";
    displayModeSetting = 1;
  }
  void TearDown() override {
    host::SetDisplayServiceFactory({});
    if (savedRuntime_.empty()) {
      ::unsetenv("XDG_RUNTIME_DIR");
    } else {
      ::setenv("XDG_RUNTIME_DIR", savedRuntime_.c_str(), 1);
    }
    TemporaryXdg::TearDown();
  }

  // The application with a scripted screen, a hundred frames a second.
  // Each one starts a fresh log.
  std::unique_ptr<PlayerApplication> MakeApplication() {
    log_.Clear();
    framework::AppConfig config = PlayModeConfig({});
    config.framesPerSecond = 100;
    auto screen = std::make_unique<ScriptedScreen>(log_);
    screen_ = screen.get();
    auto application = std::make_unique<PlayerApplication>(
        config, std::move(screen), [this](const std::string& path, const std::atomic<bool>& cancel) {
          return ReadScripted(path, cancel);
        });
    screen_->application = application.get();
    return application;
  }

  // The song reader of the tests: any path gives a song without lyrics, at
  // once; with holdReads, the read lasts until it is cancelled.
  LoadedSong ReadScripted(const std::string& path, const std::atomic<bool>& cancel) {
    log_.Add("read " + path);
    if (holdReads_) {
      while (!cancel) std::this_thread::sleep_for(1ms);
      log_.Add("read cancelled");
      return {nullptr, "cancelled"};
    }
    static constexpr std::uint8_t kHeaderOnly[] = {'M', 'T', 'h', 'd', 0, 0, 0, 6,
                                                   0,   0,   0,   0,   0, 96};
    return {std::make_unique<song::LyricTimeline>(std::span(kHeaderOnly), "version"), {}};
  }

  // Runs the application on this thread while `during` runs on another; the
  // application must end by itself within 20 s.
  std::int32_t Run(PlayerApplication& application, const std::function<void()>& during = {}) {
    std::atomic<bool> returned{false};
    std::thread driver([&] {
      if (during) during();
      for (auto until = std::chrono::steady_clock::now() + 20s;
           !returned && std::chrono::steady_clock::now() < until;) {
        std::this_thread::sleep_for(5ms);
      }
      if (!returned) {
        ADD_FAILURE() << "the application did not end";
        application.RequestQuit();
      }
    });
    const std::int32_t result = application.Run();
    returned = true;
    driver.join();
    return result;
  }

  // What the loading screen looks like: the splash centred on black and the
  // banners, drawn with a screen's own DrawBanner.
  // Whether one of the frames presented lately shows the loading screen with
  // these banners.
  bool LoadingScreenPresented(const std::vector<std::u16string>& banners) {
    graphics::Surface expected;
    EXPECT_EQ(expected.Create(1, 240, 320), 0);
    karaoke::KaraokeScreen fonts(Player());
    fonts.CreateResources(expected, host::kModuleInstance);
    graphics::Surface splash;
    EXPECT_EQ(splash.LoadGifResource(121), 0);
    expected.FillRect(nullptr, 0);
    expected.Blit(0, 40, splash, nullptr, graphics::BLIT_COLORKEY);
    std::int32_t y = 10;
    for (const std::u16string& banner : banners) {
      fonts.DrawBanner(expected, y, banner, 0x003C5AAA);
      y += 20;
    }
    return Presented(expected);
  }

  // Whether one of the frames presented lately shows exactly that picture.
  bool Presented(const graphics::Surface& picture) const {
    for (const host::HeadlessDisplay::Frame& frame : display_->KeptFrames()) {
      if (frame.size.width != picture.Width() || frame.size.height != picture.Height()) continue;
      bool same = true;
      for (std::int32_t y = 0; y < picture.Height() && same; ++y) {
        for (std::int32_t x = 0; x < picture.Width() && same; ++x) {
          same = frame.At(x, y) == picture.GetPixel(x, y);
        }
      }
      if (same) return true;
    }
    return false;
  }

  std::vector<std::string> Lines() const { return log_.Lines(); }
  // The log's lines that begin with prefix.
  std::vector<std::string> LinesStarting(const std::string& prefix) const {
    std::vector<std::string> found;
    for (const std::string& line : log_.Lines()) {
      if (line.rfind(prefix, 0) == 0) found.push_back(line);
    }
    return found;
  }

  EventLog log_;
  std::atomic<bool> holdReads_{false};
  ScriptedScreen* screen_ = nullptr;
  host::HeadlessDisplay* display_ = nullptr;
  std::string savedRuntime_;
};

TEST_F(PlayerApplicationTest, TheBannerNamesTheFileAndTheSongPlaysToItsEnd) {
  struct Case {
    std::string path;
    std::u16string banner;
  };
  const Case cases[] = {
      {"/home/u/My Documents/a.kar", u"- /a.kar"},
      {"b.kar", u"- b.kar"},
  };
  for (const Case& c : cases) {
    currentSongPath = c.path;
    auto application = MakeApplication();
    // The banner frame stays on the screen while the song loads.
    EXPECT_EQ(Run(*application), 0) << c.path;
    EXPECT_TRUE(LoadingScreenPresented({u"Please wait: Loading File", c.banner})) << c.path;
    EXPECT_EQ(application->PlayStatus(), 0);
    EXPECT_EQ(LinesStarting("load "),
              std::vector<std::string>{"load " + synthConfigPath + " " + c.path});
    EXPECT_EQ(Lines().back(), "unload") << c.path;
    EXPECT_EQ(LinesStarting("song over").size(), 1u);
  }
}

TEST_F(PlayerApplicationTest, ASongThatCannotBeLoadedEndsTheRunWithStatusOne) {
  auto application = MakeApplication();
  screen_->refuse = {currentSongPath};
  EXPECT_EQ(Run(*application), 0);
  EXPECT_EQ(application->PlayStatus(), 1);
  EXPECT_TRUE(LinesStarting("song over").empty()) << "a frame was drawn for a song not loaded";
}

// A long load (a song near the size limit) is no reason to keep the singer
// waiting: Escape and a quit (the window's close and SIGTERM end the run
// through it; the real window's close is in play_check.py) end the run while
// the song is still being read, and the song never starts.
TEST_F(PlayerApplicationTest, QuittingDuringALoadEndsTheRunAndTheSongNeverStarts) {
  const std::function<void(PlayerApplication&)> quits[] = {
      [](PlayerApplication& a) {
        host::PostMessage(a.MainWindow(), host::WM_KEYDOWN, framework::VK_ESCAPE, 0);
      },
      [](PlayerApplication& a) { a.RequestQuit(); },
  };
  holdReads_ = true;
  for (std::size_t i = 0; i < std::size(quits); ++i) {
    auto application = MakeApplication();
    EXPECT_EQ(Run(*application,
                  [&] {
                    ASSERT_TRUE(log_.WaitFor("read " + currentSongPath));
                    quits[i](*application);
                  }),
              0)
        << i;
    EXPECT_EQ(application->PlayStatus(), 0) << i;
    application.reset();  // waits for the reader, which is told to stop
    EXPECT_EQ(LinesStarting("read cancelled").size(), 1u) << i;
    EXPECT_TRUE(LinesStarting("load ").empty()) << "the song started after quitting: " << i;
  }
}

TEST_F(PlayerApplicationTest, NextAndPreviousAskTheCatalogueFromThePlayersWindow) {
  struct Case {
    std::int32_t request;
    std::string command;
  };
  for (const Case& c : {Case{1, "40016"}, Case{-1, "40017"}}) {
    // Kind 0, after a few waiting frames: there is no song to play, and the
    // run ends.
    PlayerApplication* waiting = nullptr;
    ScriptedCatalogue catalogue(log_, [&waiting](host::HWND player) {
      while (waiting->WaitTenths() < 3) std::this_thread::sleep_for(1ms);
      SendAnswer(player, 0, {});
    });
    auto application = MakeApplication();
    waiting = application.get();
    screen_->requestAtEnd = {c.request};
    std::thread watch([&] {
      while (application->MainWindow() == 0) std::this_thread::sleep_for(1ms);
      catalogue.player = application->MainWindow();
    });
    EXPECT_EQ(Run(*application), 0);
    watch.join();
    EXPECT_EQ(LinesStarting("catalogue " + c.command),
              std::vector<std::string>{"catalogue " + c.command + " from the player's window"});
    EXPECT_TRUE(LoadingScreenPresented({u"Please wait: Searching File"}));
    EXPECT_EQ(LinesStarting("load ").size(), 1u);
    EXPECT_EQ(application->PlayStatus(), 0);
    // The song was unloaded before the catalogue was asked.
    const auto lines = Lines();
    const auto asked = std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
      return l.rfind("catalogue", 0) == 0;
    });
    EXPECT_NE(std::find(lines.begin(), asked, "unload"), asked);
  }
}

TEST_F(PlayerApplicationTest, WithoutTheCatalogueAskingForTheNextSongEndsTheRun) {
  auto application = MakeApplication();
  screen_->requestAtEnd = {1};
  EXPECT_EQ(Run(*application), 0);
  EXPECT_EQ(Lines().back(), "unload");
  EXPECT_EQ(application->PlayStatus(), 0);
}

TEST_F(PlayerApplicationTest, KindOneBringsTheNextSongAndOtherKindsAreNoAnswer) {
  PlayerApplication* application = nullptr;
  ScriptedCatalogue catalogue(log_, [&](host::HWND player) {
    // Another kind first; the player must still be waiting some frames
    // after taking it. Then the path, without its terminator.
    SendAnswer(player, 7, {1, 2, 3});
    const std::int32_t waited = application->WaitTenths();
    while (application->WaitTenths() < waited + 3) std::this_thread::sleep_for(1ms);
    log_.Add("still waiting");
    SendAnswer(player, kCopyDataSongPath, host::Utf16ToLeBytes(u"/music/b.kar", false));
  });
  auto owned = MakeApplication();
  application = owned.get();
  screen_->requestAtEnd = {1, 0};
  EXPECT_EQ(Run(*application), 0);
  EXPECT_EQ(LinesStarting("load "),
            (std::vector<std::string>{"load " + synthConfigPath + " /home/u/My Documents/a.kar",
                                      "load " + synthConfigPath + " /music/b.kar"}));
  const auto lines = Lines();
  EXPECT_LT(std::find(lines.begin(), lines.end(), "still waiting"),
            std::find(lines.begin(), lines.end(), "load " + synthConfigPath + " /music/b.kar"));
  EXPECT_TRUE(LoadingScreenPresented({u"Please wait: Loading File", u"- /b.kar"}));
  EXPECT_EQ(currentSongPath, "/music/b.kar");
  EXPECT_EQ(application->PlayStatus(), 0);
}

TEST_F(PlayerApplicationTest, AnAnswerWithoutAUsablePathEndsTheRunWithStatusOne) {
  ScriptedCatalogue catalogue(log_, [](host::HWND player) {
    SendAnswer(player, kCopyDataSongPath, {0, 0, 'x', 0});
  });
  auto application = MakeApplication();
  screen_->requestAtEnd = {1};
  EXPECT_EQ(Run(*application), 0);
  EXPECT_EQ(LinesStarting("load ").size(), 1u);
  EXPECT_EQ(application->PlayStatus(), 1);
}

TEST_F(PlayerApplicationTest, ATapEndsTheWaitOnlyAfterFiveSeconds) {
  PlayerApplication* application = nullptr;
  // The catalogue never answers. One tap at once, one after five seconds
  // (50 frames at ten a second).
  ScriptedCatalogue catalogue(log_, [&](host::HWND player) {
    host::PostMessage(player, host::WM_LBUTTONDOWN, 0, (20 << 16) | 10);
    ASSERT_TRUE(log_.WaitFor([](const std::string& l) { return l.rfind("tap 10 20", 0) == 0; }));
    while (application->WaitTenths() <= 50) std::this_thread::sleep_for(1ms);
    host::PostMessage(player, host::WM_LBUTTONDOWN, 0, (40 << 16) | 30);
  });
  auto owned = MakeApplication();
  application = owned.get();
  screen_->requestAtEnd = {1};
  EXPECT_EQ(Run(*application), 0);
  const auto taps = LinesStarting("tap ");
  ASSERT_EQ(taps.size(), 2u);
  // The first tap went to the screen only: the waiting went on past it.
  EXPECT_LE(std::stoi(taps[0].substr(std::string("tap 10 20 after ").size())), 50) << taps[0];
  EXPECT_GT(std::stoi(taps[1].substr(std::string("tap 30 40 after ").size())), 50) << taps[1];
  EXPECT_GT(application->WaitTenths(), 50);
}

TEST_F(PlayerApplicationTest, BCyclesTheDisplayModeAfterTheScreenSawItAndTheModeIsStored) {
  struct Case {
    std::int32_t stored;
    std::int32_t next;
  };
  for (const Case& c : {Case{1, 2}, Case{2, 3}, Case{3, 1}, Case{7, 7}}) {
    displayModeSetting = c.stored;
    {
      auto application = MakeApplication();
      screen_->framesPerSong = 1000000;
      EXPECT_EQ(application->DisplayMode(), c.stored);
      EXPECT_EQ(Run(*application,
                    [&] {
                      while (application->MainWindow() == 0) std::this_thread::sleep_for(1ms);
                      host::PostMessage(application->MainWindow(), host::WM_KEYDOWN,
                                        framework::VK_B, 0);
                      EXPECT_TRUE(log_.WaitFor("key " + std::to_string(framework::VK_B) +
                                               " in mode " + std::to_string(c.stored)));
                      application->RequestQuit();
                    }),
                0);
      EXPECT_EQ(application->DisplayMode(), c.next) << c.stored;
      EXPECT_EQ(displayModeSetting, c.next);
    }
    std::string mode, config;
    EXPECT_EQ(platform::ReadSetting("DisplayMode", mode, "Melodeck"), 0);
    EXPECT_EQ(mode, std::to_string(c.next));
    EXPECT_EQ(platform::ReadSetting("ConfigFile", config, "Melodeck"), 0);
    EXPECT_EQ(config, synthConfigPath);
  }
}

// The cases of the catalogue's answer itself are in tests/host/copy_data_path_test.cpp.

// A file name that is not UTF-8 comes as raw bytes (kind 2) and is opened as
// exactly those bytes.
TEST_F(PlayerApplicationTest, APathAsRawBytesIsLoadedByteForByte) {
  const std::string latin1 = "/music/Fr\xE8re Jacques.kar";
  ScriptedCatalogue catalogue(log_, [&](host::HWND player) {
    const host::CopyDataAnswer answer = host::EncodeCatalogueAnswer(latin1);
    ASSERT_EQ(answer.kind, host::kCopyDataSongBytes);
    SendAnswer(player, answer.kind, answer.payload);
  });
  auto application = MakeApplication();
  screen_->requestAtEnd = {1, 0};
  EXPECT_EQ(Run(*application), 0);
  EXPECT_EQ(LinesStarting("load ").back(), "load " + synthConfigPath + " " + latin1);
  EXPECT_EQ(currentSongPath, latin1);
}

// The party queue: a song over by itself asks for the next; a song with its
// singer is announced for the countdown (in milliseconds of the clock, not
// frames) before it loads; kind 0 then ends the run.
TEST_F(PlayerApplicationTest, TheQueueAnnouncesTheNextSingerForTheCountdown) {
  std::atomic<int> asked{0};
  std::atomic<std::chrono::steady_clock::rep> answered{0};
  ScriptedCatalogue catalogue(log_, [&](host::HWND player) {
    if (asked++ == 0) {
      const auto answer = host::EncodeCatalogueAnswer("/music/b.kar", "Ana");
      answered = std::chrono::steady_clock::now().time_since_epoch().count();
      SendAnswer(player, answer.kind, answer.payload);
    } else {
      SendAnswer(player, kCopyDataNoSong, {});
    }
  });
  auto application = MakeApplication();
  application->SetParty({true, 400, ""});
  screen_->requestAtEnd = {0, 0};  // both songs end by themselves
  std::chrono::milliseconds announced{};
  bool shown = false;
  EXPECT_EQ(Run(*application,
                [&] {
                  ASSERT_TRUE(log_.WaitFor(
                      [](const std::string& l) { return l.rfind("catalogue 40016 ", 0) == 0; }));
                  for (auto until = std::chrono::steady_clock::now() + 5s;
                       !application->NextUp().active() && std::chrono::steady_clock::now() < until;)
                    std::this_thread::sleep_for(1ms);
                  shown = application->NextUp().active();
                  ASSERT_TRUE(log_.WaitFor("load " + synthConfigPath + " /music/b.kar"));
                  announced = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now().time_since_epoch() -
                      std::chrono::steady_clock::duration(answered.load()));
                }),
            0);
  EXPECT_TRUE(shown);
  EXPECT_EQ(application->NextUp().singer(), "Ana");
  EXPECT_EQ(application->NextUp().title(), "b.kar");  // no title lines: the file's name
  EXPECT_GE(announced.count(), 400);
  EXPECT_LT(announced.count(), 3000);
  EXPECT_EQ(LinesStarting("catalogue ").size(), 2u);
  EXPECT_EQ(application->PlayStatus(), 0);
}

TEST_F(PlayerApplicationTest, OnTheNextUpScreenSpaceStartsAtOnceAndEscapeEnds) {
  for (const std::int32_t key : {framework::VK_SPACE, framework::VK_ESCAPE}) {
    ScriptedCatalogue catalogue(log_, [&](host::HWND player) {
      const auto answer = host::EncodeCatalogueAnswer("/music/b.kar", "Bo");
      SendAnswer(player, answer.kind, answer.payload);
    });
    auto application = MakeApplication();
    application->SetParty({true, 60000, ""});
    screen_->requestAtEnd = {0};
    EXPECT_EQ(Run(*application,
                  [&] {
                    while (!application->NextUp().active()) std::this_thread::sleep_for(1ms);
                    host::PostMessage(application->MainWindow(), host::WM_KEYDOWN,
                                      static_cast<host::WPARAM>(key), 0);
                    if (key == framework::VK_SPACE) {
                      ASSERT_TRUE(log_.WaitFor("load " + synthConfigPath + " /music/b.kar"));
                      application->RequestQuit();
                    }
                  }),
              0);
    EXPECT_EQ(LinesStarting("load ").size(), key == framework::VK_SPACE ? 2u : 1u) << key;
    EXPECT_TRUE(LinesStarting("key ").empty()) << "the keys are the next-up screen's";
  }
}

// The catalogue's commands (the desktop's media controls) reach the song as
// the singer's keys and buttons would.
TEST_F(PlayerApplicationTest, TheCataloguesCommandsReachTheSong) {
  ScriptedCatalogue catalogue(log_,
                              [](host::HWND player) { SendAnswer(player, kCopyDataNoSong, {}); });
  auto application = MakeApplication();
  screen_->framesPerSong = 1000000;
  EXPECT_EQ(
      Run(*application,
          [&] {
            ASSERT_TRUE(log_.WaitFor("load " + synthConfigPath + " /home/u/My Documents/a.kar"));
            host::PostMessage(application->MainWindow(), host::WM_COMMAND, host::kPlayerTogglePause,
                              0);
            ASSERT_TRUE(log_.WaitFor("key 32 in mode 1"));
            host::PostMessage(application->MainWindow(), host::WM_COMMAND, host::kPlayerNextSong,
                              0);
          }),
      0);
  EXPECT_FALSE(LinesStarting("song left 1").empty());
  EXPECT_FALSE(LinesStarting("catalogue 40016 ").empty());
}

// A catalogue may take any WM_COMMAND for a request: the song's pauses are told
// only to one that asked (songshelf starts the player with --pause-notices).
TEST_F(PlayerApplicationTest, PausesAreToldToTheCatalogueOnlyWhenItAskedForThat) {
  for (const bool asked : {false, true}) {
    ScriptedCatalogue catalogue(log_, {});
    auto application = MakeApplication();
    application->SetParty({false, 0, "", asked});
    screen_->framesPerSong = 1000000;
    EXPECT_EQ(
        Run(*application,
            [&] {
              ASSERT_TRUE(log_.WaitFor("load " + synthConfigPath + " /home/u/My Documents/a.kar"));
              screen_->panelShown = 1;
              if (asked) {
                EXPECT_TRUE(log_.WaitFor(
                    [](const std::string& l) { return l.rfind("catalogue 40030 ", 0) == 0; }));
              }
              std::this_thread::sleep_for(300ms);  // some thirty frames
              screen_->panelShown = 0;
              if (asked) {
                EXPECT_TRUE(log_.WaitFor(
                    [](const std::string& l) { return l.rfind("catalogue 40031 ", 0) == 0; }));
              }
              std::this_thread::sleep_for(300ms);
              application->RequestQuit();
            }),
        0);
    EXPECT_EQ(LinesStarting("catalogue ").size(), asked ? 2u : 0u) << asked;
  }
}

TEST(PlayMode, ConfigurationAndExitStatus) {
  displayModeSetting = 3;
  const framework::AppConfig config = PlayModeConfig({});
  EXPECT_EQ(config.title, "Melodeck");
  EXPECT_TRUE(config.followDisplayRate);
  EXPECT_EQ(config.framesPerSecond, 1000u);
  PlayOptions capped;
  capped.fps = 30;
  EXPECT_EQ(PlayModeConfig(capped).framesPerSecond, 30u);
  EXPECT_EQ(config.iconId, 101u);
  EXPECT_EQ(config.displayMode, 3);
  EXPECT_EQ(config.displayFlags & framework::DisplayFlagFullScreen, 0u);
  EXPECT_EQ(config.wantDoubleClicks, 0);
  EXPECT_EQ(config.runWhenInactive, 0);
  PlayOptions fullScreen;
  fullScreen.fullScreen = true;
  EXPECT_NE(PlayModeConfig(fullScreen).displayFlags & framework::DisplayFlagFullScreen, 0u);

  EXPECT_EQ(PlayExitStatus(0, 0), 0);
  EXPECT_EQ(PlayExitStatus(0, 1), 1);
  EXPECT_EQ(PlayExitStatus(static_cast<std::int32_t>(0x80004005u), 0), 5);
  EXPECT_EQ(PlayExitStatus(static_cast<std::int32_t>(0xC8660100u), 0), 1);  // low byte 0
}

}  // namespace
}  // namespace app
