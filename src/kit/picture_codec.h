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
// through those rules to exactly the planes it was given. The eight colours and how an image's
// colours are matched to them are in picture_colours.h; fitting an image of another size to the
// picture is in picture_fit.h.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "files/png_io.h"
#include "kit/picture_colours.h"
#include "program/formats.h"

namespace retrace::kit {

inline constexpr int picture_width = 640;
inline constexpr int picture_height = 100;
inline constexpr size_t picture_row_bytes = picture_width / 8;
static_assert(picture_plane_size == picture_row_bytes * picture_height);
// A plane takes tokens only while fewer than this many of its bytes are made.
inline constexpr size_t picture_plane_end_test = picture_plane_size - 2;  // 7998
inline constexpr size_t picture_longest_run = 255;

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

PicturePlanes planes_from_indices(const ColourIndices& indices);
ColourIndices indices_from_planes(const PicturePlanes& planes);
platform::Picture image_from_planes(const PicturePlanes& planes);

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
