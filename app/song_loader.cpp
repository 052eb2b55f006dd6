#include "app/song_loader.h"

#include <algorithm>
#include <span>
#include <utility>
#include <vector>

#include "host/regular_file.h"
#include "melodeck/version.h"
#include "song/byte_source.h"

namespace app {
namespace {

// A megabyte a step: a few milliseconds of reading between looks at cancel.
constexpr std::size_t kReadStep = std::size_t{1} << 20;

}  // namespace

LoadedSong ReadSongFile(const std::string& path, const std::atomic<bool>& cancel) {
  host::RegularFile file(path);
  if (!file.ok()) return {nullptr, file.error()};
  if (file.size() > song::kMaxSongFileBytes) {
    return {nullptr, "larger than " + host::DescribeSize(song::kMaxSongFileBytes)};
  }
  std::vector<std::uint8_t> bytes;
  bytes.reserve(static_cast<std::size_t>(file.size()));
  // The size at open bounds the read, should the file grow meanwhile.
  while (bytes.size() < file.size()) {
    if (cancel) return {nullptr, "cancelled"};
    const std::size_t want =
        std::min<std::size_t>(kReadStep, static_cast<std::size_t>(file.size()) - bytes.size());
    const auto step = file.Read(want);
    if (!step) return {nullptr, file.error()};
    if (step->empty()) break;
    bytes.insert(bytes.end(), step->begin(), step->end());
  }
  if (cancel) return {nullptr, "cancelled"};
  auto timeline = std::make_unique<song::LyricTimeline>(std::span<const std::uint8_t>(bytes),
                                                        melodeck::VersionLine());
  if (timeline->isLoaded == 0 || timeline->FirstSyllable() == nullptr) {
    return {nullptr, "not a MIDI file"};
  }
  return {std::move(timeline), {}};
}

SongLoader::SongLoader(SongReader reader) : reader_(std::move(reader)) {}

SongLoader::~SongLoader() {
  Cancel();
  Finish();
}

void SongLoader::Start(const std::string& path) {
  Cancel();
  Finish();
  cancel_ = false;
  done_ = false;
  result_ = {};
  thread_ = std::thread([this, path] {
    result_ = reader_(path, cancel_);
    done_ = true;
  });
}

LoadedSong SongLoader::Take() {
  Finish();
  done_ = false;
  return std::move(result_);
}

void SongLoader::Finish() {
  if (thread_.joinable()) thread_.join();
}

}  // namespace app
