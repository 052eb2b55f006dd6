/*
 * Draws the lyric screen with Cairo and Pango into an RGB24 image surface that the caller reads
 * through Pixels and Stride. Resize has to succeed before any drawing, because until then cr is
 * null and every Draw or Fill call returns at once. SetFont fixes the family and derives a font
 * size from the wanted line height, and it empties the caches that depend on that font. These
 * caches hold text widths and rendered text pictures, each picture with its shadow and outline,
 * keyed by text and colour. The background is converted from RGB565 with a transparent key, then
 * scaled to cover the canvas once per size and cached.
 */
#include "smooth/lyric_canvas.h"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
// Fontconfig, Pango and HarfBuzz keep their font caches until the process
// ends; LeakSanitizer is told so in every program that draws with them.
extern "C" const char* __lsan_default_suppressions() {
  // Each line of the returned text names one shared library whose leaked allocations LeakSanitizer
  // does not report.
  return "leak:libfontconfig.so\nleak:libpango-1.0.so\nleak:libpangoft2-1.0.so\n"
         "leak:libpangocairo-1.0.so\nleak:libharfbuzz.so\nleak:libcairo.so\n"
         "leak:libglib-2.0.so\nleak:libgobject-2.0.so\n";
}
// Programs whose standard error is read line by line keep it to their own lines.
extern "C" const char* __lsan_default_options() {
  // Leaves out the list of used suppressions that LeakSanitizer would otherwise print at exit.
  return "print_suppressions=0";
}
#endif

namespace smooth {
namespace {

// Pictures of rendered text kept at most; past that the oldest set goes. A
// song's visible lines need a few dozen.
constexpr std::size_t kMaxKeptTexts = 600;

struct SurfaceDeleter {
  void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
using SurfacePtr = std::unique_ptr<cairo_surface_t, SurfaceDeleter>;

struct RenderedText {
  SurfacePtr picture;
  double pad = 0;  // from the picture's corner to the text's corner
};

// Packs a colour as Cairo's premultiplied ARGB32 value, used here only as part of a cache key. For
// example, red at half alpha gives alpha 128 and red 128, that is 0x80800000.
std::uint32_t Premultiplied(double r, double g, double b, double a) {
  const auto c = [a](double v) { return static_cast<std::uint32_t>(std::lround(v * a * 255)); };
  return (static_cast<std::uint32_t>(std::lround(a * 255)) << 24) | (c(r) << 16) | (c(g) << 8) |
         c(b);
}

std::uint32_t Rgb565ToRgb(std::uint16_t p) {
  const std::uint32_t r = (p >> 11) & 0x1F;
  const std::uint32_t g = (p >> 5) & 0x3F;
  const std::uint32_t b = p & 0x1F;
  // Widens each channel to 8 bits by repeating its top bits in the new low bits, so 5-bit 0x1F and
  // 6-bit 0x3F both become 0xFF, and white stays white.
  return (((r << 3) | (r >> 2)) << 16) | (((g << 2) | (g >> 4)) << 8) | ((b << 3) | (b >> 2));
}

// A box blur of radius r along rows then columns, three times: close to a
// Gaussian of the same width.
void BlurAlpha(cairo_surface_t* mask, int r) {
  if (r < 1) return;
  // Cairo requires a flush before reading the pixels directly, and the mark_dirty at the end tells
  // it they were changed.
  cairo_surface_flush(mask);
  unsigned char* data = cairo_image_surface_get_data(mask);
  const int w = cairo_image_surface_get_width(mask);
  const int h = cairo_image_surface_get_height(mask);
  const int stride = cairo_image_surface_get_stride(mask);
  // Each row or column is copied to line first, so the sums read the unblurred values while the
  // results are written in place.
  std::vector<unsigned char> line(static_cast<std::size_t>(std::max(w, h)));
  const auto pass = [&](int count, int length, auto at) {
    for (int i = 0; i < count; ++i) {
      for (int k = 0; k < length; ++k) line[static_cast<std::size_t>(k)] = *at(i, k);
      int sum = 0;
      // The window starts covering -r..r, with positions outside the line counted as zero, so the
      // edges fade toward transparent.
      for (int k = -r; k <= r; ++k) sum += (k >= 0 && k < length) ? line[static_cast<std::size_t>(k)] : 0;
      for (int k = 0; k < length; ++k) {
        *at(i, k) = static_cast<unsigned char>(sum / (2 * r + 1));
        const int out = k - r;
        const int in = k + r + 1;
        if (out >= 0) sum -= line[static_cast<std::size_t>(out)];
        if (in < length) sum += line[static_cast<std::size_t>(in)];
      }
    }
  };
  // Three rounds of rows then columns give the near-Gaussian falloff.
  for (int round = 0; round < 3; ++round) {
    pass(h, w, [&](int y, int x) { return data + y * stride + x; });
    pass(w, h, [&](int x, int y) { return data + y * stride + x; });
  }
  cairo_surface_mark_dirty(mask);
}

}  // namespace

// Holds the Cairo and Pango objects behind LyricCanvas. The constructor creates context and
// layout, Resize creates cr, and SetFont creates font. All of them are released in the destructor.
struct LyricCanvas::State {
  SurfacePtr surface;
  cairo_t* cr = nullptr;
  PangoContext* context = nullptr;
  PangoLayout* layout = nullptr;
  PangoFontDescription* font = nullptr;
  std::string family = "DejaVu Sans";
  // Text widths in pixels for the current font, cleared by SetFont.
  std::unordered_map<std::string, double> widths;
  // Rendered pictures, keyed by text, a 0x01 byte and the premultiplied colour, cleared by
  // SetFont.
  std::unordered_map<std::string, RenderedText> texts;
  SurfacePtr background;        // at its own size
  SurfacePtr scaledBackground;  // at the canvas size
  // Negative means not yet measured for the current font.
  double xHeight = -1;

