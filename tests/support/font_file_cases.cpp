/*
 * Builds the table by cutting or zero-padding one numbered byte pattern to the font's size.
 */
#include "support/font_file_cases.h"

#include <algorithm>

#include "program/formats.h"

namespace retrace::test_support {

std::vector<FontFileCase> font_file_cases() {
  std::vector<FontFileCase> cases;
  for (size_t length : {0, 1, 128, 7680, 15361, 23039, 23040, 23041, 40000}) {
    FontFileCase c{length, std::vector<uint8_t>(length), std::vector<uint8_t>(big_font_size, 0)};
    // Starting at 1 keeps the one-byte file's `held` different from the empty file's.
    for (size_t i = 0; i < length; ++i) c.file[i] = static_cast<uint8_t>(i * 7 + 1);
    std::copy_n(c.file.begin(), std::min(length, big_font_size), c.held.begin());
    cases.push_back(std::move(c));
  }
  return cases;
}

}  // namespace retrace::test_support
