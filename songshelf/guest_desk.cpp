/*
 * Builds the JSON text the guests' page receives: a word search over the song list's folded keys,
 * a snapshot of the party queue with estimated start times, and the checks that turn a song id and
 * a name into a guest entry in the queue. Every string put into an answer passes through
 * JsonString, which escapes markup characters so that no answer reads as HTML. Queue keeps its
 * last answer in lastQueue_ and rebuilds it only when the queue's revision, the clock second or
 * the gap changes, while Search and Add build new text on each call.
 */
#include "songshelf/guest_desk.h"

#include <algorithm>
#include <ctime>
#include <vector>

#include "host/printable_text.h"
#include "songshelf/text_fold.h"

namespace songshelf {
namespace {

// Splits on spaces, tabs, CR and LF and drops empty pieces, so "  ab  c " gives {"ab","c"}; an
// all-blank query gives no words, and Search then answers an empty list.
std::vector<std::string> Words(std::string_view folded) {
  std::vector<std::string> words;
  std::string word;
  for (const char c : folded) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      if (!word.empty()) words.push_back(std::move(word));
      // Needed after the move: a moved-from string is only valid, not known to be empty.
      word.clear();
    } else {
      word += c;
    }
  }
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}

bool AllDigits(std::string_view text) {
  // An empty id is refused here rather than read as song 0.
  if (text.empty()) return false;
  for (const char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

std::string ErrorJson(const std::string& message) {
  return "{\"error\":" + JsonString(message) + "}";
}

}  // namespace

std::string JsonString(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  const auto escape = [](std::string& out, char32_t code) {
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(code >> shift) & 0xF];
  };
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size();) {
    char32_t code = 0;
    const std::size_t length = host::Utf8Sequence(text, i, code);
    // A length of 0 marks a malformed sequence: one byte is skipped and U+FFFD written, so each
    // bad byte gets its own replacement.
    if (length == 0) {
      out += "\\ufffd";
      ++i;
      continue;
    }
    if (code == '"' || code == '\\') {
      out += '\\';
      out += static_cast<char>(code);
    } else if (code < 0x20 || code == 0x7F || code == '<' || code == '>' || code == '&' ||
               code == 0x2028 || code == 0x2029) {
      escape(out, code);
    } else {
      // Every other character, multibyte ones included, is copied as its original bytes.
      out.append(text.substr(i, length));
    }
    i += length;
  }
  return out + "\"";
}

std::string GuestDesk::Search(std::string_view query) const {
  // Only the first kMaxGuestQueryBytes bytes count, so a 300-byte query is searched as its first
  // 200 bytes.
  if (query.size() > kMaxGuestQueryBytes) query = query.substr(0, kMaxGuestQueryBytes);
  const std::vector<std::string> words = Words(FoldForSearch(query));
  std::string json = "{\"songs\":[";
  std::size_t found = 0;
  // Stops at the list's end, after kMaxGuestResults matches, or at once when the query has no
  // words.
  for (std::size_t index = 0; index < list_.size() && found < kMaxGuestResults && !words.empty();
       ++index) {
    const std::string& key = list_.folded(index);
    bool matches = true;
    // Each word only has to appear somewhere in the key, in any order, so the words "lo" and "ve"
    // both match a key holding "love".
    for (const std::string& word : words) matches = matches && key.find(word) != std::string::npos;
    if (!matches) continue;
    const Song& song = list_.at(index);
    const std::vector<std::string> lines = TitleLines(song.titles);
    if (found++ > 0) json += ',';
    // The id is the song's list position written as a JSON string; Add reads it back as a decimal
    // number.
    json += "{\"id\":\"" + std::to_string(index) + "\",\"title\":" +
            JsonString(lines.empty() ? song.fileName : lines[0]) +
            ",\"detail\":" + JsonString(lines.size() > 1 ? lines[1] : std::string()) + "}";
  }
  return json + "]}";
}

const std::string& GuestDesk::Queue(std::int64_t now) {
  SingerQueue& queue = party_.queue();
  if (lastQueue_.gapSeconds == gapSeconds_ && lastQueue_.revision == queue.revision() &&
      lastQueue_.now == now)
    return lastQueue_.json;
  const auto& singing = queue.nowSinging();
  // The singing song ends at its start plus its length rounded up to whole seconds, never before
  // now: started at 1000 with 61500 ms gives 1062. With nothing singing, the next song may start
  // now.
  const std::int64_t nowEndsAt =
      singing ? std::max(now, singing->startedAt + static_cast<std::int64_t>(
                                                        (singing->entry.lengthMs + 999) / 1000))
              : now;
  const std::vector<QueueEntry> order = queue.Order();
  const std::vector<std::int64_t> starts = queue.EstimatedStarts(now, nowEndsAt, gapSeconds_);
  std::string json = "{\"revision\":" + std::to_string(queue.revision()) +
                     ",\"now\":" + std::to_string(now) +
                     ",\"limit\":" + std::to_string(queue.perSingerLimit()) + ",\"singing\":";
  if (singing)
    json += "{\"singer\":" + JsonString(singing->entry.singer) +
            ",\"title\":" + JsonString(singing->entry.title) + "}";
  else
    json += "null";
  json += ",\"queue\":[";
  for (std::size_t i = 0; i < order.size(); ++i) {
    if (i > 0) json += ',';
    json += "{\"id\":" + std::to_string(order[i].id) + ",\"singer\":" +
            JsonString(order[i].singer) + ",\"title\":" + JsonString(order[i].title) +
            ",\"startsAt\":" + std::to_string(i < starts.size() ? starts[i] : now) + "}";
  }
  // Stores the key of this answer so the next call in the same second with the same revision and
  // gap returns it unchanged.
  lastQueue_ = {queue.revision(), now, gapSeconds_, json + "]}"};
  return lastQueue_.json;
}

// Checks run in order (id, name, song file, then the queue's own rules), and the first failure
// decides the status.
GuestDesk::Answer GuestDesk::Add(std::string_view songId, std::string_view name) {
  // Ids are the decimal places of songs in the list, nothing else.
  if (!AllDigits(songId) || songId.size() > 9 || std::stoul(std::string(songId)) >= list_.size())
    return {404, ErrorJson("There is no such song.")};
  // The id was checked above to be at most nine digits and below the list size, so stoul cannot
  // overflow here.
  const Song& song = list_.at(std::stoul(std::string(songId)));
  const host::Result<std::string> singer = CleanSingerName(name);
  if (!singer) return {400, ErrorJson("Your name: " + singer.error() + ".")};
  // Why a file cannot be read would name its path: the guest only hears no.
  const host::Result<QueuedSong> looked = LookAtSong(song.path);
  if (!looked) return {409, ErrorJson("This song cannot be queued now.")};
  // Path, title and length come from LookAtSong's answer, not from the list entry, and the entry
  // is stamped with the wall clock.
  const host::Result<std::uint64_t> added =
      party_.queue().Add(*singer, looked->path, looked->title, looked->lengthMs,
                         std::time(nullptr), Requester::Guest);
  // The queue's own refusal, such as the per-name limit, is passed on to the guest as it stands.
  if (!added) return {409, ErrorJson(added.error())};
  return {200, "{\"id\":" + std::to_string(*added) + "}"};
}

}  // namespace songshelf
