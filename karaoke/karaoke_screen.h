#pragma once

#include <array>
#include <atomic>
#include <functional>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "framework/key_list.h"
#include "graphics/bitmap_font.h"
#include "graphics/surface.h"
#include "host/module.h"
#include "karaoke/player_link.h"
#include "karaoke/screen_banner.h"
#include "platform/song_memory.h"
#include "karaoke/screen_motion.h"
#include "song/lyric_timeline.h"

namespace smooth {
class LyricCanvas;
}

// The karaoke screen: the object that holds one song while it plays. It reads
// the song's lyric timeline, starts the song on the player, draws the lyric
// screen every frame (sung text blue, the syllable being sung yellow, a ball
// bouncing above it, a strip of the coming syllables along the bottom edge, a
// bar during long gaps) and turns keys and taps into pause, leave, transpose
// and the sync offset.
//
// Each frame shows the song as it is heard at the moment the frame is shown
// (SetFrameTime), less the output's sync offset: a syllable lights up when
// the tick heard reaches it. The motions (glides, the ball, the strip, the gap
// bar, the end of the song's delay) are laws of time (screen_motion.h): a
// frame drawn 100 ms after the previous one moves as the classic screen moved
// at ten frames a second, a frame at sixty a second a sixth of that.
//
// Threads. LoadSong, UnloadSong and DrawFrame run on the frame thread;
// CreateResources on the UI thread before the frame thread starts and on the
// frame thread afterwards (between frames); the key and stylus operations on
// the UI thread while frames are drawn. The UI thread only writes the atomic
// control fields and calls the player through the link; the link and the
// panel's button zones are guarded by one mutex, which UnloadSong holds while
// the player stops (a key press during that time waits for it, well under a
// second).
//
// Results: every operation returns 0, except LoadSong (1: the song cannot be
// read), DrawFrame (1: the song is over) and TintRect (1: rectangle outside
// the target).
namespace karaoke {

// The smooth look: text shaped with the desktop's fonts at the window's own
// size, `lines` lines (4 to 10) filling the window's height.
struct SmoothLook {
  std::string font = "DejaVu Sans";
  std::int32_t lines = 6;
};

class KaraokeScreen {
 public:
  // Drawn with the real player service.
  KaraokeScreen();
  // Drawn with another player (a ScriptedPlayer in tests and melodeck-frames).
  // The backend must outlive the screen.
  explicit KaraokeScreen(PlayerBackend& backend);
  KaraokeScreen(const KaraokeScreen&) = delete;
  KaraokeScreen& operator=(const KaraokeScreen&) = delete;

