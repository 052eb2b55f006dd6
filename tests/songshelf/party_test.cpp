// The party as a songshelf runs it: songs looked at before they are queued,
// --queue-add into the stored queue or handed to the queue's owner, and the
// owner's window refusing payloads that are not NAME NUL PATH NUL.

#include "songshelf/party.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "tests/support/smf_builder.h"
#include "tests/support/temporary_folder.h"

namespace songshelf {
namespace {

// The runtime folder is created with owner-only permissions (0700), and the fixture writes one
// one-second song and one text file that is not a song.
class PartyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_.Point("XDG_RUNTIME_DIR", "runtime");
    std::filesystem::create_directories(folder_.path() + "/runtime");
    std::filesystem::permissions(folder_.path() + "/runtime", std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace);
    smf::Track track;
    track.Meta(0, 0x03, "Frere Jacques").Tempo(0, 500000).Event(0, 0x90, 60, 90);
    track.Event(960, 0x80, 60, 0).End();
    const smf::Bytes bytes = smf::Smf({track});
    std::ofstream(Path("song.kar"), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    std::ofstream(Path("notes.txt")) << "not a song";
  }
  std::string Path(const std::string& name) const { return folder_.path() + "/" + name; }

  support::TemporaryFolder folder_{"party"};
};

TEST_F(PartyTest, ASongIsLookedAtBeforeItIsQueued) {
  const auto song = LookAtSong(Path("song.kar"));
  ASSERT_TRUE(song.ok()) << song.error();
  EXPECT_EQ(song->title, "Frere Jacques");
  // The note is held from tick 0 to 960 at 500000 µs per quarter, and LookAtSong is expected to
  // report that as 1000 ms.
  EXPECT_EQ(song->lengthMs, 1000u);
  // Opening a FIFO for reading with no writer blocks in a plain open, so this case would hang the
  // test if LookAtSong waited on the pipe.
  ASSERT_EQ(::mkfifo(Path("pipe.kar").c_str(), 0600), 0);
  const struct {
    std::string path;
    std::string why;
  } refused[] = {
      {Path("notes.txt"), "not a song file"},
      {Path("missing.kar"), "cannot open"},
      {Path("pipe.kar"), "cannot open"},  // never waited on
  };
  for (const auto& c : refused) {
    const auto looked = LookAtSong(c.path);
    ASSERT_FALSE(looked.ok()) << c.path;
    EXPECT_NE(looked.error().find(c.why), std::string::npos) << looked.error();
  }
}

TEST_F(PartyTest, QueueAddGoesToTheStoredQueueOrToItsOwner) {
  const std::string file = Path("state/queue");
  std::string error;
  // With no owner running, the song is written to the stored queue. Each listed line is id, TAB,
  // singer, TAB, path, newline.
  ASSERT_EQ(QueueAddCommand(file, "Ana", Path("song.kar"), error), 0) << error;
  std::string listed;
  ASSERT_EQ(QueueListCommand(file, listed, error), 0) << error;
  EXPECT_EQ(listed, "1\tAna\t" + Path("song.kar") + "\n");

  // With an owner, the song goes to it (and it saves).
  Party party(file);
  ASSERT_EQ(party.Open(), "");
  ASSERT_EQ(party.queue().size(), 1u);
  int changes = 0;
  // Once this Party has opened and owns the queue, QueueAddCommand hands the song to it instead of
  // the file. The name arrives trimmed to "Bo", the Listen callback fires once, and the listing
  // read from the file shows that the owner saved.
  party.Listen([&] { ++changes; });
  ASSERT_EQ(QueueAddCommand(file, " Bo ", Path("song.kar"), error), 0) << error;
  ASSERT_EQ(party.queue().size(), 2u);
  EXPECT_EQ(party.queue().Order()[1].singer, "Bo");
  EXPECT_EQ(changes, 1);
  listed.clear();
  ASSERT_EQ(QueueListCommand(file, listed, error), 0) << error;
  EXPECT_EQ(listed, "1\tAna\t" + Path("song.kar") + "\n2\tBo\t" + Path("song.kar") + "\n");

  // A second owner is refused while the first holds the queue.
  Party second(file);
  // A second Open returns a non-empty error while the first Party holds the queue.
  EXPECT_NE(second.Open(), "");
  EXPECT_FALSE(second.owner());

  // An empty singer name and a file that is not a song each make the command return 1, and the
  // owner's queue stays at 2.
  EXPECT_EQ(QueueAddCommand(file, "", Path("song.kar"), error), 1);
  EXPECT_EQ(QueueAddCommand(file, "Cy", Path("notes.txt"), error), 1);
  EXPECT_EQ(party.queue().size(), 2u);
}

TEST_F(PartyTest, TheOwnersWindowTakesOnlyNameNulPathNul) {
  Party party(Path("state/queue"));
  ASSERT_EQ(party.Open(), "");
  const host::HWND window = host::FindWindow(kQueueWindowClass, kQueueWindowTitle);
  ASSERT_NE(window, 0u);
  const std::string song = Path("song.kar");
  // The payload must be exactly NAME NUL PATH NUL, with both parts non-empty. A result of 1 means
  // the song was taken and 0 means it was refused.
  const struct {
    const char* what;
    std::string payload;
    host::LRESULT result;
  } cases[] = {
      {"name and path", std::string("Ana\0", 4) + song + std::string(1, '\0'), 1},
      {"no NUL at the end", std::string("Ana\0", 4) + song, 0},
      {"a third part", std::string("Ana\0", 4) + song + std::string("\0x\0", 3), 0},
      {"no path", std::string("Ana\0\0", 5), 0},
      {"no name", std::string(1, '\0') + song + std::string(1, '\0'), 0},
      {"empty", "", 0},
  };
  for (const auto& c : cases) {
    host::COPYDATASTRUCT copyData;
    copyData.dwData = kCopyDataQueueAdd;
    // cbData counts every byte of the payload, including its NULs; the length-given std::string
    // constructors keep the embedded NULs.
    copyData.cbData = static_cast<std::uint32_t>(c.payload.size());
    copyData.lpData = c.payload.data();
    EXPECT_EQ(
        host::SendMessage(window, host::WM_COPYDATA, 0, reinterpret_cast<host::LPARAM>(&copyData)),
        c.result)
        << c.what;
  }
  // Only the first, well-formed case queued a song.
  EXPECT_EQ(party.queue().size(), 1u);
}

}  // namespace
}  // namespace songshelf