  State() {
    context = pango_font_map_create_context(pango_cairo_font_map_get_default());
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    // With metric hinting off, measured widths are not rounded to whole pixels and scale smoothly
    // with the font size.
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    pango_cairo_context_set_font_options(context, options);
    cairo_font_options_destroy(options);
    layout = pango_layout_new(context);
  }
  ~State() {
    // cr stays null when no Resize has succeeded.
    if (cr != nullptr) cairo_destroy(cr);
    if (font != nullptr) pango_font_description_free(font);
    g_object_unref(layout);
    g_object_unref(context);
  }

  void SetText(std::string_view utf8) {
    // The byte length is passed explicitly, so the view does not need to be NUL-terminated.
    pango_layout_set_text(layout, utf8.data(), static_cast<int>(utf8.size()));
  }

  // The text's picture in a colour: its shadow, its outline, its letters.
  RenderedText Render(std::string_view utf8, const Colour& colour, double lineHeight) {
    SetText(utf8);
    PangoRectangle ink;
    PangoRectangle logical;
    pango_layout_get_pixel_extents(layout, &ink, &logical);
    // The sizes scale with the line height but have floors. At 40 pixels the outline is 1.8, the
    // offset 1.6, the blur radius 1 and the pad ceil(6.4) = 7.
    const double outline = std::max(1.5, lineHeight * 0.045);
    const double offset = std::max(1.0, lineHeight * 0.04);
    const int blur = static_cast<int>(std::max(1.0, lineHeight * 0.035));
    const double pad = std::ceil(outline + blur + offset + 2);
    const int left = std::min(ink.x, logical.x);
    const int right = std::max(ink.x + ink.width, logical.x + logical.width);
    const int w = static_cast<int>(right - left + 2 * pad);
    const int h = static_cast<int>(logical.height + 2 * pad);
    RenderedText out;
    // The pad also absorbs an ink box starting left of the layout origin, such as an overhanging
    // first letter.
    out.pad = pad - left;
    out.picture.reset(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h));

    SurfacePtr shadow(cairo_image_surface_create(CAIRO_FORMAT_A8, w, h));
    cairo_t* s = cairo_create(shadow.get());
    cairo_move_to(s, out.pad + offset, pad + offset);
    pango_cairo_layout_path(s, layout);
    // A stroke lies half outside the path, so a width of 2 * outline shows an outline-wide edge
    // around the letters.
    cairo_set_line_width(s, 2 * outline);
    cairo_set_line_join(s, CAIRO_LINE_JOIN_ROUND);
    cairo_stroke_preserve(s);
    cairo_fill(s);
    cairo_destroy(s);
    BlurAlpha(shadow.get(), blur);

