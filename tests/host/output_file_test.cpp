// Files as a careless user or an attacker hands them over: special files as
// inputs, outputs that are inputs too, outputs that fail part way.

#include "host/output_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "host/regular_file.h"
#include "host/wave_out_file.h"

namespace host {
namespace {

namespace fs = std::filesystem;

// Reads the whole file as bytes; a missing file gives an empty string.
std::string Contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A view of the string's bytes with no copy, so the string must outlive the span.
std::span<const std::uint8_t> Bytes(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

class HostileFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // One folder per process and test name keeps tests apart; TearDown removes it with everything
    // left in it.
    dir_ = fs::temp_directory_path() /
           ("melodeck-hostile-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // The names in the folder, so that a temporary file left behind shows.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_)) {
      names.push_back(entry.path().filename().string());
    }
    // Sorted, since directory order is unspecified, so tests can compare with a fixed list.
    std::sort(names.begin(), names.end());
    return names;
  }

  std::string Write(const std::string& name, const std::string& text) {
    std::ofstream(dir_ / name, std::ios::binary) << text;
    return (dir_ / name).string();
  }

  fs::path dir_;
};

TEST_F(HostileFilesTest, AnOutputReplacesItsTargetOnlyWhenCommitted) {
  const std::string target = Write("out.wav", "old");
  ::chmod(target.c_str(), 0640);
  {
    OutputFile output(target, {});
    ASSERT_TRUE(output.ok()) << output.error();
    // A regular file is not streamed: the data goes elsewhere and replaces the target only on
    // Commit.
    EXPECT_FALSE(output.streamed());
    ASSERT_TRUE(output.Write(Bytes("half")));
    EXPECT_EQ(Contents(target), "old");  // nothing shows until the commit
  }
  // Dropped without a commit (a failed run): the old file, and nothing else.
  EXPECT_EQ(Contents(target), "old");
  // Only the target remains, so the dropped output removed whatever it had written.
  EXPECT_EQ(Names(), std::vector<std::string>{"out.wav"});

  // A relative link to the target: committing through it must replace out.wav itself, keep the
  // link, and keep the mode set above.
  fs::create_symlink("out.wav", dir_ / "link.wav");
  OutputFile output((dir_ / "link.wav").string(), {});
  ASSERT_TRUE(output.Write(Bytes("new")));
  ASSERT_TRUE(output.Commit()) << output.error();
  EXPECT_EQ(Contents(target), "new");
  EXPECT_TRUE(fs::is_symlink(dir_ / "link.wav"));  // the link stays, its target is replaced
  // 0640, set before the first output, is owner read and write plus group read; the new file
  // carries the same bits.
  EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_EQ(Names(), (std::vector<std::string>{"link.wav", "out.wav"}));
}

TEST_F(HostileFilesTest, OutputsThatCannotOrMustNotBeWrittenAreRefusedAtOnce) {
  const std::string song = Write("song.mid", "MThd");
  fs::create_hard_link(song, dir_ / "other-name.mid");
  fs::create_symlink("song.mid", dir_ / "link.mid");
  const std::string fifo = (dir_ / "fifo").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // The song is kept by identity, not by path, so a hard link, a symbolic link and a path with
  // "./" in it are refused like the song itself.
  const auto identity = IdentityOf(song);
  ASSERT_TRUE(identity);
  OutputFile::Options keepSong;
  keepSong.keep = {*identity};

  struct Case {
    std::string path;
    std::string error;
  };
  const Case cases[] = {
      {song, "it is one of the input files"},
      {(dir_ / "other-name.mid").string(), "it is one of the input files"},
      {(dir_ / "link.mid").string(), "it is one of the input files"},
      {(dir_ / "./song.mid").string(), "it is one of the input files"},
      {fifo, "no program reads from it"},
      {dir_.string(), "is a folder"},
      {(dir_ / "missing" / "out.wav").string(), "No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const auto began = std::chrono::steady_clock::now();
    OutputFile output(c.path, keepSong);
    // Each refusal must come within two seconds, so opening the fifo must not wait for a reader.
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(2));
    EXPECT_FALSE(output.ok());
    EXPECT_EQ(output.error(), c.error);
  }
  EXPECT_EQ(Contents(song), "MThd");
  // Nothing was truncated or created: the song is unchanged and the folder holds only what the
  // test made.
  EXPECT_EQ(Names(), (std::vector<std::string>{"fifo", "link.mid", "other-name.mid", "song.mid"}));
}

TEST_F(HostileFilesTest, AStreamThatFailsSaysSo) {
  // /dev/full is not a regular file, so the output streams to it in place, and writing there fails
  // with the system's "No space left on device" text.
  OutputFile full("/dev/full", {});
  ASSERT_TRUE(full.ok()) << full.error();
  EXPECT_TRUE(full.streamed());
  // && stops at the first failure, so either Write or Commit may be the one to report it.
  const bool written = full.Write(Bytes("sound")) && full.Commit();
  EXPECT_FALSE(written);
  EXPECT_EQ(full.error(), "No space left on device");
}

// The header of a WAV file: its RIFF size and its data size.
std::pair<std::uint32_t, std::uint32_t> Sizes(const std::string& bytes) {
  // Reads a little-endian 32-bit value at byte i; in the 44-byte header, offset 4 holds the RIFF
  // size and 40 the data size.
  auto at = [&](std::size_t i) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i]) |
                                      static_cast<unsigned char>(bytes[i + 1]) << 8 |
                                      static_cast<unsigned char>(bytes[i + 2]) << 16 |
                                      static_cast<unsigned char>(bytes[i + 3]) << 24);
  };
  return {at(4), at(40)};
}

