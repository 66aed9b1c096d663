#pragma once
// The picture loader: bild.pcm, run-length coded, decoded plane by plane into picture_scratch
// (video memory offsets 16000 onwards) and then copied, all four planes at once through the
// latches, to the top 100 rows of the split area.
#include <array>
#include <cstdint>

#include "program/program.h"

namespace retrace {

void load_picture(Program& program, uint16_t plane_count, uint16_t plane_size, uint16_t read_length,
                  uint16_t row_pitch);

}  // namespace retrace