    cairo_t* c = cairo_create(out.picture.get());
    cairo_set_source_rgba(c, 0, 0, 0, 0.7);
    // The blurred shadow is painted first at 70% black, so the outline and the letters cover it.
    cairo_mask_surface(c, shadow.get(), 0, 0);
    cairo_move_to(c, out.pad, pad);
    pango_cairo_layout_path(c, layout);
    cairo_set_line_width(c, 2 * outline);
    cairo_set_line_join(c, CAIRO_LINE_JOIN_ROUND);
    cairo_set_source_rgb(c, 0.05, 0.05, 0.08);
    // stroke_preserve keeps the path, so the fill that follows uses the same letter shapes on top
    // of the near-black outline.
    cairo_stroke_preserve(c);
    cairo_set_source_rgba(c, colour.r, colour.g, colour.b, colour.a);
    cairo_fill(c);
    cairo_destroy(c);
    cairo_surface_flush(out.picture.get());
    return out;
  }
};

LyricCanvas::LyricCanvas() : state_(std::make_unique<State>()) {
  // Creates the font, the caches and a measured lineHeight_ before any text is drawn.
  SetFont(state_->family, 40);
}

LyricCanvas::~LyricCanvas() = default;

bool LyricCanvas::Resize(std::int32_t width, std::int32_t height) {
  width = std::max(width, 1);
  height = std::max(height, 1);
  // Skipping an unchanged size keeps the drawn canvas and the scaled background.
  if (width == width_ && height == height_ && state_->cr != nullptr) return true;
  if (state_->cr != nullptr) cairo_destroy(state_->cr);
  state_->cr = nullptr;
  state_->surface.reset(cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height));
  // The scaled background is made at the canvas size, so any new size needs it rebuilt.
  state_->scaledBackground.reset();
  // Zeroed before the status check, so a failed surface leaves a 0 by 0 canvas with cr null, and
  // drawing does nothing.
  width_ = height_ = 0;
  if (cairo_surface_status(state_->surface.get()) != CAIRO_STATUS_SUCCESS) {
    state_->surface.reset();
    return false;
  }
  state_->cr = cairo_create(state_->surface.get());
  width_ = width;
  height_ = height;
  return true;
}

void LyricCanvas::SetFont(const std::string& family, double lineHeight) {
  State& s = *state_;
  // An identical request, with the height within 0.01, keeps the font and every cache.
  if (s.font != nullptr && family == s.family && std::abs(lineHeight - lineHeight_) < 0.01) return;
  if (s.font != nullptr) pango_font_description_free(s.font);
  s.family = family.empty() ? "DejaVu Sans" : family;
  s.font = pango_font_description_from_string(s.family.c_str());
  pango_font_description_set_weight(s.font, PANGO_WEIGHT_BOLD);
  // Heights below 4 pixels are raised to 4.
  lineHeight = std::max(lineHeight, 4.0);
  // The font's size is found from the height its line takes: first at the
  // line height as size, then in proportion.
  pango_font_description_set_absolute_size(s.font, lineHeight * PANGO_SCALE);
  pango_layout_set_font_description(s.layout, s.font);
  s.SetText("Xg");
  PangoRectangle logical;
  pango_layout_get_pixel_extents(s.layout, nullptr, &logical);
  if (logical.height > 0) {
    pango_font_description_set_absolute_size(s.font,
                                             lineHeight * lineHeight / logical.height * PANGO_SCALE);
    pango_layout_set_font_description(s.layout, s.font);
    pango_layout_get_pixel_extents(s.layout, nullptr, &logical);
  }
  // The height actually measured becomes lineHeight_, and it sets the sizes in Render.
  lineHeight_ = logical.height > 0 ? logical.height : lineHeight;
  // Widths, pictures and the x-height all depend on the font, so they are dropped.
  s.widths.clear();
  s.texts.clear();
  s.xHeight = -1;
}

