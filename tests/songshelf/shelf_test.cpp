// The catalogue's side of the protocol, in one process: the shelf runs its
// event loop on this thread, a stand-in player (started by a fake process
// starter) posts 40016 and 40017 from a window of its own thread, as the
// player's frame thread does, and the titles are read from small songs with
// the player's song information scan.

#include "songshelf/shelf.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "host/code_page.h"
#include "host/copy_data_path.h"
#include "host/window.h"
#include "songshelf/host_pump.h"
#include "songshelf/poll_loop.h"
#include "tests/support/smf_builder.h"

namespace songshelf {
namespace {

namespace fs = std::filesystem;

// The title lines of each song of the fixture, by file name.
std::string TitlesOf(const std::string& path) {
  const std::string name = path.substr(path.rfind('/') + 1);
  if (name == "a.kar") return "Alpha\nGroup one\n";
  if (name == "b.kar") return "Bravo\nGroup one\n";
  if (name == "c.kar") return "Charlie\nGroup two\n";
  return "Delta\nGroup one\n";
}

// A karaoke file whose first track starts with a name and an "@T" title.
void WriteSong(const std::string& path, std::string_view name, std::string_view group) {
  smf::Track track;
  track.Meta(0, 0x03, name).Text(0, "@T" + std::string(group)).Event(0, 0x90, 60, 64).End(96);
  const smf::Bytes bytes = smf::Smf({track}, 96);
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

// Runs nothing: records the players the shelf starts, which end when the
// test says.
class FakeStarter : public ProcessStarter {
 public:
  explicit FakeStarter(EventLoop& loop) : loop_(loop) {}

  int Start(const std::string&, const std::vector<std::string>& argv, const StartOptions&,
            std::function<void(ExitStatus)> onExit, std::string&) override {
    plays.push_back(argv.back());
    argvs.push_back(argv);
    players.push_back(std::move(onExit));
    // The player's windows carry its pid: this process's, as the stand-in
    // player is a thread here.
    return ::getpid();
  }
  void Kill(int) override {}

  // Ends the last player started.
  void EndPlayer(ExitStatus status) {
    auto onExit = std::move(players.back());
    players.back() = nullptr;
    loop_.AddTimer(0, [onExit, status] { onExit(status); });
  }

  std::vector<std::string> plays;
  std::vector<std::vector<std::string>> argvs;
  std::vector<std::function<void(ExitStatus)>> players;

 private:
  EventLoop& loop_;
};

// The player's side: a window on a thread of its own that records the answers.
class StandInPlayer {
 public:
  StandInPlayer() {
    thread_ = std::thread([this] {
      const host::HWND window = host::CreateWindow(
          "Stand-in player", "Player",
          [this](host::HWND, std::uint32_t message, host::WPARAM, host::LPARAM lParam) {
            if (message == host::WM_USER) host::PostQuitMessage(0);
            if (message == host::WM_COPYDATA) {
              // Read as the player reads it.
              const auto* data = reinterpret_cast<const host::COPYDATASTRUCT*>(lParam);
              const auto answer = host::DecodeCatalogueAnswer(
                  data->dwData, {static_cast<const std::uint8_t*>(data->lpData), data->cbData});
              std::lock_guard lock(mutex_);
              if (!answer) {
                answers_.push_back("bad answer: " + answer.error());
              } else if (answer->kind == host::CatalogueAnswer::Kind::Song) {
                answers_.push_back(answer->path);
                if (!answer->singer.empty()) answers_.back() += " singer " + answer->singer;
                if (data->dwData == 1 &&
                    data->cbData != (host::Utf8ToUtf16(answer->path).size() + 1) * 2)
                  answers_.back() += " (size without the terminator)";
              } else {
                answers_.push_back("kind " + std::to_string(data->dwData));
              }
              kinds_.push_back(data->dwData);
            }
            return host::LRESULT{0};
          });
      {
        std::lock_guard lock(mutex_);
        window_ = window;
      }
      ready_.notify_all();
      host::MSG msg;
      while (host::GetMessage(msg)) host::DispatchMessage(msg);
      host::DestroyWindow(window);
    });
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [this] { return window_ != 0; });
  }
  ~StandInPlayer() {
    host::PostMessage(window_, host::WM_USER, 0, 0);  // its thread then quits
    thread_.join();
  }

  // Asks the catalogue as the player does and waits (running the shelf's loop)
  // for the answer.
  std::string Ask(PollLoop& loop, std::uint32_t command) {
    const std::size_t before = Count();
    const host::HWND shelf = host::FindWindow("SONGSHELF", "SHLF");
    if (shelf == 0) return "no SHLF window";
    // Posted from another thread, as the player's frame thread posts it.
    std::thread([&] {
      host::PostMessage(shelf, host::WM_COMMAND, command, static_cast<host::LPARAM>(window_));
    }).join();
    if (!loop.RunUntil([&] { return Count() > before; }, 5000)) return "no answer";
    std::lock_guard lock(mutex_);
    return answers_.back();
  }
  std::uint64_t LastKind() {
    std::lock_guard lock(mutex_);
    return kinds_.empty() ? ~std::uint64_t{0} : kinds_.back();
  }

 private:
  std::size_t Count() {
    std::lock_guard lock(mutex_);
    return answers_.size();
  }
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable ready_;
  host::HWND window_ = 0;
  std::vector<std::string> answers_;
  std::vector<std::uint64_t> kinds_;
};

class Recorder : public ShelfObserver {
 public:
  void HandedOver(const Song& song) override { handed.push_back(song.fileName); }
  void Progress(std::size_t done, std::size_t total) override {
    titlesDone = done;
    titlesTotal = total;
    ++progressCalls;
  }
  void ListChanged() override { ++listChanges; }
  void Finished(int status) override { finished = status; }
  void Message(const std::string& text) override { messages.push_back(text); }
  std::vector<std::string> handed;
  std::vector<std::string> messages;
  std::size_t titlesDone = 0, titlesTotal = 0;
  int progressCalls = 0;
  int listChanges = 0;
  std::optional<int> finished;
};

class ShelfTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/songshelf-shelf-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root_ = pattern;
    fs::create_directories(root_ + "/runtime");
    fs::permissions(root_ + "/runtime", fs::perms::owner_all, fs::perm_options::replace);
    ::setenv("XDG_RUNTIME_DIR", (root_ + "/runtime").c_str(), 1);
    fs::create_directories(root_ + "/songs");
    for (const char* name : {"a.kar", "b.kar", "c.kar", "d.kar"}) {
      const std::string titles = TitlesOf(name);
      const auto feed = titles.find('\n');
      WriteSong(Song(name), titles.substr(0, feed),
                titles.substr(feed + 1, titles.size() - feed - 2));
    }
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  std::unique_ptr<Shelf> MakeShelf(TitleCache& cache, bool readTitles = true,
                                   SingerQueue* queue = nullptr) {
    ShelfOptions options;
    options.queue = queue;
    options.player = "/fake/melodeck";
    options.readTitles = readTitles;
    options.rememberFolder = false;
    return std::make_unique<Shelf>(loop_, starter_, cache, options, recorder_);
  }
  std::string Song(const char* name) const { return root_ + "/songs/" + name; }

