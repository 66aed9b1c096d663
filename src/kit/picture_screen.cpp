#include "kit/picture_screen.h"

#include <algorithm>

#include "control/program.h"
#include "effects/display_setup.h"
#include "effects/picture_loader.h"
#include "platform/video/scan_out.h"

namespace retrace::kit {

RgbImage picture_screen(std::span<const uint8_t> file_bytes, platform::AdapterKind adapter) {
  auto data = std::make_shared<platform::MemoryDataSource>();
  data->add("bild.pcm", std::vector<uint8_t>(file_bytes.begin(), file_bytes.end()));
  platform::Machine machine({adapter, data, platform::builtin_rom_font()});
  Program program(machine);
  // The steps of the show's start-up that concern the picture, in its order, with every plane
  // shown at the end as the reveal does.
  machine.bios().set_video_mode(platform::video_mode_graphics);
  set_plane_enable(program, 0x08);
  load_picture(program, picture_plane_count, picture_plane_size, picture_read_length,
               2 * picture_row_bytes);
  set_up_split_screen(program);
  set_up_palette(program);
  write_display_start(program, display_start_base);
  set_plane_enable(program, 0x0F);
  // The start address takes effect at the next vertical retrace.
  machine.advance_to_next_retrace();
  platform::Picture picture;
  platform::scan_out(machine.video(), machine.refresh_number(), picture);
  return RgbImage{picture.width, picture.height, std::move(picture.pixels)};
}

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
         (rows.size() == 1 ? " shows" : " show") + " again in a strip at the bottom of the screen (scan lines 391-399 on VGA" +
         (only_vga_row ? ", its last one only" : "") +
         "), where the picture's decoding area shows; keep picture rows 0-8 black to hide the "
         "strip, or accept it";
}

}  // namespace retrace::kit