double LyricCanvas::XHeight() const {
  State& s = *state_;
  // Measured lazily from the ink height of "x" and kept until the next SetFont; this still mutates
  // state through the pointer although the method is const.
  if (s.xHeight < 0) {
    s.SetText("x");
    PangoRectangle ink;
    pango_layout_get_pixel_extents(s.layout, &ink, nullptr);
    s.xHeight = ink.height;
  }
  return s.xHeight;
}

double LyricCanvas::TextWidth(std::string_view utf8) {
  State& s = *state_;
  const std::string key(utf8);
  if (const auto it = s.widths.find(key); it != s.widths.end()) return it->second;
  s.SetText(utf8);
  PangoRectangle logical;
  // Read in Pango units and divided by PANGO_SCALE to keep fractions of a pixel.
  pango_layout_get_extents(s.layout, nullptr, &logical);
  const double width = static_cast<double>(logical.width) / PANGO_SCALE;
  // Past 2400 entries the whole width cache is emptied rather than trimmed.
  if (s.widths.size() > 4 * kMaxKeptTexts) s.widths.clear();
  s.widths.emplace(key, width);
  return width;
}

std::int32_t LyricCanvas::MissingGlyphs(std::string_view utf8) {
  state_->SetText(utf8);
  // Counts the characters the current font has no glyph for.
  return pango_layout_get_unknown_glyphs_count(state_->layout);
}

bool LyricCanvas::IsRightToLeft(std::string_view utf8) {
  // Invalid UTF-8, like empty text, counts as left-to-right.
  if (!g_utf8_validate(utf8.data(), static_cast<gssize>(utf8.size()), nullptr)) return false;
  // pango_find_base_dir is deprecated in newer Pango; the first strong
  // character's bidirectional class says the same.
  for (const char* p = utf8.data(); p < utf8.data() + utf8.size(); p = g_utf8_next_char(p)) {
    const gunichar c = g_utf8_get_char(p);
    // A code point in one of these three ranges makes the text right-to-left. Digits, spaces and
    // punctuation are skipped, and any other letter found first makes it left-to-right.
    if ((c >= 0x0590 && c <= 0x08FF) || (c >= 0xFB1D && c <= 0xFDFF) ||
        (c >= 0xFE70 && c <= 0xFEFF)) {
      return true;
    }
    if (g_unichar_isalpha(c)) return false;
  }
  return false;
}

void LyricCanvas::SetBackground(const std::uint16_t* pixels, std::int32_t width,
                                std::int32_t height, std::int32_t pitch, std::uint16_t key) {
  State& s = *state_;
  // Both pictures are dropped first, so null, empty or failing input leaves no background and
  // DrawBackground paints black.
  s.background.reset();
  s.scaledBackground.reset();
  if (pixels == nullptr || width <= 0 || height <= 0) return;
  SurfacePtr picture(cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height));
  if (cairo_surface_status(picture.get()) != CAIRO_STATUS_SUCCESS) return;
  unsigned char* data = cairo_image_surface_get_data(picture.get());
  const int stride = cairo_image_surface_get_stride(picture.get());
  for (std::int32_t y = 0; y < height; ++y) {
    const auto* row = reinterpret_cast<const std::uint16_t*>(
        reinterpret_cast<const unsigned char*>(pixels) + static_cast<std::ptrdiff_t>(y) * pitch);
    auto* out = reinterpret_cast<std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
    // Pixels equal to the key become black; the top byte of RGB24 is unused.
    for (std::int32_t x = 0; x < width; ++x) out[x] = row[x] == key ? 0 : Rgb565ToRgb(row[x]);
  }
  cairo_surface_mark_dirty(picture.get());
  s.background = std::move(picture);
}