  std::string root_;
  PollLoop loop_;
  HostPump pump_{loop_};
  FakeStarter starter_{loop_};
  Recorder recorder_;
};

TEST_F(ShelfTest, TitlesArePairedWithTheirSongsAndKeptInTheCache) {
  TitleCache cache(root_ + "/cache/titles");
  {
    auto shelf = MakeShelf(cache);
    shelf->Open({root_ + "/songs"});
    ASSERT_TRUE(loop_.RunUntil(
        [&] { return recorder_.titlesTotal == 4 && recorder_.titlesDone == 4; }, 10000));
    for (std::size_t i = 0; i < shelf->list().size(); ++i)
      EXPECT_EQ(shelf->list().at(i).titles, TitlesOf(shelf->list().at(i).path));
    EXPECT_TRUE(starter_.plays.empty());  // read here, no player started for it
  }
  // Another run with the same files reads nothing; a changed file is read again.
  WriteSong(Song("c.kar"), "Charlie again", "Group three");
  TitleCache reloaded(root_ + "/cache/titles");
  EXPECT_EQ(reloaded.Load(), "");
  recorder_.titlesTotal = recorder_.titlesDone = 0;
  auto shelf = MakeShelf(reloaded);
  shelf->Open({root_ + "/songs"});
  ASSERT_TRUE(loop_.RunUntil([&] { return shelf->list().size() == 4 && recorder_.titlesDone == 1; },
                             10000));
  EXPECT_EQ(recorder_.titlesTotal, 1u);
  EXPECT_EQ(shelf->list().at(0).titles, "Alpha\nGroup one\n");
  EXPECT_EQ(shelf->list().at(2).titles, "Charlie again\nGroup three\n");
}

// Titles come in batches; with a filter typed, a batch that changes what is
// shown redraws the list once, and a song that cannot be read is said.
TEST_F(ShelfTest, ABatchOfTitlesRefiltersOnceAndUnreadableSongsAreSaid) {
  for (int i = 0; i < 600; ++i) {
    WriteSong(root_ + "/songs/many " + std::to_string(i) + ".kar", "Song " + std::to_string(i),
              i % 2 == 0 ? "Even" : "Odd");
  }
  std::ofstream(root_ + "/songs/short.kar") << "MT";
  TitleCache cache{std::string()};
  auto shelf = MakeShelf(cache);
  shelf->SetFilter("even");
  shelf->Open({root_ + "/songs"});
  ASSERT_TRUE(loop_.RunUntil(
      [&] { return recorder_.titlesTotal == 605 && recorder_.titlesDone == 605; }, 20000));
  EXPECT_EQ(shelf->list().shown().size(), 300u);
  // Batches, not one song at a time: one redraw for the list found and one
  // per batch at most after it (each batch reports its progress once).
  EXPECT_LT(recorder_.progressCalls, 100);
  EXPECT_LE(recorder_.listChanges, recorder_.progressCalls);
  ASSERT_EQ(recorder_.messages.size(), 1u);
  EXPECT_EQ(recorder_.messages[0], "No titles for " + root_ + "/songs/short.kar: not a MIDI file");
}

TEST_F(ShelfTest, AnswersNextAndPreviousFromTheListAsShown) {
  TitleCache cache{std::string()};
  auto shelf = MakeShelf(cache);
  shelf->Open({root_ + "/songs"});
  ASSERT_TRUE(loop_.RunUntil([&] { return recorder_.titlesDone == 4; }, 10000));
  StandInPlayer player;
  EXPECT_EQ(player.Ask(loop_, kCommandNext), "no SHLF window");  // only while a player runs

  ASSERT_TRUE(shelf->Play(0));
  EXPECT_EQ(starter_.plays, std::vector<std::string>{Song("a.kar")});
  EXPECT_EQ(player.Ask(loop_, kCommandPrevious), "kind 0");  // before the first song
  EXPECT_EQ(player.Ask(loop_, kCommandNext), Song("b.kar"));
  EXPECT_EQ(player.Ask(loop_, kCommandNext), Song("c.kar"));
  EXPECT_EQ(player.Ask(loop_, kCommandPrevious), Song("b.kar"));
  shelf->SetFilter("group one");  // c is no longer shown
  EXPECT_EQ(player.Ask(loop_, kCommandNext), Song("d.kar"));
  EXPECT_EQ(shelf->playing(), 3u);                       // the selection follows the song
  EXPECT_EQ(player.Ask(loop_, kCommandNext), "kind 0");  // after the last song
  EXPECT_EQ(recorder_.handed,
            (std::vector<std::string>{"a.kar", "b.kar", "c.kar", "b.kar", "d.kar"}));

  // The player ends because it was told to: nothing more starts, even with
  // Play all on.
  shelf->SetPlayAll(true);
  starter_.EndPlayer(ExitStatus{0, 0});
  ASSERT_TRUE(loop_.RunUntil([&] { return !shelf->playerRunning(); }, 5000));
  loop_.RunUntil([] { return false; }, 100);
  EXPECT_EQ(starter_.plays.size(), 1u);
  EXPECT_EQ(host::FindWindow("SONGSHELF", "SHLF"), 0u);
}

// A file name that is not UTF-8 (Latin-1 "Frère", as older collections
// have them) reaches the player byte for byte: as raw bytes (kind 2), while a
// UTF-8 name still goes as UTF-16 (kind 1) for older players.
TEST_F(ShelfTest, NextAndPreviousCarryFileNamesThatAreNotUtf8ByteForByte) {
  const std::string latin1 = root_ + "/latin/Fr\xE8re Jacques.kar";
  fs::create_directories(root_ + "/latin");
  std::ofstream(root_ + "/latin/a.kar") << "MThd";
  std::ofstream(latin1) << "MThd";
  std::ofstream(root_ + "/latin/z.kar") << "MThd";
  TitleCache cache{std::string()};
  auto shelf = MakeShelf(cache, false);
  shelf->Open({root_ + "/latin"});
  ASSERT_TRUE(loop_.RunUntil([&] { return shelf->list().size() == 3; }, 10000));
  StandInPlayer player;
  ASSERT_TRUE(shelf->Play(0));
  EXPECT_EQ(player.Ask(loop_, kCommandNext), latin1);
  EXPECT_EQ(player.LastKind(), host::kCopyDataSongBytes);
  EXPECT_EQ(player.Ask(loop_, kCommandNext), root_ + "/latin/z.kar");
  EXPECT_EQ(player.LastKind(), host::kCopyDataSongPath);
  EXPECT_EQ(player.Ask(loop_, kCommandPrevious), latin1);
}

TEST_F(ShelfTest, PlayAllGoesOnWhenTheSongEndsByItselfAndPassesOverFailures) {
  const struct {
    const char* name;
    std::vector<int> exits;  // the player's status for each song in turn
    std::size_t played;
    int finished;
  } cases[] = {
      {"every song plays", {0, 0, 0, 0}, 4, 0},
      {"a failing song is passed over", {0, 3, 0, 0}, 4, 1},
      {"three failures in a row stop it", {2, 2, 2}, 3, 1},
  };
  for (const auto& c : cases) {
    starter_.plays.clear();
    recorder_.finished.reset();
    TitleCache cache{std::string()};
    auto shelf = MakeShelf(cache, false);
    shelf->Open({root_ + "/songs"}, true);
    for (int status : c.exits) {
      ASSERT_TRUE(loop_.RunUntil([&] { return shelf->playerRunning(); }, 5000)) << c.name;
      const std::size_t started = starter_.plays.size();
      starter_.EndPlayer(ExitStatus{status, 0});
      ASSERT_TRUE(loop_.RunUntil(
          [&] { return starter_.plays.size() > started || recorder_.finished.has_value(); }, 5000))
          << c.name << " after " << started << " songs";
    }
    EXPECT_EQ(starter_.plays.size(), c.played) << c.name;
    EXPECT_EQ(starter_.plays.front(), Song("a.kar")) << c.name;
    EXPECT_EQ(recorder_.finished, c.finished) << c.name;
    EXPECT_EQ(shelf->playAll(), c.exits.size() != 3 || c.exits[0] == 0) << c.name;
  }
}

TEST_F(ShelfTest, TheQueuePlaysInFairTurnsWithItsSingers) {
  SingerQueue queue;
  ASSERT_TRUE(queue.Add("Ana", Song("a.kar"), "A", 0, 0).ok());
  ASSERT_TRUE(queue.Add("Ana", Song("c.kar"), "C", 0, 0).ok());
  ASSERT_TRUE(queue.Add("Bo", Song("b.kar"), "B", 0, 0).ok());
  TitleCache cache{std::string()};
  auto shelf = MakeShelf(cache, false, &queue);
  StandInPlayer player;
  ASSERT_TRUE(shelf->PlayQueue(true));
  ASSERT_EQ(starter_.argvs.size(), 1u);
  EXPECT_EQ(starter_.argvs[0],
            (std::vector<std::string>{"melodeck", "--queue", "--pause-notices", "--countdown", "15",
                                      "--singer", "Ana", "--", Song("a.kar")}));
  EXPECT_EQ(queue.nowSinging()->entry.path, Song("a.kar"));
  EXPECT_EQ(player.Ask(loop_, kCommandNext), Song("b.kar") + " singer Bo");
  EXPECT_EQ(player.LastKind(), host::kCopyDataSongWithSinger);
  EXPECT_EQ(player.Ask(loop_, kCommandPrevious), Song("a.kar") + " singer Ana");
  EXPECT_EQ(player.Ask(loop_, kCommandNext), Song("b.kar") + " singer Bo");
  EXPECT_EQ(player.Ask(loop_, kCommandNext), Song("c.kar") + " singer Ana");
  EXPECT_EQ(player.Ask(loop_, kCommandNext), "kind 0");
  starter_.EndPlayer(ExitStatus{0, 0});
  ASSERT_TRUE(loop_.RunUntil([&] { return recorder_.finished.has_value(); }, 5000));
  EXPECT_EQ(recorder_.finished, 0);
  EXPECT_FALSE(queue.nowSinging().has_value());
  std::vector<std::string> sung;
  for (const HistoryEntry& line : queue.history()) sung.push_back(line.entry.singer);
  EXPECT_EQ(sung, (std::vector<std::string>{"Ana", "Bo", "Ana", "Bo", "Ana"}));
}

// While the guests' page is on, the queue's player is given its address for
// the "next up" screen's QR code.
TEST_F(ShelfTest, TheQueuesPlayerIsGivenTheGuestsPageAddress) {
  SingerQueue queue;
  ASSERT_TRUE(queue.Add("Ana", Song("a.kar"), "A", 0, 0).ok());
  TitleCache cache{std::string()};
  auto shelf = MakeShelf(cache, false, &queue);
  shelf->SetGuestUrl("http://10.0.0.2:8765/t0k3n/");
  ASSERT_TRUE(shelf->PlayQueue(true));
  ASSERT_EQ(starter_.argvs.size(), 1u);
  EXPECT_EQ(starter_.argvs[0],
            (std::vector<std::string>{"melodeck", "--queue", "--pause-notices", "--countdown", "15",
                                      "--singer", "Ana", "--guest-url",
                                      "http://10.0.0.2:8765/t0k3n/", "--", Song("a.kar")}));
}

TEST_F(ShelfTest, AQueuedSongThatFailsIsPassedOverAndAnEndByTheSingerStopsTheQueue) {
  SingerQueue queue;
  for (const char* name : {"a.kar", "b.kar", "c.kar"})
    ASSERT_TRUE(queue.Add(name, Song(name), "", 0, 0).ok());
  TitleCache cache{std::string()};
  auto shelf = MakeShelf(cache, false, &queue);
  ASSERT_TRUE(shelf->PlayQueue(true));
  starter_.EndPlayer(ExitStatus{1, 0});  // a.kar cannot be played: b.kar next
  ASSERT_TRUE(loop_.RunUntil([&] { return starter_.plays.size() == 2; }, 5000));
  EXPECT_EQ(starter_.plays.back(), Song("b.kar"));
  starter_.EndPlayer(ExitStatus{0, 0});  // Escape during b.kar: the party is over
  ASSERT_TRUE(loop_.RunUntil([&] { return recorder_.finished.has_value(); }, 5000));
  EXPECT_EQ(recorder_.finished, 1);  // one song failed
  EXPECT_EQ(starter_.plays.size(), 2u);
  EXPECT_EQ(queue.size(), 1u);  // c.kar still waits
}

}  // namespace
}  // namespace songshelf
