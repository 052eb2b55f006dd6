#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "songshelf/party.h"
#include "songshelf/song_list.h"

// What the guests' page may ask of the catalogue, apart from HTTP: search the
// songs, see the queue, queue a song under a name. Answers are JSON text
// (UTF-8, with <, >, & and line separators escaped, so that no answer can be
// read as markup). Songs are named by ids (their place in the list), never by
// paths; a guest's song meets the queue's guest rules (the per-name limit,
// blocked names). UI thread.
namespace songshelf {

// Songs a search answers at most.
inline constexpr std::size_t kMaxGuestResults = 50;
// Characters of a search that count (the rest is ignored).
inline constexpr std::size_t kMaxGuestQueryBytes = 200;

class GuestDesk {
 public:
  // list and party outlive the desk.
  GuestDesk(const SongList& list, Party& party) : list_(list), party_(party) {}

  // Seconds between two songs for the estimated starts (the next-up countdown).
  void SetGapSeconds(int seconds) { gapSeconds_ = seconds; }

  // {"songs":[{"id":"12","title":"…","detail":"…"}…]}: the songs whose titles
  // or file name hold every word of the query, compared as the list's filter
  // compares (case and accents ignored), in list order, at most
  // kMaxGuestResults; none for a query without words. title is the first
  // title line (else the file name), detail the second line (else empty).
  std::string Search(std::string_view query) const;

  // {"revision":R,"now":T,"limit":L,"singing":{"singer":…,"title":…}|null,
  //  "queue":[{"id":N,"singer":…,"title":…,"startsAt":S}…]}: the queue in
  // play order, with each entry's estimated start S and the clock T in
  // seconds since 1970. now: the clock. Made once per revision of the queue
  // and second of the clock: every guest's page asks every second.
  const std::string& Queue(std::int64_t now);

  struct Answer {
    int status = 200;  // an HTTP status: 200, or 400 / 404 / 409 with a message
    std::string json;  // {"id":N} or {"error":"…"}
  };
  // Queues the song of that id for the name, as a guest.
  Answer Add(std::string_view songId, std::string_view name);

 private:
  const SongList& list_;
  Party& party_;
  int gapSeconds_ = kDefaultCountdownSeconds;
  struct QueueAnswer {
    std::uint64_t revision = 0;
    std::int64_t now = 0;
    int gapSeconds = -1;
    std::string json;
  };
  QueueAnswer lastQueue_;
};

// text as a JSON string, quotes included: malformed UTF-8 becomes U+FFFD;
// quotes, backslashes, control characters, <, >, &, U+2028 and U+2029 are
// written as escapes.
std::string JsonString(std::string_view text);

}  // namespace songshelf