  // Reads the song's lyrics (UTF-8 paths), configures the player with the
  // synthesizer configuration file, starts the song and sends it the stored
  // transposition ("tune"). Sets stopRequested and songRequest to 0 and resets
  // every per-song field; a song still loaded is unloaded first. Returns 1 when
  // the file is missing, unreadable or not a MIDI file: the reason goes to
  // standard error as one line, and nothing is left loaded or running.
  virtual std::int32_t LoadSong(const std::string& configPath, const std::string& songPath);
  // Stops the song (waiting for the player), releases it and stores the
  // transposition as the "tune" setting. Does nothing when no song is loaded.
  virtual std::int32_t UnloadSong();
  // Loads the fonts, the controls sheet and the background for a display of
  // display's size: every skin picture from the user's skin folder when it is
  // there and usable, else the built-in one; the background named by the
  // "background" setting, scaled to the display. `instance` is the module
  // whose resources are used (the program has one).
  virtual std::int32_t CreateResources(const graphics::Surface& display, host::HINSTANCE instance);
  // Draws one frame of the loaded song over the whole target, as it is at the
  // frame's time (SetFrameTime; without it, 100 ms after the previous frame).
  // Returns 1 when the song is over: stopRequested is set, the player stopped
  // 1.1 s ago (11 frames at ten a second), or no song is loaded. frameFlags
  // are not used.
  virtual std::int32_t DrawFrame(graphics::Surface& target, std::uint32_t frameFlags);
  // Space: pause and open the panel, or close it and resume. Escape: close the
  // panel (resuming) and end the song. Down / up of the key list: one semitone
  // up / down, sent to the player at once. A: end the song. Start: switch the
  // character set of bytes 0x80 to 0xFF. [ and ]: the sync offset 10 ms down
  // and up, kept for the audio output (unless this run's offset was given),
  // and "Sync +30 ms" shown for two seconds. Left / right of the key list:
  // the tempo 5 % down / up (50..200 %), heard after the buffer being
  // rendered, and "Tempo 95 %" shown for two seconds. R: the song's own
  // defaults (key 0, 100 %, the first character set), and what was kept for
  // it forgotten.
  //
  // The key, the tempo and the character set chosen are kept for the song
  // (platform/song_memory.h) when it is released, and come back when it is
  // loaded again; a song with nothing kept starts at 100 % and the last key
  // chosen.
  virtual std::int32_t OnKeyDown(std::int32_t key, const framework::KeyList& keys);
  virtual std::int32_t OnKeyUp(std::int32_t key, const framework::KeyList& keys);
  // Panel closed: a tap anywhere pauses and opens it. Panel open: its buttons
  // leave the song towards the previous song, the next song or the end, or
  // resume; a tap elsewhere changes nothing.
  virtual std::int32_t OnStylusDown(std::int32_t x, std::int32_t y);
  virtual std::int32_t OnStylusUp(std::int32_t x, std::int32_t y);
  virtual std::int32_t OnStylusDoubleTap(std::int32_t x, std::int32_t y);
  virtual std::int32_t OnStylusMove(std::int32_t x, std::int32_t y);
  // Draws at most 255 bytes of text with its top-left at (x, y): each byte
  // from font when it has a glyph there, else from fallback, else skipped.
  // Glyph rows 2 to font's height. highlight 1 tints yellow, -1 blue, 0 draws
  // the font's own colours. Glyphs that do not lie wholly inside the target
  // are left out.
  virtual std::int32_t DrawSyllable(graphics::Surface& target, std::int32_t x, std::int32_t y,
                               std::string_view text, const graphics::BitmapFont& font,
                               const graphics::BitmapFont& fallback, std::int32_t highlight);
  // Sets (flags without bit 0) or blends towards the colour with *alpha (255
  // when null; flags bit 0, black pixels untouched) every pixel of the
  // rectangle, the whole target when null. 1 when the rectangle reaches
  // outside the target; nothing is drawn then.
  virtual std::int32_t TintRect(graphics::Surface& target, const graphics::Rect* rect, std::uint32_t color,
                           std::uint32_t flags, const std::int32_t* alpha);
  // The width in pixels of text drawn as DrawSyllable draws it.
  virtual std::int32_t MeasureText(std::string_view text, std::int32_t& width,
                              const graphics::BitmapFont& font,
                              const graphics::BitmapFont& fallback);
  // Stops and releases a song still loaded, keeping its transposition.
  virtual ~KaraokeScreen();

  // One line of status text in a box at the left edge, at height y: the box
  // blended with the colour at alpha 192 with a black border, the text in the
  // banner font from x 30. Parts beyond the target are clipped.
  std::int32_t DrawBanner(graphics::Surface& target, std::int32_t y, std::u16string_view text,
                     std::uint32_t color);

  // As LoadSong, with lyrics already read (play mode reads them on a thread
  // of its own). songPath is what the player is asked to play. Returns 1,
  // saying nothing, when the timeline is null or holds no song.
  virtual std::int32_t LoadTimeline(const std::string& configPath, const std::string& songPath,
                                    std::unique_ptr<song::LyricTimeline> timeline);

