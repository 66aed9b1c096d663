#pragma once
// The run-length coded picture file bild.pcm: 640x100 pixels in eight colours, three bit planes of
// 8000 bytes, coded one plane after the other with no header.
//
// A token is a literal pair a, b (a != b, two bytes made) or a run a, a, n (n copies of a). The
// player takes tokens for a plane only while fewer than 7998 of its bytes are made; the token that
// reaches 7998 or more is the plane's last, and the next stream byte opens the next plane. So the
// last two bytes of a plane are made only by a last token that runs over them, and stay zero
// otherwise. Only the first 9999 bytes of the file are read, into a 15000-byte buffer that is zero
// behind them.
//
// The decoder here models exactly that, in plain memory; the encoder makes streams that read back
// through those rules to exactly the planes it was given.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "files/png_io.h"
#include "program/formats.h"

namespace retrace::kit {

inline constexpr int picture_width = 640;
inline constexpr int picture_height = 100;
inline constexpr size_t picture_row_bytes = picture_width / 8;
static_assert(picture_plane_size == picture_row_bytes * picture_height);
// A plane takes tokens only while fewer than this many of its bytes are made.
inline constexpr size_t picture_plane_end_test = picture_plane_size - 2;  // 7998
inline constexpr int picture_colour_count = 8;
inline constexpr size_t picture_longest_run = 255;

// The colours of values 0..7 (plane 0 adds 1, plane 1 adds 2, plane 2 adds 4), as 0x00RRGGBB.
inline constexpr std::array<uint32_t, picture_colour_count> picture_palette = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA};

// Their names, for messages and help.
inline constexpr std::array<const char*, picture_colour_count> picture_colour_names = {
    "black", "blue", "green", "cyan", "red", "magenta", "brown", "light grey"};

using PicturePlane = std::array<uint8_t, picture_plane_size>;
using PicturePlanes = std::array<PicturePlane, picture_plane_count>;

struct DecodedPicture {
  PicturePlanes planes{};
  // Stream bytes each plane took; 0 for a plane never reached.
  std::array<size_t, picture_plane_count> plane_stream_bytes{};
  size_t stream_length = 0;  // stream bytes taken by all planes together
  // False when the buffer ended before the last plane was done: the rest stays as it was.
  bool complete = true;
  int planes_done = 0;
};

// Decodes file bytes as the player does: only the first 9999 are used, zeros behind them, and
// nothing is read past the 15000-byte buffer (decoding stops there).
DecodedPicture decode_picture(std::span<const uint8_t> file_bytes);

// One colour value (0..7) per pixel, row by row.
using ColourIndices = std::vector<uint8_t>;

PicturePlanes planes_from_indices(const ColourIndices& indices);
ColourIndices indices_from_planes(const PicturePlanes& planes);
platform::Picture image_from_planes(const PicturePlanes& planes);

// The palette colour nearest to `rgb` as the eye sees it (by distance in a perceptual colour
// space; see picture_codec.cpp).
uint8_t nearest_picture_colour(uint32_t rgb);

// Each pixel's colour error for each of the eight colours, as the colour match measures it (the
// distance itself, not its square, so that a mean over the pixels reads as a typical error).
using PictureColourErrors = std::vector<std::array<float, picture_colour_count>>;
PictureColourErrors picture_colour_errors(const platform::Picture& image);

// The mean of those errors over a choice of colours: how far the coded picture is from the image.
double mean_colour_error(const PictureColourErrors& errors, const ColourIndices& chosen);

// Scales `image` to cover 640x100 with its aspect kept and crops the centre (area average when
// shrinking, bilinear when enlarging).
platform::Picture fit_picture(const platform::Picture& image);

// Whether a plane's bytes can be coded at all: its last token must start before byte 7998, so byte
// 7999 is either zero or made by a run that also covers bytes 7997 and 7998.
bool plane_end_codable(const PicturePlane& plane);

// The shortest token stream that reads back to exactly `plane`; the plane must be codable.
std::vector<uint8_t> encode_plane(const PicturePlane& plane);

struct PictureEncodeOptions {
  bool dither = false;  // 4x4 ordered dither instead of plain nearest colours
  // The most stream bytes the coded picture may take; colours are chosen again to fit it.
  size_t max_bytes = picture_read_length;
};

// What the mapping to eight colours kept of the source.
struct ColourMapping {
  std::vector<uint8_t> colours_used;     // colour values, ascending
  bool source_has_more_colours = false;  // the source holds more than two distinct colours
  double source_contrast = 0;            // standard deviation of the perceived lightness
  double coded_contrast = 0;
};

// A warning, with its fix, when the mapped picture kept one or two colours of a richer source or
// lost most of its contrast; none when it looks like its source.
std::optional<std::string> colour_mapping_warning(const ColourMapping& mapping, bool dithered);

struct EncodedPicture {
  platform::Picture coded;  // the picture as the player will show it
  PicturePlanes planes{};
  std::vector<uint8_t> stream;
  std::array<size_t, picture_plane_count> plane_stream_bytes{};
  int changed_pixels = 0;  // pixels at the end of row 99 changed so that the planes can be coded
  ColourMapping mapping;
  // Whether the nearest colours did not fit and the colours were chosen again for the budget.
  bool fitted_to_budget = false;
  size_t nearest_bytes = 0;      // what the nearest colours (or their dither) would have taken
  double mean_error = 0;         // the coded picture's mean colour error from the image
  bool stream_too_long = false;  // refused for its size; `coded` and `planes` are still filled
};

// Codes a 640x100 image within `options.max_bytes`. A picture whose nearest colours fit is coded
// with them; one that does not has its colours chosen again until it fits (see
// picture_budget.h). Fails with a message for another size, or for a budget so small that even
// the plainest picture does not fit; in the latter case everything but `stream` is still filled
// in.
bool encode_picture(const platform::Picture& image, const PictureEncodeOptions& options,
                    EncodedPicture& encoded, std::string& error);

}  // namespace retrace::kit
