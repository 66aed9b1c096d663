#pragma once
// The picture file's rules as tables of cases, each a stream and the plane bytes it makes. The
// kit's decoder (in plain memory) and the program's loader (on the emulated adapter) both run
// every table, so the kit's promise to read a file as the player does is checked case by case.
#include <array>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <vector>

namespace retrace::test_support {

using Bytes = std::vector<uint8_t>;

// --- Tokens as the file holds them.
Bytes operator+(Bytes a, const Bytes& b);
// A literal pair: a, b (a != b makes two bytes).
Bytes picture_pair(uint8_t a, uint8_t b);
// A run: value, value, count.
Bytes picture_run(uint8_t value, uint8_t count);
// `count` copies of `value`, as runs of at most 255.
Bytes picture_runs(uint8_t value, size_t count);
// `unit` over and over, cut to `bytes`.
Bytes repeat_bytes(const Bytes& unit, size_t bytes);

// One token or a few, and the bytes they make from the start of a plane.
struct PictureTokenCase {
  const char* name;
  Bytes stream;
  Bytes produced;
};
std::vector<PictureTokenCase> picture_token_cases();

// A plane of `filled` bytes of 11h, then `last`, the tokens that end it, which make `produced`
// from byte `filled` on (a run past the plane's end makes bytes beyond it, which are no part of
// the picture). The next plane then opens with the pair 22h 33h.
struct PicturePlaneEndCase {
  const char* name;
  size_t filled;
  Bytes last;
  Bytes produced;
};
std::vector<PicturePlaneEndCase> picture_plane_end_cases();
inline constexpr uint8_t plane_end_fill = 0x11;
// The stream of a plane-end case: the fill, the last tokens and the next plane's pair.
Bytes plane_end_stream(const PicturePlaneEndCase& c);
// The bytes the next plane starts with.
inline const Bytes next_plane_opening{0x22, 0x33};

// Whole files, hostile ones among them, and the bytes each of planes 0..2 receives (empty: none;
// bytes past the plane's 8000 are the overrun behind it).
struct PictureFileCase {
  const char* name;
  Bytes file;
  std::array<Bytes, 3> decoded;
};
std::vector<PictureFileCase> picture_file_cases();

void PrintTo(const PictureTokenCase& c, std::ostream* os);
void PrintTo(const PicturePlaneEndCase& c, std::ostream* os);
void PrintTo(const PictureFileCase& c, std::ostream* os);

}  // namespace retrace::test_support
