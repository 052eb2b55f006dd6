/*
 * Keeps the singer queue on disk as a line-based text file. It starts with a fixed header line,
 * then one tab-separated record per line whose first field names its kind; text fields are
 * backslash-escaped. ParseQueue skips records it does not understand, so only a wrong header
 * rejects a file. QueueStore loads the file, renaming an unreadable one aside, and saves it with
 * private permissions. QueueLock keeps processes apart with flock on a ".lock" file beside the
 * queue, and HistoryCsv exports played songs for spreadsheets.
 */
#include "songshelf/queue_store.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <span>
#include <thread>

#include "host/atomic_file.h"
#include "host/module.h"
#include "host/regular_file.h"

namespace songshelf {
namespace {

constexpr std::string_view kHeader = "melodeck queue 1";

// Only backslash, tab, newline and CR are escaped, the characters that would split fields or
// lines. For example, a tab between "a" and "b" becomes a, backslash, t, b.
std::string Escape(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out += c;
        break;
    }
  }
  return out;
}

// A trailing lone backslash or an unknown escape such as backslash-x gives nullopt, and that drops
// the whole record.
std::optional<std::string> Unescape(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      out += text[i];
      continue;
    }
    if (++i >= text.size()) return std::nullopt;
    switch (text[i]) {
      case '\\':
        out += '\\';
        break;
      case 't':
        out += '\t';
        break;
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      default:
        return std::nullopt;
    }
  }
  return out;
}

// There is always at least one field: "" gives one empty field, and "a" followed by a tab gives
// "a" and "". The fields are views into line and are valid only while its text lives.
std::vector<std::string_view> Fields(std::string_view line) {
  std::vector<std::string_view> fields;
  for (;;) {
    const auto tab = line.find('\t');
    fields.push_back(line.substr(0, tab));
    if (tab == std::string_view::npos) return fields;
    line.remove_prefix(tab + 1);
  }
}

// Plain decimal with an optional leading minus, at most 19 characters including the sign. A plus
// sign, spaces or an empty text give nullopt.
std::optional<std::int64_t> Number(std::string_view text) {
  if (text.empty() || text.size() > 19) return std::nullopt;
  bool negative = false;
  if (text.front() == '-') {
    negative = true;
    text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
  }
  std::int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return negative ? -value : value;
}

// id, length, added, singer, path, title
std::string EntryFields(const QueueEntry& entry) {
  return std::to_string(entry.id) + "\t" + std::to_string(entry.lengthMs) + "\t" +
         std::to_string(entry.addedAt) + "\t" + Escape(entry.singer) + "\t" + Escape(entry.path) +
         "\t" + Escape(entry.title);
}

std::optional<QueueEntry> ParseEntry(std::span<const std::string_view> fields) {
  if (fields.size() != 6) return std::nullopt;
  const auto id = Number(fields[0]);
  const auto length = Number(fields[1]);
  const auto added = Number(fields[2]);
  auto singer = Unescape(fields[3]);
  auto path = Unescape(fields[4]);
  auto title = Unescape(fields[5]);
  // The id must be positive and the length must fit in 32 bits. addedAt may be any number,
  // negative included.
  if (!id || *id <= 0 || !length || *length < 0 || *length > 0xFFFFFFFFll || !added || !singer ||
      !path || !title)
    return std::nullopt;
  QueueEntry entry;
  entry.id = static_cast<std::uint64_t>(*id);
  entry.lengthMs = static_cast<std::uint32_t>(*length);
  entry.addedAt = *added;
  entry.singer = std::move(*singer);
  entry.path = std::move(*path);
  entry.title = std::move(*title);
  return entry;
}

// A "now" or "history" record is its start time followed by the six entry fields, seven fields in
// all.
std::optional<HistoryEntry> ParseHistory(std::span<const std::string_view> fields) {
  if (fields.empty()) return std::nullopt;
  const auto started = Number(fields[0]);
  auto entry = ParseEntry(fields.subspan(1));
  if (!started || !entry) return std::nullopt;
  return HistoryEntry{std::move(*entry), *started};
}

