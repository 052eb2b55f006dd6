// The party queue on disk: what is written is read back whole, a damaged file
// is set aside, the history exports as CSV, and a writer killed at any moment
// leaves a queue that reads back with every change it had finished.

#include "songshelf/queue_store.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "host/atomic_file.h"
#include "tests/support/temporary_folder.h"

namespace songshelf {
namespace {

namespace fs = std::filesystem;

TEST(QueueStore, WhatIsSavedComesBackWhole) {
  support::TemporaryFolder folder("queue-store");
  SingerQueue queue;
  // Names and paths with the characters the format escapes, and a file name
  // that is not UTF-8.
  ASSERT_TRUE(
      queue.Add("Ana", "/songs/tab\there.kar", "Title\\with\nlines", 185'000, 1700000000).ok());
  ASSERT_TRUE(queue.Add("Bo", "/songs/Fr\xE8re.kar", "", 0, 1700000001).ok());
  ASSERT_TRUE(queue.Add("Ana", "/songs/c.kar", "C", 1000, 1700000002).ok());
  ASSERT_TRUE(queue.Add("Cy", "/songs/d.kar", "D", 1000, 1700000003).ok());
  ASSERT_TRUE(queue.PlayNext(queue.Order()[3].id));
  ASSERT_TRUE(queue.TakeNext(1700000100).has_value());
  ASSERT_TRUE(queue.MoveTo(queue.Order()[2].id, 1));  // two entries kept on top
  queue.SetPerSingerLimit(5);
  queue.Block("Troll");
  queue.SetRotation(false);

  QueueStore store(folder.path() + "/state/melodeck/queue");
  EXPECT_EQ(store.Save(queue), "");
  SingerQueue loaded;
  EXPECT_EQ(store.Load(loaded), "");
  EXPECT_EQ(SerializeQueue(loaded.Save()), SerializeQueue(queue.Save()));
  ASSERT_EQ(loaded.Order().size(), queue.Order().size());
  for (std::size_t i = 0; i < queue.Order().size(); ++i) {
    EXPECT_EQ(loaded.Order()[i].id, queue.Order()[i].id);
    EXPECT_EQ(loaded.Order()[i].path, queue.Order()[i].path);
    EXPECT_EQ(loaded.Order()[i].title, queue.Order()[i].title);
  }
  EXPECT_FALSE(loaded.rotation());
  EXPECT_TRUE(loaded.IsBlocked("troll"));
  EXPECT_EQ(loaded.nowSinging()->entry.path, "/songs/c.kar");
  // Ids are never given twice, across a restart too.
  const auto id = loaded.Add("Dee", "/songs/e.kar", "", 0, 0);
  ASSERT_TRUE(id.ok());
  for (const HistoryEntry& line : loaded.history()) EXPECT_NE(line.entry.id, *id);
  for (const QueueEntry& entry : queue.Order()) EXPECT_NE(entry.id, *id);
  EXPECT_EQ(fs::status(store.file()).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
}

TEST(QueueStore, UnusableFilesLeaveAnEmptyQueueAndAreSetAside) {
  support::TemporaryFolder folder("queue-store");
  const std::string file = folder.path() + "/queue";
  SingerQueue queue;
  QueueStore store(file);
  EXPECT_EQ(store.Load(queue), "");  // none yet: an empty queue, nothing said
  EXPECT_TRUE(queue.empty());

  std::ofstream(file) << "something else entirely\n";
  const std::string said = store.Load(queue);
  EXPECT_NE(said.find("not a queue file"), std::string::npos) << said;
  EXPECT_NE(said.find("kept as " + file + ".damaged-"), std::string::npos) << said;
  EXPECT_FALSE(fs::exists(file));

  fs::create_directory(file);  // a folder where the file should be
  EXPECT_NE(store.Load(queue), "");

  // Damaged lines are skipped; the rest is kept.
  fs::remove_all(file);
  std::ofstream(file) << "melodeck queue 1\nentry\t1\tx\n"
                         "entry\t2\t0\t0\tAna\t/a.kar\tA\nentry\t3\t0\t0\tBo\t/b.kar\\q\tB\n"
                         "unknown line\n";
  EXPECT_EQ(store.Load(queue), "");
  ASSERT_EQ(queue.size(), 1u);
  EXPECT_EQ(queue.Order()[0].path, "/a.kar");
}

TEST(QueueStore, HistoryAsCsvQuotesAndDisarmsFormulas) {
  std::vector<HistoryEntry> history = {
      {{1, "Ana", "/s/a.kar", "Plain", 185'400, 0}, 0},
      {{2, "=HYPERLINK(\"x\")", "/s/b,c.kar", "Line\nbreak", 0, 0}, 0},
      {{3, "-Bo", "/s/d.kar", "@home", 999, 0}, 0},
  };
  const std::string csv = HistoryCsv(history);
  std::vector<std::string> lines;
  for (std::size_t at = 0, end; (end = csv.find("\r\n", at)) != std::string::npos; at = end + 2)
    lines.push_back(csv.substr(at, end - at));
  ASSERT_EQ(lines.size(), 4u) << csv;
  EXPECT_EQ(lines[0], "started,singer,title,file,length_s");
  EXPECT_EQ(lines[1].substr(19), ",Ana,Plain,/s/a.kar,185");
  EXPECT_EQ(lines[2].substr(19), ",\"'=HYPERLINK(\"\"x\"\")\",\"Line\nbreak\",\"/s/b,c.kar\",");
  EXPECT_EQ(lines[3].substr(19), ",'-Bo,'@home,/s/d.kar,1");
}

// A child adds songs and saves after each, telling the parent how many saves
// are done; the parent kills it with SIGKILL at a different moment each time
// and reads the file: it is always a queue file, with at least every entry
// whose save had finished.
TEST(QueueStore, AWriterKilledAtAnyMomentLosesNothingItHadSaved) {
  support::TemporaryFolder folder("queue-kill");
  const std::string file = folder.path() + "/queue";
  for (int round = 0; round < 8; ++round) {
    std::filesystem::remove(file);
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(pipeFds[0]);
      SingerQueue queue;
      QueueStore store(file);
      for (std::uint32_t i = 0;; ++i) {
        // Long titles make each write take a while, so kills land inside one.
        if (!queue.Add("Singer " + std::to_string(i % 7), "/songs/" + std::to_string(i) + ".kar",
                       std::string(2000, 't'), i, 0))
          ::_exit(4);
        if (!store.Save(queue).empty()) ::_exit(2);
        if (::write(pipeFds[1], &i, sizeof i) != sizeof i) ::_exit(3);
      }
    }
    ::close(pipeFds[1]);
    std::uint32_t saved = 0;
    std::uint32_t count = 0;
    const int wanted = 3 + round * 4;
    for (int reads = 0; reads < wanted; ++reads) {
      ASSERT_EQ(::read(pipeFds[0], &saved, sizeof saved), static_cast<ssize_t>(sizeof saved));
      count = saved + 1;
    }
    ::usleep(static_cast<useconds_t>(round * 700));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(pipeFds[0]);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer failed on its own: " << status;

    SingerQueue loaded;
    EXPECT_EQ(QueueStore(file).Load(loaded), "") << "round " << round;
    EXPECT_GE(loaded.size(), count) << "round " << round;
    // No entry is half there: each has its whole title.
    for (const QueueEntry& entry : loaded.Order()) EXPECT_EQ(entry.title.size(), 2000u);
  }
}

}  // namespace
}  // namespace songshelf
