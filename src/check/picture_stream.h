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
// The decoder here models exactly that, in plain memory; the kit's encoder (kit/picture_codec.h)
// makes streams that read back through it to exactly the planes it was given.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "program/formats.h"

namespace retrace::kit {

inline constexpr int picture_width = 640;
inline constexpr int picture_height = 100;
inline constexpr size_t picture_row_bytes = picture_width / 8;
static_assert(picture_plane_size == picture_row_bytes * picture_height);
// A plane takes tokens only while fewer than this many of its bytes are made.
inline constexpr size_t picture_plane_end_test = picture_plane_size - 2;  // 7998
inline constexpr size_t picture_longest_run = 255;
// The stream bytes of a literal pair and of a run.
inline constexpr int literal_pair_bytes = 2;
inline constexpr int run_token_bytes = 3;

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

}  // namespace retrace::kit