// Fields always returns at least one element, so all[0] exists. A record whose values fail their
// checks leaves State's defaults alone, and unknown kinds are ignored. A later single-value line
// overrides an earlier one, while repeated singer, blocked, entry, pinned and history lines
// accumulate.
void ParseLine(std::string_view line, SingerQueue::State& state) {
  const std::vector<std::string_view> all = Fields(line);
  const std::string_view kind = all[0];
  const std::span<const std::string_view> fields = std::span(all).subspan(1);
  auto one = [&]() -> std::optional<std::int64_t> {
    return fields.size() == 1 ? Number(fields[0]) : std::nullopt;
  };
  if (kind == "rotation") {
    if (const auto value = one()) state.rotation = *value != 0;
  } else if (kind == "limit") {
    // The per-singer limit is accepted only from 1 to 999.
    if (const auto value = one(); value && *value > 0 && *value < 1000)
      state.perSingerLimit = static_cast<int>(*value);
  } else if (kind == "next-id") {
    if (const auto value = one(); value && *value > 0)
      state.nextId = static_cast<std::uint64_t>(*value);
  } else if (kind == "next-join") {
    if (const auto value = one(); value && *value > 0)
      state.nextJoin = static_cast<std::uint64_t>(*value);
  } else if (kind == "cursor") {
    if (const auto value = one(); value && *value >= 0)
      state.roundCursor = static_cast<std::uint64_t>(*value);
  } else if (kind == "singer" && fields.size() == 2) {
    const auto joined = Number(fields[0]);
    auto name = Unescape(fields[1]);
    if (joined && *joined > 0 && name)
      state.singers.push_back({std::move(*name), static_cast<std::uint64_t>(*joined)});
  } else if (kind == "blocked" && fields.size() == 1) {
    if (auto name = Unescape(fields[0])) state.blocked.push_back(std::move(*name));
  } else if (kind == "entry") {
    if (auto entry = ParseEntry(fields)) state.entries.push_back(std::move(*entry));
  } else if (kind == "pinned") {
    if (const auto value = one(); value && *value > 0)
      state.pinned.push_back(static_cast<std::uint64_t>(*value));
  } else if (kind == "now") {
    // A second "now" line replaces the first.
    if (auto line = ParseHistory(fields)) state.nowSinging = std::move(*line);
  } else if (kind == "history") {
    if (auto line = ParseHistory(fields)) state.history.push_back(std::move(*line));
  }
}

// With guardFormula, text starting with =, +, -, @, tab or CR gets a leading apostrophe so
// spreadsheets show it as text. Then a value containing a comma, a quote, CR or LF is wrapped in
// quotes with inner quotes doubled: Ann "X" becomes "Ann ""X""".
std::string CsvField(std::string_view text, bool guardFormula) {
  std::string value;
  if (guardFormula && !text.empty() &&
      (text[0] == '=' || text[0] == '+' || text[0] == '-' || text[0] == '@' || text[0] == '\t' ||
       text[0] == '\r'))
    value = "'";
  value += text;
  if (value.find_first_of(",\"\r\n") == std::string::npos) return value;
  std::string quoted = "\"";
  for (char c : value) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

// Writes year-month-day hour:minute:second in local time, or the raw seconds when localtime_r
// fails.
std::string LocalTime(std::int64_t seconds) {
  const std::time_t time = static_cast<std::time_t>(seconds);
  std::tm parts{};
  if (::localtime_r(&time, &parts) == nullptr) return std::to_string(seconds);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &parts);
  return text;
}

// "/a/b/queue" gives "/a/b". Both "queue" and "/queue" give an empty folder, so no folder is made
// for them.
std::string FolderOf(const std::string& file) {
  const auto slash = file.rfind('/');
  return slash == std::string::npos || slash == 0 ? std::string() : file.substr(0, slash);
}

}  // namespace

// Single values come first, then singers, blocked names, entries, pinned ids, the current song and
// the history. Parsing depends on order only among repeated kinds. The text ends with a newline.
std::string SerializeQueue(const SingerQueue::State& state) {
  std::string text(kHeader);
  text += "\nrotation\t" + std::to_string(state.rotation ? 1 : 0);
  text += "\nlimit\t" + std::to_string(state.perSingerLimit);
  text += "\nnext-id\t" + std::to_string(state.nextId);
  text += "\nnext-join\t" + std::to_string(state.nextJoin);
  text += "\ncursor\t" + std::to_string(state.roundCursor);
  for (const auto& singer : state.singers)
    text += "\nsinger\t" + std::to_string(singer.joined) + "\t" + Escape(singer.name);
  for (const auto& name : state.blocked) text += "\nblocked\t" + Escape(name);
  for (const auto& entry : state.entries) text += "\nentry\t" + EntryFields(entry);
  for (const auto id : state.pinned) text += "\npinned\t" + std::to_string(id);
  if (state.nowSinging)
    text += "\nnow\t" + std::to_string(state.nowSinging->startedAt) + "\t" +
            EntryFields(state.nowSinging->entry);
  for (const auto& line : state.history)
    text += "\nhistory\t" + std::to_string(line.startedAt) + "\t" + EntryFields(line.entry);
  return text + "\n";
}