void LyricCanvas::DrawBackground() {
  State& s = *state_;
  if (s.cr == nullptr) return;
  if (s.background == nullptr) {
    cairo_set_source_rgb(s.cr, 0, 0, 0);
    cairo_paint(s.cr);
    return;
  }
  if (s.scaledBackground == nullptr) {
    // Covering: the larger of the two ratios, the picture centred.
    const double w = cairo_image_surface_get_width(s.background.get());
    const double h = cairo_image_surface_get_height(s.background.get());
    // The larger ratio covers the canvas and crops the overflow. An 800 by 600 canvas and a 320 by
    // 200 picture give a scale of 3, a 960 by 600 picture and an x offset of -80.
    const double scale = std::max(width_ / w, height_ / h);
    s.scaledBackground.reset(cairo_image_surface_create(CAIRO_FORMAT_RGB24, width_, height_));
    cairo_t* c = cairo_create(s.scaledBackground.get());
    cairo_translate(c, (width_ - w * scale) / 2, (height_ - h * scale) / 2);
    cairo_scale(c, scale, scale);
    cairo_set_source_surface(c, s.background.get(), 0, 0);
    cairo_pattern_set_filter(cairo_get_source(c), CAIRO_FILTER_GOOD);
    // Padding repeats the edge pixels, so filtering at the borders does not blend in transparency.
    cairo_pattern_set_extend(cairo_get_source(c), CAIRO_EXTEND_PAD);
    cairo_paint(c);
    cairo_destroy(c);
  }
  // SOURCE replaces every canvas pixel; OVER is restored for the drawing that follows.
  cairo_set_operator(s.cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_surface(s.cr, s.scaledBackground.get(), 0, 0);
  cairo_paint(s.cr);
  cairo_set_operator(s.cr, CAIRO_OPERATOR_OVER);
}

void LyricCanvas::DrawText(double x, double y, std::string_view utf8, const Colour& colour,
                           const Colour& fill, double share) {
  State& s = *state_;
  if (s.cr == nullptr || utf8.empty()) return;
  const auto picture = [&](const Colour& c) -> const RenderedText& {
    std::string key(utf8);
    key += '\x01';
    // Colours that premultiply to the same value share one picture.
    key += std::to_string(Premultiplied(c.r, c.g, c.b, c.a));
    auto it = s.texts.find(key);
    if (it == s.texts.end()) {
      // At 600 pictures the whole cache is emptied before the new one is added.
      if (s.texts.size() >= kMaxKeptTexts) s.texts.clear();
      it = s.texts.emplace(std::move(key), s.Render(utf8, c, lineHeight_)).first;
    }
    return it->second;
  };
  share = std::clamp(share, 0.0, 1.0);
  // A share of 0 draws only the base colour, 1 only the fill colour, and values between draw the
  // base with the fill clipped over it.
  if (share < 1) {
    const RenderedText& base = picture(colour);
    // The position is rounded to whole pixels, so the picture is copied without resampling;
    // subtracting the pad puts the text's corner at x and y.
    cairo_set_source_surface(s.cr, base.picture.get(), std::round(x - base.pad),
                             std::round(y - base.pad));
    cairo_paint(s.cr);
  }
  if (share <= 0) return;
  const RenderedText& filled = picture(fill);
  const double width = TextWidth(utf8);
  cairo_save(s.cr);
  if (share < 1) {
    // Right-to-left text fills from its right-hand end.
    const double cut = width * share;
    if (IsRightToLeft(utf8)) {
      cairo_rectangle(s.cr, x + width - cut, 0, width_, height_);
    } else {
      cairo_rectangle(s.cr, 0, 0, x + cut, height_);
    }
    cairo_clip(s.cr);
  }
  cairo_set_source_surface(s.cr, filled.picture.get(), std::round(x - filled.pad),
                           std::round(y - filled.pad));
  cairo_paint(s.cr);
  // Restoring drops the clip, so later drawing is not limited by it.
  cairo_restore(s.cr);
}

void LyricCanvas::FillRect(double x, double y, double width, double height,
                           const Colour& colour) {
  State& s = *state_;
  if (s.cr == nullptr) return;
  cairo_set_source_rgba(s.cr, colour.r, colour.g, colour.b, colour.a);
  cairo_rectangle(s.cr, x, y, width, height);
  cairo_fill(s.cr);
}

void LyricCanvas::DrawSprite(const std::uint16_t* pixels, std::int32_t pitch, std::int32_t left,
                             std::int32_t top, std::int32_t width, std::int32_t height,
                             std::uint16_t key, double x, double y, double scale) {
  State& s = *state_;
  if (s.cr == nullptr || pixels == nullptr || width <= 0 || height <= 0) return;
  SurfacePtr sprite(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height));
  if (cairo_surface_status(sprite.get()) != CAIRO_STATUS_SUCCESS) return;
  unsigned char* data = cairo_image_surface_get_data(sprite.get());
  const int stride = cairo_image_surface_get_stride(sprite.get());
  for (std::int32_t row = 0; row < height; ++row) {
    // Reads the sprite's rectangle at left and top out of a larger RGB565 sheet whose pitch is in
    // bytes.
    const auto* in = reinterpret_cast<const std::uint16_t*>(
        reinterpret_cast<const unsigned char*>(pixels) +
        static_cast<std::ptrdiff_t>(top + row) * pitch) + left;
    auto* out = reinterpret_cast<std::uint32_t*>(data + static_cast<std::ptrdiff_t>(row) * stride);
    for (std::int32_t col = 0; col < width; ++col) {
      // Key pixels become fully transparent; every other pixel is opaque.
      out[col] = in[col] == key ? 0 : 0xFF000000u | Rgb565ToRgb(in[col]);
    }
  }
  cairo_surface_mark_dirty(sprite.get());
  cairo_save(s.cr);
  // Translating before scaling keeps the sprite's top-left corner at x and y at any scale.
  cairo_translate(s.cr, x, y);
  cairo_scale(s.cr, scale, scale);
  cairo_set_source_surface(s.cr, sprite.get(), 0, 0);
  cairo_pattern_set_filter(cairo_get_source(s.cr), CAIRO_FILTER_GOOD);
  cairo_paint(s.cr);
  cairo_restore(s.cr);
}

