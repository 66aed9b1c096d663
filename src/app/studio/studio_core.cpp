// The studio's format core: the kit's own text, font, picture and sample code, compiled for the
// web page that makes shows. The page decodes images and sounds and draws letters itself; from
// there every byte is made here, by the same routines as retrace-kit's commands.
//
// Each call leaves its result for the page to read: the file's bytes (empty when refused), a
// picture (the coded picture, or the font's sheet) and one line per message,
// "LINE:COLUMN<TAB>SEVERITY<TAB>TEXT" (the place empty when a message has none), SEVERITY being
// error, warning or note.
#include <emscripten/emscripten.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "check/picture_strip.h"
#include "check/text_files.h"
#include "check/text_markup.h"
#include "kit/big_font_render.h"
#include "kit/big_font_sheet.h"
#include "kit/picture_codec.h"
#include "kit/picture_fit.h"
#include "kit/sample_file.h"

namespace {

using namespace retrace;

struct StudioResult {
  std::vector<uint8_t> bytes;
  platform::Picture picture;
  std::vector<uint8_t> picture_rgba;
  std::string messages;
  long long left = 0;  // bytes left below the file's limit; negative when over it
};
StudioResult result;

void begin() {
  result = {};
}

void say(const char* severity, const std::string& text, const kit::SourcePosition* at = nullptr) {
  if (at) result.messages += std::to_string(at->line) + ":" + std::to_string(at->column);
  result.messages += std::string("\t") + severity + "\t" + text + "\n";
}

void keep_picture(const platform::Picture& picture) {
  result.picture = picture;
  result.picture_rgba.resize(picture.pixels.size() * 4);
  for (size_t i = 0; i < picture.pixels.size(); ++i) {
    const uint32_t rgb = picture.pixels[i];
    result.picture_rgba[i * 4 + 0] = static_cast<uint8_t>(rgb >> 16);
    result.picture_rgba[i * 4 + 1] = static_cast<uint8_t>(rgb >> 8);
    result.picture_rgba[i * 4 + 2] = static_cast<uint8_t>(rgb);
    result.picture_rgba[i * 4 + 3] = 255;
  }
}

// RGBA bytes as the browser decoded them, the alpha left out as the kit's PNG reading does.
platform::Picture picture_from_rgba(const uint8_t* rgba, int width, int height) {
  platform::Picture picture;
  picture.resize(width, height);
  for (size_t i = 0; i < picture.pixels.size(); ++i) {
    picture.pixels[i] = static_cast<uint32_t>(rgba[i * 4]) << 16 |
                        static_cast<uint32_t>(rgba[i * 4 + 1]) << 8 | rgba[i * 4 + 2];
  }
  return picture;
}

void keep_font(const kit::BigFont& font) {
  result.bytes = kit::big_font_to_bytes(font);
  keep_picture(kit::draw_font_sheet(font));
}

}  // namespace

