#pragma once
// Big font files (font32.fnt) of every telling length, as one table that the kit's reader and the
// program's loader both run: the player reads 23040 bytes and never looks at the count, so what a
// short file lacks stays zero and what a long one has beyond is never seen.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace retrace::test_support {

struct FontFileCase {
  size_t length;
  std::vector<uint8_t> file;  // `length` numbered bytes
  // The 23040 bytes the player holds: the file's first ones, zeros behind a short file.
  std::vector<uint8_t> held;
};
std::vector<FontFileCase> font_file_cases();

}  // namespace retrace::test_support
