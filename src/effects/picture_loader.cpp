/*
 * Reads a run-length coded picture and puts it on the display in two passes. decode_planes expands
 * each plane into the same scratch offsets, told apart by the map mask alone, and copy_rows then
 * spreads the packed 80-byte rows to their pitch, all planes at once. Both passes read their sizes
 * from the loader's state, so load_picture sets these, and the mask for plane 0, first.
 */
#include "effects/picture_loader.h"

#include "program/data_files.h"
#include "program/video_access.h"

namespace retrace {
namespace {

constexpr uint16_t copied_row_bytes = 80;
constexpr uint8_t graphics_mode_register = 0x05;

// Decodes the coded stream into picture_scratch, one plane after another, each as one unbroken
// run of bytes. Stops at the end of picture_buffer, whatever the stream holds.
void decode_planes(Program& program) {
  PictureLoaderState& state = program.picture;
  const auto& stream = state.picture_buffer;
  size_t position = 0;
  auto next_byte = [&](uint8_t& byte) {
    if (position >= stream.size()) return false;
    byte = stream[position++];
    return true;
  };
  for (uint16_t plane = 0; plane < state.plane_count; ++plane) {
    // With planes of 8000 bytes this runs from 16000 to 23998. The end is tested between codes
    // only, so a run may write past it.
    uint16_t write_position = static_cast<uint16_t>(2 * state.plane_size);
    const uint16_t plane_end = static_cast<uint16_t>(3 * state.plane_size - 2);
    do {
      uint8_t a, b;
      if (!next_byte(a) || !next_byte(b)) return;
      // A differing pair is two plain bytes; an equal pair is followed by a count that covers the
      // pair itself. So 5 7 writes both bytes, 5 5 3 writes three fives, and a count of 0 writes
      // nothing.
      if (a != b) {
        write_video(program, write_position++, a);
        write_video(program, write_position++, b);
      } else {
        uint8_t count;
        if (!next_byte(count)) return;
        for (int i = 0; i < count; ++i) write_video(program, write_position++, a);
      }
    } while (write_position < plane_end);
    state.plane_mask = static_cast<uint8_t>(state.plane_mask << 1);
    select_map_mask(program);
    write_map_mask(program, state.plane_mask);
  }
}

// Moves the decoded rows to their places 160 bytes apart; each byte read loads the four latches
// and each byte written in write mode 1 stores them into all four planes.
void copy_rows(Program& program) {
  const PictureLoaderState& state = program.picture;
  select_map_mask(program);
  write_map_mask(program, 0x0F);
  program.computer.out(platform::graphics_index_port, graphics_mode_register);
  program.computer.out(platform::graphics_data_port, 0x01);
  uint16_t source = static_cast<uint16_t>(2 * state.plane_size);
  uint16_t destination = 0;
  const uint16_t copy_end = static_cast<uint16_t>(2 * state.plane_size - 2);
  do {
    for (uint16_t i = 0; i < copied_row_bytes; ++i) {
      const uint8_t latched = read_video(program, static_cast<uint16_t>(source + i));
      write_video(program, static_cast<uint16_t>(destination + i), latched);
    }
    source = static_cast<uint16_t>(source + copied_row_bytes);
    destination = static_cast<uint16_t>(destination + copied_row_bytes);
    // With the line above this steps by row_pitch: at 160 and planes of 8000 bytes, 100 rows start
    // at 0 to 15840, and 16000 ends the loop.
    destination = static_cast<uint16_t>(destination + state.row_pitch - copied_row_bytes);
  } while (destination < copy_end);
  // Write mode 0 again, in which the bytes written reach the planes; left in mode 1, later drawing
  // would only store the latches.
  program.computer.out(platform::graphics_index_port, graphics_mode_register);
  program.computer.out(platform::graphics_data_port, 0x00);
}

}  // namespace

void load_picture(Program& program, uint16_t plane_count, uint16_t plane_size, uint16_t read_length,
                  uint16_t row_pitch) {
  PictureLoaderState& state = program.picture;
  state.plane_count = plane_count;
  state.plane_size = plane_size;
  state.read_length = read_length;
  state.row_pitch = row_pitch;
  select_map_mask(program);
  write_map_mask(program, 0x01);
  state.plane_mask = 0x01;

  const uint16_t handle = open_data_file(program, state.file_name, access_read_write);
  program.computer.dos().move_file_pointer(handle, 0, 0);
  read_data_file(program, handle, state.read_length, state.picture_buffer);
  decode_planes(program);
  copy_rows(program);
}

}  // namespace retrace