  // The moment (microseconds of host::MonotonicMicros) at which the next
  // frame drawn will be shown. Frame thread, before DrawFrame.
  void SetFrameTime(std::int64_t showMicros) { pendingFrameTime_ = showMicros; }
  // This run's sync offset in milliseconds, instead of the one kept for the
  // audio output; [ and ] then change it for this run only. Before LoadSong.
  void SetRunSyncOffset(std::int32_t milliseconds) { runSyncOffset_ = milliseconds; }
  // The banner text of an offset: "Sync +30 ms", "Sync -20 ms", "Sync 0 ms".
  static std::u16string SyncText(std::int32_t milliseconds);

  // --- The smooth look (smooth_frame.cpp). The screen's rules (what is
  // reached, lines, scrolling, glide, ball, strip, gap bar, banners, panel)
  // are the classic look's, laid out in window pixels with the text's own
  // widths and every distance of the classic screen scaled by the text's
  // height; the syllable being sung fills with colour over its duration.
  //
  // UI thread before the frame thread starts: draw the smooth look from now
  // on (there is no way back for this screen).
  void UseSmoothLook(const SmoothLook& look);
  bool IsSmooth() const { return canvas_ != nullptr; }
  // Frame thread, before DrawFrame in the smooth look: the window's size in
  // pixels. The canvas, the text's size and the background follow it.
  void SetWindowSize(std::int32_t width, std::int32_t height);
  // The smooth frame drawn last; null in the classic look.
  const smooth::LyricCanvas* Canvas() const { return canvas_.get(); }
  // Frame thread. The character set the smooth look reads the loaded song's
  // lyrics in, and the one found in its bytes.
  const std::string& CharacterSet() const { return characterSet_; }
  const std::string& DetectedCharacterSet() const { return detectedSet_; }
  // Where a song's chosen character set is remembered: asked when a song
  // loads (nullopt: nothing remembered, the detected set is used) and told
  // when Enter chooses another. Both run on the frame thread; empty
  // functions remember nothing. Set before the frame thread starts.
  std::function<std::optional<std::string>(const std::string& songPath)> recallCharacterSet;
  std::function<void(const std::string& songPath, const std::string& characterSet)>
      keepCharacterSet;

  // The loaded song's timeline; null when no song is loaded. Frame thread.
  const song::LyricTimeline* Timeline() const { return timeline_.get(); }
  // The list index of a syllable of the loaded timeline; -1 for null.
  std::int32_t IndexOf(const song::LyricSyllable* syllable) const;

  // --- Control fields, written by the UI thread and read by the frame thread.
  // Start presses not yet followed: each steps the smooth look's character set.
  std::atomic<std::int32_t> characterSetSteps{0};
  // After DrawFrame has returned 1: 0 end the program, -1 previous song, 1
  // next song; the application sets 2 while it waits for the catalogue.
  std::atomic<std::int32_t> songRequest{0};
  std::atomic<std::int32_t> stopRequested{0};  // 1: the next DrawFrame returns 1
  std::atomic<std::int32_t> panelShown{0};     // 1: panel and pause label shown, player paused
  std::atomic<std::int32_t> keyShift{0};       // transposition in semitones ("tune")
  std::atomic<std::int32_t> fontSetIndex{0};   // 0 or 1: which of fontSets draws bytes 0x80..0xFF
  // Milliseconds by which the highlight follows the sound later than the
  // output's sound clock says it is heard (negative: earlier).
  std::atomic<std::int32_t> syncOffset{0};

  // The song's speed in percent of its own tempo (kMinTempo..kMaxTempo),
  // changed by Left / Right in kTempoStep steps; 100 at each LoadSong.
  std::atomic<std::int32_t> tempo{100};

  // The range of the sync offset: [ and ] stop at its ends.
  static constexpr std::int32_t kMaxSyncOffset = 2000;
  static constexpr std::int32_t kMinTempo = 50;
  static constexpr std::int32_t kMaxTempo = 200;
  static constexpr std::int32_t kTempoStep = 5;
  // The banner text of a tempo: "Tempo 110 %".
  static std::u16string TempoText(std::int32_t percent);

