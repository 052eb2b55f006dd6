#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/result.h"

// The party's queue of singers: songs asked for by name, played in fair turns,
// and tonight's history of who sang what, when. Logic only: persistence is in
// queue_store.h, the view in gtk_queue_panel.cpp. Owned by the UI thread.
//
// Fair turns (rotation on): singers take turns in rounds, in the order they
// first joined tonight, one song each per round. A round walks that order
// once: a singer whose turn has passed in this round (they sang, or had no
// song when their turn came) waits for the next round, so a singer's second
// song waits for the next round and a new singer, who joins at the end of the
// order, sings at the end of the current round. Each singer's songs play in
// the order they were added. With rotation off, songs play in the order they
// were added (first come, first served).
//
// The host can move an entry by hand ("Play next", drag): a moved entry and
// every entry above it then keep their places at the top, in that order,
// whatever the rotation says; the rotation orders the entries below them.
//
// Entries are named by ids (never reused within a queue), so a view, a guest
// or a script refers to an entry that may have moved. Every change raises
// revision() and calls onChanged.
namespace songshelf {

struct QueueEntry {
  std::uint64_t id = 0;
  std::string singer;          // as the singer first wrote it
  std::string path;            // the song file, absolute
  std::string title;           // what the list shows: the first title line, else the file name
  std::uint32_t lengthMs = 0;  // the song's length; 0 when unknown
  std::int64_t addedAt = 0;    // seconds since 1970
};

struct HistoryEntry {
  QueueEntry entry;
  std::int64_t startedAt = 0;  // seconds since 1970, when it was handed to the player
};

// Who asks for a change: guests (the web page) meet the per-singer limit and
// the blocked names; the host does not.
enum class Requester { Host, Guest };

// A singer's name: 1 to kMaxSingerCharacters characters of UTF-8 (at most
// kMaxSingerNameBytes bytes), no control characters; blanks at either end are
// dropped and runs of blanks become one.
inline constexpr std::size_t kMaxSingerCharacters = 32;
inline constexpr std::size_t kMaxSingerNameBytes = 64;
// Guests' songs waiting at once per name, by default.
inline constexpr int kDefaultPerSingerLimit = 3;
// History entries kept (the oldest go first).
inline constexpr std::size_t kMaxHistory = 2000;
// Entries the queue takes at most.
inline constexpr std::size_t kMaxEntries = 5000;

// The name as it is kept, or why it cannot be one.
host::Result<std::string> CleanSingerName(std::string_view name);

class SingerQueue {
 public:
  // Adds a song for the singer (who joins tonight's order when new) at the
  // place the rotation gives it. The id of the new entry, or why not: a bad
  // name, too many entries, and for guests a blocked name or the singer's
  // limit of songs waiting.
  host::Result<std::uint64_t> Add(std::string_view singer, std::string path, std::string title,
                                  std::uint32_t lengthMs, std::int64_t now,
                                  Requester requester = Requester::Host);
  // False when no entry has the id.
  bool Remove(std::uint64_t id);
  // Moves the entry to that place of the play order (clamped to the end).
  bool MoveTo(std::uint64_t id, std::size_t position);
  bool PlayNext(std::uint64_t id) { return MoveTo(id, 0); }
  // Renames a singer (keeping their place); merging into another singer's
  // name is refused. Names are compared without case or accents.
  host::Result<bool> RenameSinger(std::string_view from, std::string_view to);
  // Removes the singer, their songs and their place in the order.
  bool RemoveSinger(std::string_view name);

  void SetRotation(bool on);
  bool rotation() const { return rotation_; }
  // Guests' songs waiting at once per name (1 or more).
  void SetPerSingerLimit(int limit);
  int perSingerLimit() const { return perSingerLimit_; }
  void Block(std::string_view name);
  void Unblock(std::string_view name);
  bool IsBlocked(std::string_view name) const;
  const std::vector<std::string>& blocked() const { return blocked_; }

  // The entries in the order they will play.
  std::vector<QueueEntry> Order() const;
  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  const QueueEntry* Find(std::uint64_t id) const;

  // Takes the first entry of the play order for the player: it becomes the
  // song now singing and goes into the history. Nullopt when the queue is empty.
  std::optional<QueueEntry> TakeNext(std::int64_t now);
  // The song sung before the one now singing, for the player's "previous":
  // it is sung again (a new history line), and the one now singing goes back
  // to the top of the queue. Nullopt (nothing changes) when there is none.
  std::optional<QueueEntry> TakePrevious(std::int64_t now);
  // The song the player has, handed over by TakeNext / TakePrevious; cleared
  // when the player ends.
  const std::optional<HistoryEntry>& nowSinging() const { return nowSinging_; }
  void ClearNowSinging();

  const std::vector<HistoryEntry>& history() const { return history_; }
  // Tonight's singers, in the order they joined (for completing names).
  std::vector<std::string> SingerNames() const;

  // When each entry of Order() is expected to start, in seconds since 1970:
  // after the song now singing (expected to end at nowEndsAt, or at now when
  // none sings), each song in turn with gapSeconds between songs. A song of
  // unknown length counts as kAssumedSongSeconds.
  static constexpr std::int64_t kAssumedSongSeconds = 240;
  std::vector<std::int64_t> EstimatedStarts(std::int64_t now, std::int64_t nowEndsAt,
                                            std::int64_t gapSeconds) const;

  std::uint64_t revision() const { return revision_; }
  std::function<void()> onChanged;

  // --- The whole state, for queue_store.h (which checks nothing of it but
  // its form: Restore makes it consistent).
  struct Singer {
    std::string name;
    std::uint64_t joined = 0;  // position in tonight's order (ascending, unique)
  };
  struct State {
    bool rotation = true;
    int perSingerLimit = kDefaultPerSingerLimit;
    std::uint64_t nextId = 1;
    std::uint64_t nextJoin = 1;
    std::uint64_t roundCursor = 0;  // `joined` of the last singer served this round; 0: none
    std::vector<Singer> singers;
    std::vector<QueueEntry> entries;  // in the order they were added
    std::vector<std::uint64_t> pinned;
    std::optional<HistoryEntry> nowSinging;
    std::vector<HistoryEntry> history;
    std::vector<std::string> blocked;
  };
  State Save() const;
  // Takes a stored state: entries of singers that are not in it join them,
  // unknown or repeated ids go, ids are kept unique; no onChanged.
  void Restore(State state);

 private:
  Singer* FindSinger(std::string_view name);
  const Singer* FindSinger(std::string_view name) const;
  const Singer* SingerOf(const QueueEntry& entry) const;
  std::vector<const QueueEntry*> RotationOrder(const std::vector<const QueueEntry*>& rest) const;
  std::vector<const QueueEntry*> OrderPointers() const;
  int WaitingFor(const Singer& singer) const;
  void Changed();

  bool rotation_ = true;
  int perSingerLimit_ = kDefaultPerSingerLimit;
  std::uint64_t nextId_ = 1;
  std::uint64_t nextJoin_ = 1;
  std::uint64_t roundCursor_ = 0;
  std::vector<Singer> singers_;
  std::vector<QueueEntry> entries_;
  std::vector<std::uint64_t> pinned_;
  std::optional<HistoryEntry> nowSinging_;
  std::vector<HistoryEntry> history_;
  std::vector<std::string> blocked_;
  std::uint64_t revision_ = 0;
};

}  // namespace songshelf
