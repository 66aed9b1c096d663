#include "check/picture_stream.h"

#include <algorithm>

namespace retrace::kit {

DecodedPicture decode_picture(std::span<const uint8_t> file_bytes) {
  std::array<uint8_t, picture_buffer_size> buffer{};
  const size_t read = std::min(file_bytes.size(), picture_read_length);
  std::copy_n(file_bytes.begin(), read, buffer.begin());

  DecodedPicture decoded;
  size_t position = 0;
  for (int p = 0; p < picture_plane_count; ++p) {
    PicturePlane& plane = decoded.planes[p];
    const size_t plane_start = position;
    size_t written = 0;
    while (written < picture_plane_end_test) {
      if (position + literal_pair_bytes > buffer.size()) break;
      const uint8_t a = buffer[position];
      const uint8_t b = buffer[position + 1];
      if (a != b) {
        plane[written] = a;
        plane[written + 1] = b;  // written < 7998, so both land inside the plane
        written += 2;
        position += literal_pair_bytes;
        continue;
      }
      if (position + run_token_bytes > buffer.size()) break;
      const size_t count = buffer[position + 2];
      // A run may pass the plane's end; what lies beyond is not part of the picture.
      const size_t inside = std::min(count, picture_plane_size - written);
      std::fill_n(plane.begin() + static_cast<std::ptrdiff_t>(written), inside, a);
      written += count;
      position += run_token_bytes;
    }
    decoded.plane_stream_bytes[p] = position - plane_start;
    decoded.stream_length = position;
    if (written < picture_plane_end_test) {
      decoded.complete = false;
      break;
    }
    decoded.planes_done = p + 1;
  }
  return decoded;
}

}  // namespace retrace::kit
