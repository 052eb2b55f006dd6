#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

// The status banner of the karaoke screen: one line ("Sync +30 ms",
// "Tempo 110 %") shown for two seconds after the control that posted it was
// used; a newer post replaces the text and starts the two seconds again.
// The screen's presentations (the classic drawing and any other) ask it what
// to show at a frame's time.
//
// Threads: Post on the UI thread; Follow and TextAt on the frame thread. The
// text is guarded by a mutex held only to copy it.
namespace karaoke {

class ScreenBanner {
 public:
  static constexpr std::int64_t kShownMicros = 2000000;

  // The text to show from the next frame on. UI thread.
  void Post(std::u16string text);
  // Called once per frame with the moment the frame is shown (microseconds):
  // a post seen for the first time shows until kShownMicros after it.
  void Follow(std::int64_t frameMicros);
  // The text shown in a frame shown at frameMicros; nothing when none.
  std::optional<std::u16string> TextAt(std::int64_t frameMicros) const;
  // Forgets what was posted and shown (a new song). Frame thread.
  void Clear();

 private:
  mutable std::mutex mutex_;
  std::u16string text_;
  std::uint32_t posts_ = 0;  // guarded by mutex_
  std::uint32_t seen_ = 0;   // frame thread
  std::int64_t until_ = 0;   // frame thread
};

}  // namespace karaoke
