#pragma once
// Scan-out: one whole refresh of the adapter turned into an RGB picture, computed from the
// registers alone, as the CRT controller walks video memory.
//
// Graphics modes. Each scan line shows the bytes from the row address onwards, as many as the
// horizontal display end gives; a byte of each of the four planes makes eight pixel values (bit 7
// leftmost), masked by Color Plane Enable and looked up through the palette registers and then the
// DAC (VGA) or the monitor's colour rule (EGA). The row address starts at the start address that
// the adapter latched at the last vertical retrace and moves on by the row pitch (twice the Offset
// register) after every row of scan lines (the maximum scan line, doubled when VGA double-scans).
// When the scan line counter equals the line compare value, the next scan line starts again from
// address 0: the split screen. Addresses wrap at 64 KB, as the adapter's counter does. Pixels are
// made eight at a time from a table, with no branch per pixel.
//
// Text mode. 80 columns of character cells whose character (plane 0) and attribute (plane 1)
// stand at even offsets; each cell is drawn from the adapter's 8x8 character patterns made taller
// (rows repeated to fill the cell's scan lines), 9 dots wide on VGA (the ninth column blank) and 8
// on EGA, with the blinking underline cursor of the CRT controller's cursor registers.
//
// Not modelled: horizontal panning, the preset row scan, smooth scrolling, the overscan border,
// blanking edges and write modes other than those the program uses.
#include <cstdint>

#include "platform/video/picture.h"

namespace retrace::platform {

class VideoAdapter;

// `refresh_number` counts refreshes since power-on; it drives the cursor's and text's blinking.
// `layout` only changes how the sixteen colours are written, so every layout costs the same.
void scan_out(const VideoAdapter& adapter, uint64_t refresh_number, Picture& picture,
              PixelLayout layout = PixelLayout::xrgb);

}  // namespace retrace::platform
