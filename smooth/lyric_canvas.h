#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

// A picture at the window's own size on which the smooth lyric screen is
// drawn: text shaped with the desktop's fonts (every script the installed
// fonts cover, right to left included), drawn with an outline and a soft
// shadow; the background picture scaled to cover the canvas; sprites from the
// 16-bit skin scaled smoothly; blended rectangles and banners.
//
// Text is laid out once and kept as small rendered pictures, one per text and
// colour, so a frame mostly copies pictures; the background is scaled once per
// canvas size.
//
// Threads: one thread at a time (the frame thread while frames are drawn).
// Pixels are 32-bit 0x00RRGGBB, row after row, Stride() bytes apart.
namespace smooth {

struct Colour {
  double r = 1;
  double g = 1;
  double b = 1;
  double a = 1;
};

class LyricCanvas {
 public:
  LyricCanvas();
  ~LyricCanvas();
  LyricCanvas(const LyricCanvas&) = delete;
  LyricCanvas& operator=(const LyricCanvas&) = delete;

  // Gives the canvas width × height pixels (at least 1 × 1); the text keeps its
  // font until SetFont. False when the picture cannot be had; the canvas is
  // then empty and draws nothing.
  bool Resize(std::int32_t width, std::int32_t height);
  std::int32_t Width() const { return width_; }
  std::int32_t Height() const { return height_; }

  // The font family (a desktop font name, "DejaVu Sans" for example; bold is
  // always used) at the pixel height of one line of text. Forgets the text
  // pictures kept so far.
  void SetFont(const std::string& family, double lineHeight);
  // The height of one line of text as laid out, in pixels.
  double LineHeight() const { return lineHeight_; }
  // The height of the font's lowercase "x" as drawn, in pixels.
  double XHeight() const;
  // The advance width of UTF-8 text in pixels (invalid bytes are shown as
  // replacement marks). Kept per text.
  double TextWidth(std::string_view utf8);
  // How many characters of the text no installed font can draw (shown as
  // boxes).
  std::int32_t MissingGlyphs(std::string_view utf8);
  // True when the text's first letter with a strong direction is written
  // right to left (Hebrew, Arabic).
  static bool IsRightToLeft(std::string_view utf8);

  // The background picture at its own size, RGB565 pixels (pitch in bytes);
  // pixels equal to key are drawn black. An empty picture clears it.
  void SetBackground(const std::uint16_t* pixels, std::int32_t width, std::int32_t height,
                     std::int32_t pitch, std::uint16_t key);
  // Fills the canvas with the background scaled to cover it (the middle
  // kept, the rest cropped, never stretched), or with black.
  void DrawBackground();

  // Text with its top-left corner at (x, y): drawn in `colour`, and its part
  // left of share × its width (0 to 1) in `fill`.
  void DrawText(double x, double y, std::string_view utf8, const Colour& colour,
                const Colour& fill, double share);
  // A filled rectangle, blended.
  void FillRect(double x, double y, double width, double height, const Colour& colour);
  // Part of an RGB565 picture (pixels equal to key left out) scaled by
  // `scale` with its top-left corner at (x, y).
  void DrawSprite(const std::uint16_t* pixels, std::int32_t pitch, std::int32_t left,
                  std::int32_t top, std::int32_t width, std::int32_t height, std::uint16_t key,
                  double x, double y, double scale);
  // One line of status text in a box at the left edge whose top is y, the
  // box in `colour` (blended) with a dark border, the text white at height
  // `textHeight` pixels.
  void DrawBanner(double y, double textHeight, std::string_view utf8, const Colour& colour);

  const std::uint32_t* Pixels() const;
  std::int32_t Stride() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
  std::int32_t width_ = 0;
  std::int32_t height_ = 0;
  double lineHeight_ = 0;
};

}  // namespace smooth
