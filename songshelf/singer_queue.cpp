/*
 * Holds the party queue: singers with joining numbers, queued entries, a list of entries pinned by
 * hand, the history, and the song now singing. The playing order is the pinned entries first, then
 * the rest, either as added or, with rotation, one song per singer per round, starting after the
 * singer served last (roundCursor_). TakeNext and TakePrevious move songs between the queue and
 * the history. Every change goes through Changed, which bumps revision_ and calls onChanged. Names
 * are cleaned by CleanSingerName and compared by folding, so two spellings that fold the same are
 * one singer.
 */
#include "songshelf/singer_queue.h"

#include <algorithm>
#include <map>
#include <set>

#include "host/copy_data_path.h"
#include "songshelf/text_fold.h"

namespace songshelf {
namespace {

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

// Counts every byte that is not a continuation byte (10xxxxxx): "é" (C3 A9) counts as 1. It is
// meant for text already checked as UTF-8.
std::size_t CountCharacters(std::string_view utf8) {
  return static_cast<std::size_t>(std::count_if(utf8.begin(), utf8.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

// Catches C0 controls and DEL byte by byte; in valid UTF-8 a C2 lead followed by 80..9F is
// U+0080..U+009F.
bool HasControlCharacter(std::string_view utf8) {
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    if (c < 0x20 || c == 0x7F) return true;
    // C1 controls, U+0080..U+009F: C2 80..C2 9F.
    if (c == 0xC2 && i + 1 < utf8.size() && static_cast<unsigned char>(utf8[i + 1]) <= 0x9F)
      return true;
  }
  return false;
}

// The exact comparison comes first so that equal names skip the folding.
bool SameName(std::string_view a, std::string_view b) {
  return a == b || FoldForSearch(a) == FoldForSearch(b);
}

}  // namespace

// Runs of spaces and tabs become one space, and leading and trailing ones go: blank is set only
// after some text, and the pending space is written only before a following character. "  Ann \t
// Lee  " gives "Ann Lee". The length is limited both in characters and in bytes.
host::Result<std::string> CleanSingerName(std::string_view name) {
  std::string clean;
  bool blank = false;
  for (char c : name) {
    if (IsBlank(c)) {
      blank = !clean.empty();
      continue;
    }
    if (blank) clean += ' ';
    blank = false;
    clean += c;
  }
  if (clean.empty()) return host::Error{"a singer's name cannot be empty"};
  if (!host::IsValidUtf8(clean)) return host::Error{"a singer's name must be UTF-8 text"};
  if (HasControlCharacter(clean))
    return host::Error{"a singer's name cannot hold control characters"};
  if (CountCharacters(clean) > kMaxSingerCharacters || clean.size() > kMaxSingerNameBytes)
    return host::Error{"a singer's name has at most " + std::to_string(kMaxSingerCharacters) +
                       " characters"};
  return clean;
}

host::Result<std::uint64_t> SingerQueue::Add(std::string_view singer, std::string path,
                                             std::string title, std::uint32_t lengthMs,
                                             std::int64_t now, Requester requester) {
  host::Result<std::string> name = CleanSingerName(singer);
  if (!name) return host::Error{name.error()};
  if (entries_.size() >= kMaxEntries)
    return host::Error{"the queue is full (" + std::to_string(kMaxEntries) + " songs)"};
  Singer* known = FindSinger(*name);
  // Only guests meet the block list and the per-singer limit; the host can add past both, though
  // not past kMaxEntries.
  if (requester == Requester::Guest) {
    if (IsBlocked(*name)) return host::Error{"this name cannot add songs"};
    if (known != nullptr && WaitingFor(*known) >= perSingerLimit_)
      return host::Error{known->name + " already has " + std::to_string(perSingerLimit_) +
                         (perSingerLimit_ == 1 ? " song" : " songs") + " waiting"};
  }
  // An unknown name joins with the next joining number. A known one keeps its stored spelling, so
  // "ann" added for "Ann" is queued as "Ann".
  if (known == nullptr) {
    singers_.push_back(Singer{*name, nextJoin_++});
    known = &singers_.back();
  }
  QueueEntry entry;
  entry.id = nextId_++;
  entry.singer = known->name;
  entry.path = std::move(path);
  entry.title = std::move(title);
  entry.lengthMs = lengthMs;
  entry.addedAt = now;
  entries_.push_back(std::move(entry));
  Changed();
  return entries_.back().id;
}

bool SingerQueue::Remove(std::uint64_t id) {
  const auto it = std::find_if(entries_.begin(), entries_.end(),
                               [id](const QueueEntry& e) { return e.id == id; });
  if (it == entries_.end()) return false;
  entries_.erase(it);
  // A pinned id is dropped with its entry, so the pinned list names only queued entries.
  std::erase(pinned_, id);
  Changed();
  return true;
}

// Works on the order as shown. After the move, every entry up to the new position is pinned, so
// that prefix holds its place whatever rotation does. With A,B,C,D, moving D to 1 gives A,D,B,C
// with A and D pinned. A position past the end puts the entry last.
bool SingerQueue::MoveTo(std::uint64_t id, std::size_t position) {
  std::vector<const QueueEntry*> order = OrderPointers();
  const auto it =
      std::find_if(order.begin(), order.end(), [id](const QueueEntry* e) { return e->id == id; });
  if (it == order.end()) return false;
  const QueueEntry* moved = *it;
  order.erase(it);
  position = std::min(position, order.size());
  order.insert(order.begin() + static_cast<std::ptrdiff_t>(position), moved);
  pinned_.clear();
  for (std::size_t i = 0; i <= position; ++i) pinned_.push_back(order[i]->id);
  Changed();
  return true;
}

host::Result<bool> SingerQueue::RenameSinger(std::string_view from, std::string_view to) {
  host::Result<std::string> name = CleanSingerName(to);
  if (!name) return host::Error{name.error()};
  Singer* singer = FindSinger(from);
  if (singer == nullptr) return host::Error{"no singer is named " + std::string(from)};
  const Singer* other = FindSinger(*name);
  // Renaming to another spelling of the same singer is allowed, because the match found is the
  // singer itself.
  if (other != nullptr && other != singer)
    return host::Error{"there is already a singer named " + other->name};
  const std::string old = singer->name;
  singer->name = *name;
  // Entries hold the exact stored name, so they are rewritten; history lines keep the old name.
  for (QueueEntry& entry : entries_)
    if (entry.singer == old) entry.singer = *name;
  Changed();
  return true;
}

bool SingerQueue::RemoveSinger(std::string_view name) {
  const Singer* singer = FindSinger(name);
  if (singer == nullptr) return false;
  const std::string exact = singer->name;
  // The pinned ids are gathered before the entries are erased, because they are found through
  // those entries.
  for (const QueueEntry& entry : entries_)
    if (entry.singer == exact) std::erase(pinned_, entry.id);
  std::erase_if(entries_, [&](const QueueEntry& e) { return e.singer == exact; });
  std::erase_if(singers_, [&](const Singer& s) { return s.name == exact; });
  Changed();
  return true;
}

void SingerQueue::SetRotation(bool on) {
  if (rotation_ == on) return;
  rotation_ = on;
  Changed();
}

void SingerQueue::SetPerSingerLimit(int limit) {
  // The limit is at least 1, so a guest who is known can always have one song waiting.
  limit = std::max(limit, 1);
  if (perSingerLimit_ == limit) return;
  perSingerLimit_ = limit;
  Changed();
}

void SingerQueue::Block(std::string_view name) {
  host::Result<std::string> clean = CleanSingerName(name);
  // Names that fail cleaning, or that are already blocked in any folded spelling, are ignored.
  if (!clean || IsBlocked(*clean)) return;
  blocked_.push_back(*clean);
  Changed();
}

void SingerQueue::Unblock(std::string_view name) {
  const auto before = blocked_.size();
  // Compares the raw argument by folding, so any spelling that folds the same unblocks the name.
  std::erase_if(blocked_, [&](const std::string& b) { return SameName(b, name); });
  if (blocked_.size() != before) Changed();
}

bool SingerQueue::IsBlocked(std::string_view name) const {
  return std::any_of(blocked_.begin(), blocked_.end(),
                     [&](const std::string& b) { return SameName(b, name); });
}

std::vector<QueueEntry> SingerQueue::Order() const {
  std::vector<QueueEntry> order;
  for (const QueueEntry* entry : OrderPointers()) order.push_back(*entry);
  return order;
}

const QueueEntry* SingerQueue::Find(std::uint64_t id) const {
  const auto it = std::find_if(entries_.begin(), entries_.end(),
                               [id](const QueueEntry& e) { return e.id == id; });
  return it == entries_.end() ? nullptr : &*it;
}

// Takes the head of the order. A song that is not pinned moves roundCursor_ to its singer's
// joining number, so the rotation goes on after that singer.
std::optional<QueueEntry> SingerQueue::TakeNext(std::int64_t now) {
  const std::vector<const QueueEntry*> order = OrderPointers();
  if (order.empty()) return std::nullopt;
  QueueEntry taken = *order.front();
  const bool wasPinned = std::find(pinned_.begin(), pinned_.end(), taken.id) != pinned_.end();
  // A song moved up by hand is the host's choice: it does not use its
  // singer's turn of the round.
  if (!wasPinned) {
    if (const Singer* singer = SingerOf(taken)) roundCursor_ = singer->joined;
  }
  std::erase(pinned_, taken.id);
  std::erase_if(entries_, [&](const QueueEntry& e) { return e.id == taken.id; });
  nowSinging_ = HistoryEntry{taken, now};
  history_.push_back(*nowSinging_);
  // The oldest history lines go first once there are more than kMaxHistory.
  if (history_.size() > kMaxHistory)
    history_.erase(history_.begin(),
                   history_.begin() + static_cast<std::ptrdiff_t>(history_.size() - kMaxHistory));
  Changed();
  return taken;
}

std::optional<QueueEntry> SingerQueue::TakePrevious(std::int64_t now) {
  // The history's last line is the song now singing, when there is one.
  const std::size_t back = nowSinging_ ? 2 : 1;
  if (history_.size() < back) return std::nullopt;
  const QueueEntry previous = history_[history_.size() - back].entry;
  if (nowSinging_) {
    QueueEntry current = nowSinging_->entry;
    // The singer may have been removed meanwhile; they join again with a new joining number.
    if (SingerOf(current) == nullptr) singers_.push_back(Singer{current.singer, nextJoin_++});
    // A fresh id keeps ids unique when an entry with that id is already queued.
    if (Find(current.id) != nullptr) current.id = nextId_++;
    pinned_.insert(pinned_.begin(), current.id);
    entries_.push_back(std::move(current));
  }
  nowSinging_ = HistoryEntry{previous, now};
  history_.push_back(*nowSinging_);
  Changed();
  return previous;
}

void SingerQueue::ClearNowSinging() {
  if (!nowSinging_) return;
  nowSinging_.reset();
  Changed();
}

std::vector<std::string> SingerQueue::SingerNames() const {
  std::vector<std::string> names;
  for (const Singer& singer : singers_) names.push_back(singer.name);
  // After the present singers come singers from the history, newest first, skipping any whose name
  // folds like one already listed.
  for (auto it = history_.rbegin(); it != history_.rend(); ++it) {
    const std::string& name = it->entry.singer;
    if (std::none_of(names.begin(), names.end(),
                     [&](const std::string& n) { return SameName(n, name); }))
      names.push_back(name);
  }
  return names;
}

std::vector<std::int64_t> SingerQueue::EstimatedStarts(std::int64_t now, std::int64_t nowEndsAt,
                                                       std::int64_t gapSeconds) const {
  std::vector<std::int64_t> starts;
  // Times are in seconds. With now 100, nowEndsAt 160, gap 15, and entries of 180000 ms and 0 ms,
  // the starts are 175 and 370.
  std::int64_t t = nowSinging_ ? std::max(now, nowEndsAt) + gapSeconds : now;
  for (const QueueEntry* entry : OrderPointers()) {
    starts.push_back(t);
    const std::int64_t length =
        entry->lengthMs != 0 ? (entry->lengthMs + 999) / 1000 : kAssumedSongSeconds;
    t += length + gapSeconds;
  }
  return starts;
}

SingerQueue::Singer* SingerQueue::FindSinger(std::string_view name) {
  // Finds the first singer whose name matches by folding.
  for (Singer& singer : singers_)
    if (SameName(singer.name, name)) return &singer;
  return nullptr;
}

const SingerQueue::Singer* SingerQueue::FindSinger(std::string_view name) const {
  return const_cast<SingerQueue*>(this)->FindSinger(name);
}

const SingerQueue::Singer* SingerQueue::SingerOf(const QueueEntry& entry) const {
  // Unlike FindSinger, this needs the exact name, which entries keep in the stored spelling.
  for (const Singer& singer : singers_)
    if (singer.name == entry.singer) return &singer;
  return nullptr;
}

int SingerQueue::WaitingFor(const Singer& singer) const {
  return static_cast<int>(std::count_if(entries_.begin(), entries_.end(), [&](const QueueEntry& e) {
    return e.singer == singer.name;
  }));
}

std::vector<const QueueEntry*> SingerQueue::OrderPointers() const {
  std::vector<const QueueEntry*> order;
  std::vector<const QueueEntry*> rest;
  // Follows the pinned order and skips ids that are no longer queued.
  for (std::uint64_t id : pinned_)
    if (const QueueEntry* entry = Find(id)) order.push_back(entry);
  for (const QueueEntry& entry : entries_)
    if (std::find(pinned_.begin(), pinned_.end(), entry.id) == pinned_.end())
      rest.push_back(&entry);
  const std::vector<const QueueEntry*> tail = rotation_ ? RotationOrder(rest) : rest;
  order.insert(order.end(), tail.begin(), tail.end());
  return order;
}

// The rest of the current round (the singers after the one served last, in
// joining order), then whole rounds, one song per singer each, until every
// entry has its place.
std::vector<const QueueEntry*> SingerQueue::RotationOrder(
    const std::vector<const QueueEntry*>& rest) const {
  std::vector<const Singer*> singers;
  for (const Singer& singer : singers_) singers.push_back(&singer);
  std::sort(singers.begin(), singers.end(),
            [](const Singer* a, const Singer* b) { return a->joined < b->joined; });
  std::map<const Singer*, std::vector<const QueueEntry*>> songs;
  std::vector<const QueueEntry*> order;
  std::vector<const QueueEntry*> orphans;  // no singer record: last, as added
  for (const QueueEntry* entry : rest) {
    if (const Singer* singer = SingerOf(*entry))
      songs[singer].push_back(entry);
    else
      orphans.push_back(entry);
  }
  std::map<const Singer*, std::size_t> taken;
  auto takeTurn = [&](const Singer* singer) {
    auto& list = songs[singer];
    std::size_t& next = taken[singer];
    if (next < list.size()) order.push_back(list[next++]);
  };
  // First the rest of the current round: singers who joined after the cursor. With A(1), B(2),
  // C(3), the cursor at 2, and A1, A2, B1, C1 waiting, the order is C1, A1, B1, A2.
  for (const Singer* singer : singers)
    if (singer->joined > roundCursor_) takeTurn(singer);
  // Orphans are counted as placed, so the loop ends once every entry that has a singer has its
  // place; each round places at least one of them.
  while (order.size() + orphans.size() < rest.size()) {
    for (const Singer* singer : singers) takeTurn(singer);
  }
  order.insert(order.end(), orphans.begin(), orphans.end());
  return order;
}

void SingerQueue::Changed() {
  ++revision_;
  if (onChanged) onChanged();
}

SingerQueue::State SingerQueue::Save() const {
  State state;
  state.rotation = rotation_;
  state.perSingerLimit = perSingerLimit_;
  state.nextId = nextId_;
  state.nextJoin = nextJoin_;
  state.roundCursor = roundCursor_;
  state.singers = singers_;
  state.entries = entries_;
  state.pinned = pinned_;
  state.nowSinging = nowSinging_;
  state.history = history_;
  state.blocked = blocked_;
  return state;
}

void SingerQueue::Restore(State state) {
  rotation_ = state.rotation;
  // A stored limit below 1 is raised to 1, as in SetPerSingerLimit.
  perSingerLimit_ = std::max(state.perSingerLimit, 1);
  roundCursor_ = state.roundCursor;
  singers_.clear();
  std::uint64_t lastJoin = 0;
  std::sort(state.singers.begin(), state.singers.end(),
            [](const Singer& a, const Singer& b) { return a.joined < b.joined; });
  for (Singer& singer : state.singers) {
    // Sorting first keeps the earliest-joined singer among spellings that fold the same; empty
    // names are dropped.
    if (singer.name.empty() || FindSinger(singer.name) != nullptr) continue;
    lastJoin = std::max(lastJoin, singer.joined);
    singers_.push_back(std::move(singer));
  }
  // nextJoin_ passes every kept joining number, so a saved nextJoin of 3 with a kept singer at 7
  // gives 8.
  nextJoin_ = std::max(state.nextJoin, lastJoin + 1);

  entries_.clear();
  std::set<std::uint64_t> ids;
  std::uint64_t lastId = 0;
  for (QueueEntry& entry : state.entries) {
    // Entries with id 0, an empty path, or an id already seen are dropped.
    if (entry.id == 0 || entry.path.empty() || !ids.insert(entry.id).second) continue;
    // The entry takes the stored spelling of its singer; a singer that is not known but has a name
    // is added.
    if (const Singer* singer = FindSinger(entry.singer)) {
      entry.singer = singer->name;
    } else {
      if (entry.singer.empty()) continue;
      singers_.push_back(Singer{entry.singer, nextJoin_++});
    }
    lastId = std::max(lastId, entry.id);
    entries_.push_back(std::move(entry));
  }
  for (const HistoryEntry& line : state.history) lastId = std::max(lastId, line.entry.id);
  // nextId_ passes every id in the entries and the history, so new entries cannot reuse one.
  nextId_ = std::max(state.nextId, lastId + 1);

  pinned_.clear();
  for (std::uint64_t id : state.pinned)
    if (ids.count(id) != 0 && std::find(pinned_.begin(), pinned_.end(), id) == pinned_.end())
      pinned_.push_back(id);
  nowSinging_ = std::move(state.nowSinging);
  history_ = std::move(state.history);
  if (history_.size() > kMaxHistory)
    history_.erase(history_.begin(),
                   history_.begin() + static_cast<std::ptrdiff_t>(history_.size() - kMaxHistory));
  blocked_ = std::move(state.blocked);
  // Only the revision changes here; onChanged is not called.
  ++revision_;
}

}  // namespace songshelf
