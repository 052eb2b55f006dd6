#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "graphics/qr_code.h"
#include "graphics/surface.h"
#include "karaoke/karaoke_screen.h"

// The "next up" screen of the party queue, shown between queued songs: the
// singer's name large, the song's title, and a countdown after which the song
// starts by itself; Space or a click start it at once, Escape ends the player
// (the application routes those keys). Drawn on the classic screen with the
// karaoke screen's fonts, over its background dimmed. The bottom-right corner
// (CodeCorner) shows the guests' page's QR code when there is one.
//
// Times are milliseconds of a clock the caller passes in (host::TickCount in
// the player), never frames, so the countdown lasts the same at any frame rate.
//
// Threads: Begin, Due, Draw and RemainingMs on the frame thread; active and
// StartNow from any thread.
namespace app {

class NextUpScreen {
 public:
  // Shows the singer and the title (UTF-8) for countdownMs from nowMs. A
  // countdown of 0 is due at the first look.
  void Begin(std::string singer, std::string title, std::uint32_t countdownMs, std::uint32_t nowMs);
  // True from Begin until Due has returned true or End was called.
  bool active() const { return active_.load(); }
  // Space or a click: the song starts at the next look.
  void StartNow() { startNow_ = true; }
  // The guests' page's QR code for the corner; an empty code leaves it free.
  void SetCode(graphics::QrCode code) { code_ = std::move(code); }
  void End() { active_ = false; }

  // True (and the screen no longer active) once the countdown has run out or
  // StartNow was asked for: the song is to be loaded now.
  bool Due(std::uint32_t nowMs);
  // Milliseconds left, 0 once run out.
  std::uint32_t RemainingMs(std::uint32_t nowMs) const;
  // Whole seconds the countdown shows: the remaining time rounded up.
  std::uint32_t SecondsShown(std::uint32_t nowMs) const;

  // Draws the whole screen over target.
  void Draw(graphics::Surface& target, karaoke::KaraokeScreen& screen, std::uint32_t nowMs) const;

  // The corner kept free: a square of a third of the shorter side, 4 pixels
  // from the bottom and right edges.
  static graphics::Rect CodeCorner(std::int32_t width, std::int32_t height);

  const std::string& singer() const { return singer_; }
  const std::string& title() const { return title_; }

 private:
  void DrawLarge(graphics::Surface& target, karaoke::KaraokeScreen& screen, const std::string& text,
                 std::int32_t y, std::int32_t maxFactor, std::int32_t highlight) const;

  std::string singer_;
  std::string title_;
  graphics::QrCode code_;
  std::uint32_t startMs_ = 0;
  std::uint32_t countdownMs_ = 0;
  std::atomic<bool> active_{false};
  std::atomic<bool> startNow_{false};
};

}  // namespace app
