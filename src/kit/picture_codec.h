#pragma once
// Coding bild.pcm: planes from colour values and back, each plane's shortest token stream, and the
// encoder that ties them to an image (its plane ends repaired so that they can be coded). The
// stream format and its decoder, which the check reads pictures with, are check/picture_stream.h;
// the eight colours and how an image's colours are matched to them are in picture_colours.h;
// fitting an image of another size to the picture is in picture_fit.h.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "check/picture_stream.h"
#include "files/png_io.h"
#include "kit/picture_colours.h"

namespace retrace::kit {

PicturePlanes planes_from_indices(const ColourIndices& indices);
ColourIndices indices_from_planes(const PicturePlanes& planes);
platform::Picture image_from_planes(const PicturePlanes& planes);

// Whether a plane's bytes can be coded at all: its last token must start before byte 7998, so byte
// 7999 is either zero or made by a run that also covers bytes 7997 and 7998.
bool plane_end_codable(const PicturePlane& plane);

// The shortest token stream that reads back to exactly `plane`; the plane must be codable.
std::vector<uint8_t> encode_plane(const PicturePlane& plane);

struct PictureEncodeOptions {
  bool dither = false;  // 4x4 ordered dither instead of plain nearest colours
  // The most stream bytes the coded picture may take; colours are chosen again to fit it.
  size_t max_bytes = picture_read_length;
};

struct EncodedPicture {
  platform::Picture coded;  // the picture as the player will show it
  PicturePlanes planes{};
  std::vector<uint8_t> stream;
  std::array<size_t, picture_plane_count> plane_stream_bytes{};
  int changed_pixels = 0;  // pixels at the end of row 99 changed so that the planes can be coded
  ColourMapping mapping;
  // Whether the nearest colours did not fit and the colours were chosen again for the budget.
  bool fitted_to_budget = false;
  size_t nearest_bytes = 0;      // what the nearest colours (or their dither) would have taken
  double mean_error = 0;         // the coded picture's mean colour error from the image
  bool stream_too_long = false;  // refused for its size; `coded` and `planes` are still filled
};

// Codes a 640x100 image within `options.max_bytes`. A picture whose nearest colours fit is coded
// with them; one that does not has its colours chosen again until it fits (see
// picture_budget.h). Fails with a message for another size, or for a budget so small that even
// the plainest picture does not fit; in the latter case everything but `stream` is still filled
// in.
bool encode_picture(const platform::Picture& image, const PictureEncodeOptions& options,
                    EncodedPicture& encoded, std::string& error);

}  // namespace retrace::kit