  // The status line shown for two seconds after a control changed (the sync
  // offset, the tempo); any presentation of the screen may draw it.
  ScreenBanner banner;

  // Frame thread, before DrawFrame: the lyric page (the background and the
  // syllables) is drawn into a picture of the screen's own and copied from
  // there while nothing on it changes, rather than drawn anew every frame;
  // the frames look the same. DrawSyllable is then called only for pages
  // that changed. For screens drawn many times a second.
  bool cachePage = false;

  // --- Drawing state, frame thread only; reset by LoadSong. Times of the
  // song are in tenths of a second, fractional; positions in pixels,
  // fractional, drawn rounded down.
  song::LyricSyllable* nextSyllable = nullptr;  // first syllable not reached yet
  song::LyricSyllable* firstVisible = nullptr;  // the syllable that begins the top line
  std::int32_t stopFrame = 0;                   // frameCount when the player was first seen stopped
  BallState ball;
  std::int32_t nextX = 0;  // where nextSyllable was drawn in the last frame
  std::int32_t nextY = 0;
  std::int32_t frameCount = 0;        // frames drawn since LoadSong
  double timeAtLastSyllable = 0;      // displayTime when the last syllable was reached
  double targetTime = 0;              // the song's time at the tick heard
  double displayTime = 0;             // smoothed song time driving the animations
  LinkState linkState = LinkStopped;  // what the last frame read from the player
  double heardTick = -1;              // the tick the last frame showed (-1: none)
  std::int32_t linkPosition = -1;     // heardTick rounded down, -1 while stopped
  std::int64_t frameTime = 0;         // when the last frame is shown, microseconds

  // --- Skin, built by CreateResources; read by the frame thread.
  graphics::LabelFont bannerFont;
  graphics::BitmapFont lyricFont;
  std::array<graphics::BitmapFont, 2> fontSets;
  graphics::Surface skin;        // the controls sheet
  graphics::Surface background;  // the background picture at the display's size
  bool hasBackground = false;
  std::array<graphics::Rect, 4> ballFrames{};    // in skin
  graphics::Rect pauseLabelRect{};               // in skin
  graphics::Rect panelRect{};                    // in skin
  std::array<graphics::Rect, 4> panelButtons{};  // on screen: previous, next, end, resume

 private:
  struct Walk;

  void BeginLoad(const std::string& configPath, const std::string& songPath);
  void StartSong(std::unique_ptr<PlayerLink> link, std::unique_ptr<song::LyricTimeline> timeline);
  // Stops and releases the loaded song; false when none was loaded.
  bool ReleaseSong();
  void StoreTune();
  // The song's own settings (karaoke_song_memory.cpp).
  void RecallSong();
  void RememberSong();
  void ResetSong();
  void TogglePauseLocked();
  // Moves the transposition by step semitones within -12..+12 and tells the
  // player. With controlMutex_ held.
  void MoveKeyShiftLocked(std::int32_t step);

  void LoadLyricFont(graphics::BitmapFont& font, const char* fileName, int resourceId,
                     const char* order);
  void LoadSkinSheet();
  void LoadBackground(std::int32_t width, std::int32_t height);
  void SetRectangles(std::int32_t width, std::int32_t height);

  void BeginFrame(std::int64_t showMicros);
  void DrawBackground(graphics::Surface& target);
  bool SongEnded();
  void FollowPlayer(double position);
  double SongTimeAt(double position) const;
  void ChangeSyncOffset(std::int32_t by);
  void ReadHeardTick();
  void FollowSong();
  void LayOutLyrics(std::int32_t width, std::int32_t height);
  std::int32_t LayoutWidth(std::string_view text, const graphics::BitmapFont& fallback);
  void ChangeTempo(std::int32_t by);
  bool StartLine(Walk& walk, song::LyricSyllable* start);
  void StepBall(const song::LyricSyllable& sung, const Walk& walk);
  void DrawPage(graphics::Surface& target);
  void DrawBall(graphics::Surface& target);
  void DrawStrip(graphics::Surface& target);
  void DrawGapBar(graphics::Surface& target);

