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
#include <array>
#include <cstdint>
#include <vector>

#include "platform/video/picture.h"

namespace retrace::platform {

class VideoAdapter;

// `refresh_number` counts refreshes since power-on; it drives the cursor's and text's blinking.
// `layout` only changes how the sixteen colours are written, so every layout costs the same.
void scan_out(const VideoAdapter& adapter, uint64_t refresh_number, Picture& picture,
              PixelLayout layout = PixelLayout::xrgb);

// Which lines changed between pictures of one ChangedLinesScanOut: line n's pixels are the same in
// all its pictures from scan-out `changed_at[n]` up to `scan`, the one that made this picture.
// `source` tells the scan-outs apart; 0 when nothing is known (a text picture, or one drawn over).
// `repeats_above[n]` is 1 when line n is shown from the same bytes as line n - 1, and so has its
// pixels (other lines may have them too).
struct LineChanges {
  uint64_t source = 0;
  uint64_t scan = 0;
  std::vector<uint64_t> changed_at;
  std::vector<uint8_t> repeats_above;
};

// The scan-out that writes only the lines that changed, for a few pictures that take turns (a
// window's buffers, handed back and forth between threads): a graphics line is written only when
// its pixels changed since the scan-out that last wrote this picture, which leaves the picture
// exactly as scan_out would make it. A line's pixels follow from its bytes in the four planes and
// the adapter's colours, so those are what each line is compared by; a line shown from the same
// address as last time, where the adapter's memory was not written since (MemoryWrites), is not
// even read. A picture drawn over since it was scanned must be forgotten.
class ChangedLinesScanOut {
 public:
  ChangedLinesScanOut();
  void scan_out(const VideoAdapter& adapter, uint64_t refresh_number, Picture& picture);
  // What the last scan-out's picture has in common with this scan-out's earlier ones.
  void describe_last(LineChanges& changes) const;
  // `picture`'s pixels are no longer the scan-out's: the next scan-out into it writes every line.
  void forget(const Picture& picture);

  // How many lines the last scan-out wrote, of how many (to measure what it saves).
  uint32_t lines_written() const { return lines_written_; }
  // How many lines the last scan-out read from video memory and compared, of how many.
  uint32_t lines_read() const { return lines_read_; }

 private:
  // Everything besides a line's own bytes that its pixels depend on.
  struct Look {
    std::array<uint32_t, 16> colours{};
    uint8_t plane_enable = 0;
    uint32_t bytes_per_line = 0;
    uint32_t lines = 0;
    bool operator==(const Look&) const = default;
  };
  // A picture this scan-out wrote, by its pixels' address, and the scan-out that last did.
  struct Written {
    const uint32_t* pixels = nullptr;
    uint64_t scan = 0;
  };
  static constexpr size_t remembered_pictures = 4;

  void scan_out_graphics(const VideoAdapter& adapter, Picture& picture);
  uint64_t last_written(const Picture& picture) const;
  void remember(const Picture& picture);

  uint64_t id_;
  uint64_t scan_ = 0;  // scan-outs so far
  bool last_was_graphics_ = false;
  bool look_known_ = false;
  Look look_;
  std::vector<uint8_t> line_bytes_;   // per line, its bytes of the four planes at the last scan-out
  std::vector<uint64_t> changed_at_;  // per line, the scan-out at which its pixels last changed
  static constexpr uint32_t unknown_address = ~uint32_t{0};
  std::vector<uint32_t> line_address_;  // per line, where in video memory it was last read from
  std::vector<uint8_t> repeats_above_;  // per line, shown from the same bytes as the line above
  // The adapter's memory writes as the last graphics scan-out saw them.
  uint64_t seen_identity_ = 0;
  uint64_t seen_count_ = 0;
  std::vector<uint8_t> row_bytes_;  // a row that wraps at 64 KB, gathered plane after plane
  std::array<Written, remembered_pictures> written_{};
  size_t next_slot_ = 0;
  uint32_t lines_written_ = 0;
  uint32_t lines_read_ = 0;
};

}  // namespace retrace::platform
