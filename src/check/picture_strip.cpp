#include "check/picture_strip.h"

#include <algorithm>

namespace retrace::kit {

std::vector<int> picture_rows_in_bottom_strip(const PicturePlanes& planes) {
  std::vector<int> rows;
  for (int row : bottom_strip_picture_rows) {
    const size_t start = static_cast<size_t>(row) * picture_row_bytes;
    const bool lit = std::any_of(planes.begin(), planes.end(), [&](const PicturePlane& plane) {
      return std::any_of(plane.begin() + static_cast<std::ptrdiff_t>(start),
                         plane.begin() + static_cast<std::ptrdiff_t>(start + picture_row_bytes),
                         [](uint8_t b) { return b != 0; });
    });
    if (lit) rows.push_back(row);
  }
  return rows;
}

std::string bottom_strip_warning(const PicturePlanes& planes) {
  const std::vector<int> rows = picture_rows_in_bottom_strip(planes);
  if (rows.empty()) return "";
  std::string list;
  for (size_t i = 0; i < rows.size(); ++i) {
    list += (i == 0 ? "" : i + 1 == rows.size() ? " and " : ", ") + std::to_string(rows[i]);
  }
  const bool only_vga_row = rows.size() == 1 && rows[0] == bottom_strip_vga_only_row;
  return std::string("picture row") + (rows.size() == 1 ? " " : "s ") + list +
         (rows.size() == 1 ? " shows" : " show") +
         " again in a strip at the bottom of the screen (scan lines 391-399 on VGA" +
         (only_vga_row ? ", its last one only" : "") +
         "), where the picture's decoding area shows; keep picture rows 0-8 black to hide the "
         "strip, or accept it";
}

}  // namespace retrace::kit