void LyricCanvas::DrawBanner(double y, double textHeight, std::string_view utf8,
                             const Colour& colour) {
  State& s = *state_;
  if (s.cr == nullptr) return;
  // Uses its own layout and font, so the cached measurements and pictures for the lyric font stay
  // valid.
  PangoLayout* layout = pango_layout_new(s.context);
  PangoFontDescription* font = pango_font_description_from_string(s.family.c_str());
  pango_font_description_set_weight(font, PANGO_WEIGHT_BOLD);
  pango_font_description_set_absolute_size(font, std::max(textHeight * 0.8, 4.0) * PANGO_SCALE);
  pango_layout_set_font_description(layout, font);
  pango_layout_set_text(layout, utf8.data(), static_cast<int>(utf8.size()));
  PangoRectangle logical;
  pango_layout_get_pixel_extents(layout, nullptr, &logical);
  // At a text height of 30 the margin is 15, the box is 45 pixels wider and 9 pixels taller than
  // the text, and the text starts at x 30, 4.5 below y.
  const double margin = textHeight * 0.5;
  const double boxWidth = logical.width + 3 * margin;
  const double boxHeight = logical.height + margin * 0.6;
  cairo_set_source_rgba(s.cr, colour.r, colour.g, colour.b, colour.a);
  // Starting at x -2 pushes the box's left stroke off the canvas, so the banner seems to come out
  // of the left edge.
  cairo_rectangle(s.cr, -2, y, boxWidth + 2, boxHeight);
  cairo_fill_preserve(s.cr);
  cairo_set_source_rgb(s.cr, 0, 0, 0);
  cairo_set_line_width(s.cr, std::max(1.0, textHeight / 12));
  cairo_stroke(s.cr);
  cairo_set_source_rgb(s.cr, 1, 1, 1);
  cairo_move_to(s.cr, 2 * margin, y + margin * 0.3);
  pango_cairo_show_layout(s.cr, layout);
  pango_font_description_free(font);
  g_object_unref(layout);
}

const std::uint32_t* LyricCanvas::Pixels() const {
  if (state_->surface == nullptr) return nullptr;
  // Flushing makes pending Cairo drawing visible in the returned memory.
  cairo_surface_flush(state_->surface.get());
  // One 32-bit value per pixel with its top byte unused, rows Stride bytes apart; null before a
  // successful Resize.
  return reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(state_->surface.get()));
}

std::int32_t LyricCanvas::Stride() const {
  // In bytes per row, and 0 when there is no surface.
  return state_->surface != nullptr ? cairo_image_surface_get_stride(state_->surface.get()) : 0;
}

}  // namespace smooth
