// The picture file on hostile bytes: any stream decodes as the player's loader would, reading
// nothing past its buffer, and what it makes is a whole picture of the palette's colours.
#include <cstdlib>

#include "kit/picture_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace retrace;
  using namespace retrace::kit;
  const DecodedPicture decoded = decode_picture({data, size});
  if (decoded.stream_length > picture_buffer_size) std::abort();
  if (decoded.planes_done < 0 || decoded.planes_done > picture_plane_count) std::abort();
  if (decoded.complete != (decoded.planes_done == picture_plane_count)) std::abort();
  const platform::Picture image = image_from_planes(decoded.planes);
  if (image.width != picture_width || image.height != picture_height) std::abort();
  return 0;
}