host::Result<SingerQueue::State> ParseQueue(std::string_view text) {
  const auto firstEnd = text.find('\n');
  // substr(0, npos) compares the whole text when there is no newline, so a bare header parses as
  // an empty state.
  if (text.substr(0, firstEnd) != kHeader) return host::Error{"not a queue file"};
  SingerQueue::State state;
  std::string_view rest =
      firstEnd == std::string_view::npos ? std::string_view() : text.substr(firstEnd + 1);
  // A final newline leaves rest empty, so no trailing empty line is parsed. An empty line in the
  // middle has kind "" and is ignored.
  while (!rest.empty()) {
    const auto end = rest.find('\n');
    ParseLine(rest.substr(0, end), state);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  }
  return state;
}

std::string HistoryCsv(const std::vector<HistoryEntry>& history) {
  // CRLF line ends are used throughout, the header included.
  std::string csv = "started,singer,title,file,length_s\r\n";
  for (const HistoryEntry& line : history) {
    const QueueEntry& entry = line.entry;
    csv += CsvField(LocalTime(line.startedAt), false) + "," + CsvField(entry.singer, true) + "," +
           CsvField(entry.title, true) + "," + CsvField(entry.path, true) + "," +
           (entry.lengthMs != 0 ? std::to_string((entry.lengthMs + 500) / 1000) : std::string()) +
           "\r\n";
  }
  return csv;
}

QueueStore::QueueStore(std::string file) : file_(std::move(file)) {}

std::string QueueStore::DefaultFile() {
  // XDG_STATE_HOME is used only when it is an absolute path. Otherwise, with HOME at /home/u, the
  // result is /home/u/.local/state/melodeck/queue. No home gives an empty name, which means a
  // queue kept in memory only.
  const char* state = std::getenv("XDG_STATE_HOME");
  std::string folder;
  if (state != nullptr && state[0] == '/') {
    folder = state;
  } else {
    const std::string home = host::HomeFolder();
    if (home.empty()) return {};
    folder = home + "/.local/state";
  }
  return folder + "/melodeck/queue";
}

std::string QueueStore::Load(SingerQueue& queue) {
  // An empty state is restored first, so every failure path leaves an empty queue.
  queue.Restore({});
  if (file_.empty()) return {};
  // A missing file is not a problem; it simply means a fresh queue.
  if (::access(file_.c_str(), F_OK) != 0) return {};
  const host::FileBytes bytes = host::ReadRegularFile(file_, kMaxQueueFileBytes);
  std::string problem;
  if (!bytes.bytes) {
    problem = bytes.error;
  } else {
    host::Result<SingerQueue::State> state =
        ParseQueue({reinterpret_cast<const char*>(bytes.bytes->data()), bytes.bytes->size()});
    if (state) {
      queue.Restore(std::move(*state));
      return {};
    }
    problem = state.error();
  }
  // Kept aside, so that the next save does not destroy what may be mended.
  const std::string aside = file_ + ".damaged-" + std::to_string(std::time(nullptr));
  std::string text = "cannot read the queue " + file_ + ": " + problem;
  // When the rename fails, the message has no "kept as" part and the file stays under its own
  // name.
  if (std::rename(file_.c_str(), aside.c_str()) == 0) text += "; kept as " + aside;
  return text;
}

std::string QueueStore::Save(const SingerQueue& queue) {
  if (file_.empty()) return {};
  const std::string folder = FolderOf(file_);
  // The folder is made with mode 0700 and the queue written with 0600. queue.Save() supplies the
  // State that SerializeQueue turns into text.
  if (!folder.empty() && !host::MakeFolders(folder, 0700))
    return "cannot make the folder " + folder;
  if (!host::WriteFileAtomically(file_, SerializeQueue(queue.Save()), 0600))
    return "cannot write the queue " + file_;
  return {};
}

QueueLock::QueueLock(const std::string& queueFile, std::uint32_t waitMs) {
  // An empty file name means a queue in memory only; the lock counts as held, so that party is the
  // owner.
  if (queueFile.empty()) {
    held_ = true;
    return;
  }
  const std::string folder = FolderOf(queueFile);
  // A failure to make the folder is ignored here; the open below then fails and held_ stays false.
  if (!folder.empty()) host::MakeFolders(folder, 0700);
  const std::string file = queueFile + ".lock";
  // O_NOFOLLOW refuses a lock file that is a symbolic link. The lock file is never deleted; only
  // the flock on it matters.
  fd_ = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd_ < 0) return;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  for (;;) {
    // A non-blocking attempt is made every 20 ms until waitMs passes. There is always at least one
    // attempt, even when waitMs is 0.
    held_ = ::flock(fd_, LOCK_EX | LOCK_NB) == 0;
    if (held_ || std::chrono::steady_clock::now() >= deadline) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

QueueLock::~QueueLock() {
  // Closing the descriptor also releases the flock, which lets the next QueueLock on the same file
  // succeed.
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace songshelf