  // smooth_frame.cpp
  std::int32_t DrawSmoothFrame();
  void StartSmoothSong();
  void FollowCharacterSet();
  const std::string& Decoded(std::string_view text);
  double SmoothTextWidth(std::string_view text);
  double FillShare() const;
  void DrawSmoothPage();
  void DrawSmoothSprite(const graphics::Rect& rect, double x, double y);
  void DrawSmoothStrip();
  void DrawSmoothGapBar();
  void DrawSmoothBanner(double y, const std::string& text);
  double MirrorX(double x, double width) const;

  // Distances of the screen's layout: the classic screen's, or in the smooth
  // look the classic distances times `scale`, in window pixels.
  struct Geometry {
    std::int32_t firstLineY = 35;
    std::int32_t lineGap = 24;  // extra space between lines down to the coming syllable
    std::int32_t textHeight = 0;  // 0: the lyric font's height
    double scale = 1;
  };
  Geometry geometry_;

  PlayerBackend& backend_;
  // Frame thread: the times of the frames and of what they wait for.
  std::optional<std::int64_t> pendingFrameTime_;
  double elapsedMs_ = kClassicStepMs;  // since the previous frame
  bool firstFrame_ = true;
  std::int64_t stopTime_ = 0;        // when the player was first seen stopped
  std::int64_t lastScrollTime_ = 0;  // when the lyrics last moved up a line
  std::vector<double> glideY_;       // every syllable's line glide, fractional
  std::optional<std::int32_t> runSyncOffset_;
  std::string outputName_;  // the audio output of the loaded song
  // The page of the frame being drawn, and the one drawn into page_.
  struct PageOp {
    const song::LyricSyllable* syllable = nullptr;
    std::uint32_t skip = 0;  // leading bytes not drawn
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t highlight = 0;
    bool operator==(const PageOp&) const = default;
  };
  std::vector<PageOp> pageOps_;
  std::vector<PageOp> cachedOps_;
  graphics::Surface page_;
  const graphics::BitmapFont* cachedFontSet_ = nullptr;
  bool pageValid_ = false;
  bool ballShown_ = false;  // a syllable is being sung: the ball is drawn
  std::string songPath_;
  // The song's memory: its hash and what it had kept (frame thread; the hash
  // is set under controlMutex_ and read there by R), and what the singer
  // changed while it played (UI thread writes, frame thread reads).
  platform::SongMemory songMemory_;
  std::optional<std::string> songHash_;
  platform::SongSettings recalled_;
  std::atomic<bool> hasMemory_{false};
  std::atomic<bool> changedBySinger_{false};
  std::atomic<bool> keyChanged_{false};
  std::string configPath_;
  std::unique_ptr<song::LyricTimeline> timeline_;  // frame thread
  std::mutex controlMutex_;                        // guards player_ and panelButtons
  std::unique_ptr<PlayerLink> player_;

  // The smooth look, frame thread (look_ set before it starts).
  std::unique_ptr<smooth::LyricCanvas> canvas_;
  SmoothLook look_;
  bool canvasFontValid_ = false;
  std::string detectedSet_;
  std::string characterSet_;
  std::int32_t characterSetStepsSeen_ = 0;
  std::int64_t characterSetBannerUntil_ = 0;
  bool rightToLeft_ = false;  // the song's lyrics are written right to left
  std::unordered_map<std::string, std::string> decoded_;  // raw bytes to UTF-8
  graphics::Surface fullBackground_;  // the background at its own size
};

}  // namespace karaoke