extern "C" {

// A show text from its markup (kind 0 the scroll text, 1 the wave text), as `text encode` makes
// it; left is the bytes the file may still grow by.
EMSCRIPTEN_KEEPALIVE void studio_text(int kind_number, const char* source) {
  begin();
  const kit::TextKind kind = kind_number == 0 ? kit::TextKind::scroll : kit::TextKind::wave;
  const kit::ParsedMarkup parsed = kit::parse_text_markup(source, kind);
  // Codes and their end (of what was understood), against what the player reads of the file.
  const size_t stored = parsed.codes.size() + (parsed.codes.empty() || parsed.codes.back() ? 1 : 0);
  const size_t room =
      kind == kit::TextKind::scroll ? scroll_text_size : kit::wave_text_last_end_offset;
  result.left = static_cast<long long>(room) - static_cast<long long>(stored);
  for (const kit::MarkupProblem& problem : parsed.problems)
    say("error", problem.message, &problem.at);
  if (!parsed.problems.empty()) return;
  const kit::BuiltTextFile built = kit::build_text_file(kind, parsed.codes);
  for (const kit::TextFinding& finding : built.findings) {
    const bool placed = finding.character && *finding.character < parsed.positions.size();
    say(finding.severity == kit::TextFinding::Severity::warning ? "warning" : "error",
        finding.message, placed ? &parsed.positions[*finding.character] : nullptr);
  }
  if (kit::any_refusal(built.findings)) return;
  if (kind == kit::TextKind::wave) {
    const kit::DecodedTextFile decoded = kit::decode_text_file(kind, built.bytes);
    if (const auto finding = kit::missing_reveal_finding(decoded.codes))
      say("warning", finding->message);
  }
  result.bytes = built.bytes;
}

// The picture from an image's RGBA bytes: scaled and cropped to 640x100 first when fit is set,
// then coded within max_bytes as `picture encode` codes it. The picture result is the coded
// picture as the player shows it.
EMSCRIPTEN_KEEPALIVE void studio_picture(const uint8_t* rgba, int width, int height, int fit,
                                         int dither, int max_bytes) {
  begin();
  platform::Picture image = picture_from_rgba(rgba, width, height);
  if (fit) image = kit::fit_picture(image);
  kit::EncodedPicture encoded;
  std::string error;
  const kit::PictureEncodeOptions options{
      .dither = dither != 0,
      .max_bytes = max_bytes > 0 ? static_cast<size_t>(max_bytes) : picture_read_length};
  const bool coded = kit::encode_picture(image, options, encoded, error);
  if (!encoded.coded.pixels.empty()) keep_picture(encoded.coded);
  if (!coded) {
    say("error", error);
    return;
  }
  if (const auto warning = kit::colour_mapping_warning(encoded.mapping, options.dither))
    say("warning", *warning);
  if (const std::string strip = kit::bottom_strip_warning(encoded.planes); !strip.empty())
    say("warning", strip);
  char mean[32];
  std::snprintf(mean, sizeof mean, "%.3f", encoded.mean_error);
  say("note", std::to_string(encoded.stream.size()) + " of " + std::to_string(options.max_bytes) +
                  " bytes, mean colour error " + mean +
                  (encoded.fitted_to_budget ? " (colours chosen again to fit)" : ""));
  result.left =
      static_cast<long long>(options.max_bytes) - static_cast<long long>(encoded.stream.size());
  result.bytes = encoded.stream;
}

// The font from a sheet's RGBA bytes, as `font from-sheet` reads it.
EMSCRIPTEN_KEEPALIVE void studio_font_from_sheet(const uint8_t* rgba, int width, int height,
                                                 int snap) {
  begin();
  kit::BigFont font{};
  std::string error;
  kit::SheetReadReport report;
  if (!kit::read_font_sheet(picture_from_rgba(rgba, width, height), font, error,
                            kit::SheetReadOptions{snap != 0}, &report)) {
    say("error", error);
    return;
  }
  if (report.snapped_pixels > 0)
    say("note", std::to_string(report.snapped_pixels) + " pixels snapped to the nearest colour");
  keep_font(font);
}

// The font from letter shapes the page drew: rows holds 32 rows of 32 bits for each of the 60
// codes, bit 31 the leftmost pixel. Painted in a scheme (0 gradient, 1 outline, 2 shadow) with a
// ramp by name or as colour values ("7,3,1"), as `font build` paints FreeType's shapes.
EMSCRIPTEN_KEEPALIVE void studio_font_from_shapes(const uint32_t* rows, int cap_top_row,
                                                  int baseline_row, int scheme, const char* ramp,
                                                  int outline_colour, int shadow_colour,
                                                  int shadow_offset) {
  begin();
  kit::GlyphShapes shapes;
  for (int glyph = 0; glyph < kit::big_font_glyph_count; ++glyph) {
    std::memcpy(shapes.glyphs[glyph].rows.data(), rows + glyph * kit::big_glyph_size,
                sizeof(uint32_t) * kit::big_glyph_size);
  }
  shapes.cap_top_row = cap_top_row;
  shapes.baseline_row = baseline_row;
  kit::ColourOptions colours;
  colours.scheme = scheme == 1   ? kit::ColourScheme::outline
                   : scheme == 2 ? kit::ColourScheme::shadow
                                 : kit::ColourScheme::gradient;
  std::string error;
  if (!kit::parse_ramp(ramp, colours.ramp, error)) {
    say("error", error);
    return;
  }
  colours.outline_colour = outline_colour;
  colours.shadow_colour = shadow_colour;
  colours.shadow_offset = shadow_offset;
  keep_font(kit::colour_glyph_shapes(shapes, colours));
}

// The ramps the kit knows, a line "name<TAB>colours<TAB>description" each, the default first.
EMSCRIPTEN_KEEPALIVE const char* studio_ramps() {
  static const std::string lines = [] {
    std::string text;
    for (const kit::NamedRamp& ramp : kit::named_ramps()) {
      std::string colours;
      for (int colour : ramp.colours)
        colours += (colours.empty() ? "" : ",") + std::to_string(colour);
      text += std::string(ramp.name) + "\t" + colours + "\t" + std::string(ramp.description) + "\n";
    }
    return text;
  }();
  return lines.c_str();
}

// The sample file from a mono sound at the tick rate (full scale 1), as `sample encode` makes it
// once it has resampled the sound.
EMSCRIPTEN_KEEPALIVE void studio_sample(const float* sound, int count, int cut, int loop,
                                        int keep_level) {
  begin();
  const kit::SampleEncodeOptions options{
      .cut = cut != 0, .loop = loop != 0, .keep_level = keep_level != 0};
  const size_t samples = count > 0 ? static_cast<size_t>(count) : 0;
  const size_t capacity = options.loop ? kit::loop_capacity : kit::sample_file_capacity;
  result.left = static_cast<long long>(capacity) - static_cast<long long>(samples);
  if (samples == 0) {
    say("error", "the sound is empty");
    return;
  }
  if (samples > capacity && !options.cut) {
    say("error", "the sound lasts " + kit::sample_seconds_text(samples, false) +
                     ", longer than the " + kit::sample_seconds_text(capacity) +
                     (options.loop ? " one pass of the player can loop" : " the file can hold") +
                     ": shorten it, or choose Cut to fit");
    return;
  }
  // A sound cut to fit is levelled by what the kit reads of it: what fits, and as much again as
  // its resampler needs to settle.
  constexpr size_t settle_ticks = 1024;
  const size_t used = options.cut ? std::min(samples, capacity + settle_ticks) : samples;
  kit::SampleReport report;
  kit::sample_from_ticks(std::span<const float>(sound, used), options, report, result.bytes);
  if (report.was_cut)
    say("note",
        "cut to " + kit::sample_seconds_text(report.sound_samples) + " with a short fade-out");
  if (options.loop && report.loop_plays > 1)
    say("note", "plays " + std::to_string(report.loop_plays) + " times in each pass");
}

// The markup of a stored text, as `text decode` writes it, for editing a show that was opened.
EMSCRIPTEN_KEEPALIVE void studio_text_markup(int kind_number, const uint8_t* file, int size) {
  begin();
  const kit::TextKind kind = kind_number == 0 ? kit::TextKind::scroll : kit::TextKind::wave;
  const kit::DecodedTextFile decoded =
      kit::decode_text_file(kind, std::span<const uint8_t>(file, size > 0 ? size : 0));
  for (const kit::TextFinding& finding : decoded.findings)
    say(finding.severity == kit::TextFinding::Severity::warning ? "warning" : "error",
        finding.message);
  std::vector<uint8_t> codes = decoded.codes;
  if (!codes.empty() && codes.back() == 0) codes.pop_back();
  const std::string markup = kit::print_text_markup(codes, kind);
  result.bytes.assign(markup.begin(), markup.end());
}

// The sheet of a stored font, for the view of its letters.
EMSCRIPTEN_KEEPALIVE void studio_font_view(const uint8_t* file, int size) {
  begin();
  keep_font(kit::big_font_from_bytes(std::span<const uint8_t>(file, size > 0 ? size : 0)));
}

// A stored picture as the player shows it.
EMSCRIPTEN_KEEPALIVE void studio_picture_view(const uint8_t* file, int size) {
  begin();
  const kit::DecodedPicture decoded =
      kit::decode_picture(std::span<const uint8_t>(file, size > 0 ? size : 0));
  keep_picture(kit::image_from_planes(decoded.planes));
  result.left = static_cast<long long>(picture_read_length) - size;
}

EMSCRIPTEN_KEEPALIVE const uint8_t* studio_bytes() {
  return result.bytes.data();
}
EMSCRIPTEN_KEEPALIVE int studio_byte_count() {
  return static_cast<int>(result.bytes.size());
}
EMSCRIPTEN_KEEPALIVE const char* studio_messages() {
  return result.messages.c_str();
}
EMSCRIPTEN_KEEPALIVE double studio_left() {
  return static_cast<double>(result.left);
}
EMSCRIPTEN_KEEPALIVE const uint8_t* studio_picture_rgba() {
  return result.picture_rgba.data();
}
EMSCRIPTEN_KEEPALIVE int studio_picture_width() {
  return result.picture.width;
}
EMSCRIPTEN_KEEPALIVE int studio_picture_height() {
  return result.picture.height;
}
}
