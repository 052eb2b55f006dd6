#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

// The desktop's media controls for songshelf: an MPRIS 2 player on the
// session bus ("org.mpris.MediaPlayer2.songshelf", served by GDBus on the
// GLib main loop the window runs), so that the media panel shows the song
// playing with its singer and the media keys reach it. Without a session bus
// nothing is served and nothing is said. UI thread.
namespace songshelf {

class MprisService {
 public:
  enum class Action { Play, Pause, PlayPause, Next, Previous, Stop, Raise };
  // What the controls ask for.
  explicit MprisService(std::function<void(Action)> onAction);
  ~MprisService();
  MprisService(const MprisService&) = delete;
  MprisService& operator=(const MprisService&) = delete;

  // The player's state as the media panel shows it: nothing running
  // ("Stopped"), or the song (title, singer when queued, path) playing or
  // paused.
  void SetState(bool running, bool paused, const std::string& title, const std::string& singer,
                const std::string& path);

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace songshelf
