// The kit's picture decoder against the program's loader: the same bytes, as bild.pcm, go through
// the decoder in plain memory and through the loader on an emulated VGA. The kit reads a file as
// the player does, so the planes must agree byte for byte, in the loader's scratch area and in
// the rows it copies out; any difference aborts.
#include <cstdlib>
#include <memory>
#include <vector>

#include "effects/picture_loader.h"
#include "kit/picture_codec.h"
#include "platform/machine.h"
#include "program/formats.h"
#include "program/program.h"

namespace {

using namespace retrace;

// The loader decodes plane by plane into video memory from here, then copies the rows to the
// top of the split area, picture_row_pitch bytes apart.
constexpr size_t scratch_start = 2 * picture_plane_size;
constexpr size_t copied_rows = kit::picture_height;
constexpr size_t copied_row_bytes = kit::picture_row_bytes;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const kit::DecodedPicture decoded = kit::decode_picture({data, size});

  auto source = std::make_shared<platform::MemoryDataSource>();
  source->add("bild.pcm", std::vector<uint8_t>(data, data + size));
  platform::Machine machine(platform::MachineConfig{platform::AdapterKind::vga, source});
  Program program(machine);
  machine.bios().set_video_mode(platform::video_mode_graphics);
  load_picture(program, picture_plane_count, picture_plane_size, picture_read_length,
               picture_row_pitch);

  const platform::VideoMemory& memory = machine.video().memory();
  for (int p = 0; p < picture_plane_count; ++p) {
    const kit::PicturePlane& plane = decoded.planes[p];
    for (size_t i = 0; i < picture_plane_size; ++i) {
      if (memory.planes[p][scratch_start + i] != plane[i]) std::abort();
    }
    for (size_t row = 0; row < copied_rows; ++row) {
      for (size_t x = 0; x < copied_row_bytes; ++x) {
        if (memory.planes[p][row * picture_row_pitch + x] != plane[row * copied_row_bytes + x])
          std::abort();
      }
    }
  }
  // The fourth plane takes no picture bytes: its copied rows are the scratch area's zeros.
  for (size_t row = 0; row < copied_rows; ++row) {
    for (size_t x = 0; x < copied_row_bytes; ++x) {
      if (memory.planes[3][row * picture_row_pitch + x] != 0) std::abort();
    }
  }
  return 0;
}