// Writes `buffers` buffers of 1000 bytes through a file device on `fd`.
bool WriteWave(int fd, int buffers, std::uint64_t maxDataBytes, std::string* failure) {
  FileWaveOutOptions options;
  options.fd = fd;
  options.maxDataBytes = maxDataBytes;
  // The device reports its failure text through this callback, which stores it in the caller's
  // string.
  options.onFailure = [failure](const std::string& why) { *failure = why; };
  auto device = CreateFileWaveOut(options);
  const WaveFormat format;  // 22050 Hz mono 16-bit
  std::atomic<int> played{0};
  // Counts each buffer the device hands back, through the context pointer given to Open; a nonzero
  // Open result is a failure.
  auto done = [](void* context, WaveBuffer*) { ++*static_cast<std::atomic<int>*>(context); };
  if (device->Open(format, done, &played) != 0) return false;
  std::vector<std::uint8_t> data(1000, 0x11);
  std::vector<WaveBuffer> headers(static_cast<std::size_t>(buffers));
  for (WaveBuffer& header : headers) {
    header.data = data.data();
    header.length = static_cast<std::uint32_t>(data.size());
    device->Prepare(&header);
    device->Write(&header);
  }
  // Waits until every buffer is back or ten seconds pass, then Reset and Close; the result is
  // whether the device recorded no failure.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (played.load() < buffers && std::chrono::steady_clock::now() < deadline) {
    ::usleep(1000);
  }
  device->Reset();
  device->Close();
  return !device->Failed();
}

TEST_F(HostileFilesTest, AWaveHeaderNeverClaimsMoreThanTheFileHolds) {
  // A file: the sizes of what was written, also when the data stopped at
  // the limit (the 4 GiB of a WAV file, here 2500 bytes).
  const std::string path = (dir_ / "limited.wav").string();
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  std::string failure;
  // Four buffers of 1000 bytes against a limit of 2500: two whole buffers fit, and the data stops
  // at 2000 bytes instead of being cut at 2500.
  EXPECT_FALSE(WriteWave(fd, 4, 2500, &failure));
  ::close(fd);
  EXPECT_EQ(failure, "a WAV file holds at most 2500 bytes of sound");
  const std::string wav = Contents(path);
  ASSERT_EQ(wav.size(), 44u + 2000);
  // The RIFF size is the file size less 8, 44 + 2000 - 8 = 2036, and the data size is 2000.
  EXPECT_EQ(Sizes(wav), std::make_pair(36u + 2000, 2000u));

  // A pipe cannot go back to the header: it says "length unknown" from the
  // start, as streamed WAV files do.
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  failure.clear();
  // The limit of a full WAV file, so all three buffers, 3000 bytes, fit and no failure is
  // expected.
  EXPECT_TRUE(WriteWave(ends[1], 3, kMaxWavDataBytes, &failure)) << failure;
  ::close(ends[1]);
  std::string streamed;
  char chunk[4096];
  // Reads until end of file, which comes once the write end has been closed above.
  for (ssize_t n; (n = ::read(ends[0], chunk, sizeof chunk)) > 0;) streamed.append(chunk, n);
  ::close(ends[0]);
  ASSERT_EQ(streamed.size(), 44u + 3000);
  // Both sizes are all ones, since a pipe cannot be rewound to write the real sizes at the end.
  EXPECT_EQ(Sizes(streamed), std::make_pair(0xFFFFFFFFu, 0xFFFFFFFFu));
}

TEST_F(HostileFilesTest, InputsAreRegularFilesLookedAtBeforeTheyAreRead) {
  const std::string fifo = (dir_ / "fifo").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // 1 GiB that takes no room: refused on its first bytes or its size alone.
  const std::string huge = (dir_ / "huge.gif").string();
  { std::ofstream(huge) << "GIF89a"; }
  // A sparse 1 GiB file that still starts with "GIF89a", so only its size can refuse it.
  fs::resize_file(huge, std::uint64_t{1} << 30);
  const std::string small = Write("small.gif", "GIF89a and the rest");
  // The check receives the leading bytes of the file and returns an error text, or an empty one to
  // accept.
  auto gif = [](std::span<const std::uint8_t> head) -> std::string {
    return head.size() >= 3 && head[0] == 'G' && head[1] == 'I' && head[2] == 'F'
               ? ""
               : "not a GIF picture";
  };
  const std::string notGif = Write("text.gif", "hello");

  struct Case {
    std::string path;
    std::string error;  // "" when read
  };
  const Case cases[] = {
      {fifo, "not a regular file"},
      {dir_.string(), "is a folder"},
      {(dir_ / "missing").string(), "No such file or directory"},
      {huge, "larger than 16 MiB"},
      {notGif, "not a GIF picture"},
      {small, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const auto began = std::chrono::steady_clock::now();
    // The limit is 16 MiB; the two-second bound shows that neither the huge file nor the fifo is
    // read or waited on before being refused.
    FileBytes read = ReadRegularFile(c.path, std::uint64_t{16} << 20, 6, gif);
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(2));
    EXPECT_EQ(read.error, c.error);
    EXPECT_EQ(read.bytes.has_value(), c.error.empty());
  }
  // The limit is inclusive: small holds 19 bytes, so 19 passes and 18 fails with the limit named
  // in bytes.
  EXPECT_EQ(ReadRegularFile(small, 19).bytes->size(), 19u);
  EXPECT_EQ(ReadRegularFile(small, 18).error, "larger than 18 bytes");
}

}  // namespace
}  // namespace host
