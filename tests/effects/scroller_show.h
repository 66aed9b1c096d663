#pragma once
// What the big scroller's tests share: show files made to order (a font whose every byte tells its
// bank, glyph and row; texts written from lists of codes), an in-process run of the whole show that
// lets a test look at the machine when each frame's retrace wait begins, and a model of the scroll
// area worked out from the scroller's rules alone, one frame at a time.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/session/run_program.h"
#include "platform/dos/data_source.h"
#include "platform/machine.h"
#include "platform/video/picture.h"
#include "program/program.h"
#include "support/fixture_show.h"

namespace retrace::test_support {

inline constexpr uint32_t scroll_area_start = 32000;
inline constexpr uint32_t scroll_row_bytes = 160;
inline constexpr uint32_t window_bytes = 80;
// The scroll area shows video memory up to here (display start 32159 + 95 rows + 79 bytes).
inline constexpr uint32_t scroll_area_shown_end = 32159 + 95 * 160 + 80;
inline constexpr int font_glyphs = 60;
inline constexpr int glyph_rows = 32;
inline constexpr int glyph_row_bytes = 4;

// Byte k of row `row` of glyph `glyph` in bank `bank` of the fixture font: the glyph's code, the
// bank and row, the code again inverted. No byte is zero, and a byte from the wrong glyph, row,
// bank or column differs from the right one.
uint8_t marked_font_byte(int bank, int glyph, int row, int k);
// The whole 23040-byte font of such glyphs.
std::vector<uint8_t> marked_font();

// Codes for an ASCII string (its characters as they stand).
std::vector<uint8_t> codes_of(const std::string& text);
// The built-in show's picture: the lower area is not what these tests look at.
std::vector<uint8_t> builtin_picture();
// A wave text that shows all four planes within the first few frames and then runs on, as its
// codes (from offset 0) and as the file.
std::vector<uint8_t> revealing_wave_codes();
std::vector<uint8_t> revealing_wave_text();

// The small show as the scroller's tests run it: the marked font, the revealing wave text, the
// built-in show's picture and no sound file; the scroll text is the test's.
FixtureShow scroller_fixture(const std::vector<uint8_t>& scroll_codes);

// Records the names the program opens, in order.
class RecordingDataSource : public platform::DataSource {
 public:
  // The show's files but those in `left_out` (and its sound file: these runs have none).
  RecordingDataSource(const FixtureShow& show, const std::vector<std::string>& left_out);
  std::unique_ptr<platform::DataFile> open(const std::string& name, platform::OpenError& error,
                                           std::string& reason) override;
  bool contains(const std::string& name) const override { return files_.contains(name); }
  std::string describe() const override { return "the test's files"; }
  const std::vector<std::string>& opened() const { return opened_; }

 private:
  platform::MemoryDataSource files_;
  std::vector<std::string> opened_;
};

using FrameCheck =
    std::function<void(platform::Machine& machine, const Program& program, uint32_t frame)>;

struct ScrollerRun {
  host::RunResult result;
  uint32_t frames = 0;  // frames whose retrace wait began
  std::vector<std::string> opened;
  bool graphics_mode_at_end = false;
};

// Answers the sound prompt with N, calls `check` when each frame's retrace wait begins, and holds
// Esc down from frame `esc_frame`'s test on.
// The files in `left_out` are not there.
ScrollerRun run_scroller_show(const FixtureShow& show, uint32_t esc_frame, const FrameCheck& check,
                              platform::AdapterKind adapter = platform::AdapterKind::vga,
                              const std::vector<std::string>& left_out = {});

// The scroll area as the scroller's rules put it, frame by frame: the glyph of each letter code,
// the five draw phases, the pauses, the restarts at byte 70 (with the two cases of a text without
// a proper end), and the display start the frame tail writes.
class ScrollerModel {
 public:
  ScrollerModel(std::vector<uint8_t> font_file, std::vector<uint8_t> text_file);

  // Works out the next frame; returns false for a pause frame.
  bool run_frame();

  // Planes 0..2 as the model has them, and the start address held when the frame's wait began.
  uint8_t memory(int plane, uint32_t offset) const { return planes_[plane][offset]; }
  uint16_t held_start_address() const { return held_start_; }
  // The start address the adapter shows the frame's refresh from (held at the wait before).
  uint16_t shown_start_address() const { return shown_start_; }
  uint32_t frame() const { return frame_; }
  // The decoded code of the stored byte at `offset`, with the key of that offset.
  uint8_t code_at(uint32_t offset) const;

 private:
  uint8_t fetch();
  uint8_t font_byte(int bank, int glyph, int row, int k) const;

  std::vector<uint8_t> font_;
  std::vector<uint8_t> text_;
  std::array<std::array<uint8_t, 65536>, 3> planes_{};
  uint32_t position_ = 0;
  uint32_t scroll_position_ = 0;
  int draw_phase_ = 3;
  int pause_left_ = 0;
  uint32_t letter_column_ = 0;  // where the current letter's planes go: set in its phase 0
  uint16_t written_start_ = scroll_area_start;  // the set-up's high byte, low byte 0
  uint16_t held_start_ = scroll_area_start;
  uint16_t shown_start_ = 0;
  uint32_t frame_ = 0;
};

// Reports the first difference between the machine's planes 0..2 of the scroll area and the
// model's (with its plane, area row and byte column), or "" when there is none.
std::string compare_scroll_area(const platform::Machine& machine, const ScrollerModel& model);
// The same for planes 0..2 given as 65536 bytes each (a video memory dump).
std::string compare_scroll_area(const std::array<const uint8_t*, 3>& planes,
                                const ScrollerModel& model);

// The colour value (0..7) of pixel (x, row) of the scroll area as the screen shows it, from the
// screenshot of one refresh (VGA shows each row on two scan lines).
int colour_value_at(const platform::Picture& picture, int x, int row);
// The colour value the model's memory gives the same pixel, by the scan-out rule: area row r shows
// the 80 bytes from the start address + 160 r.
int model_colour_value_at(const ScrollerModel& model, uint16_t start, int x, int row);

// The scroll area's rows 0..94 as the screen shows them in frame `frame` (from frame 2 on),
// worked out on the screen rather than in memory, for a text without pauses or restarts in the
// bytes met by then. Byte i (i >= 1) has plane p drawn in frame 5i - 2 + p and its reflection in
// frame 5i + 1 (byte 0 only its reflection, in frame 1). Frame n's refresh is shown from a start
// moved s = max(n - 3, 0) bytes on, under which byte i stands 77 + 5i - s bytes from the left
// edge, rows 0..31 and 36..51 (glyph row 2k on row 51 - k), one row lower for every wrap between
// the frame that drew a piece and the start it is seen under (one row higher when drawn after a
// wrap and seen under a start from before it); a later piece covers an earlier one in its place.
using BandImage = std::array<std::array<uint8_t, 640>, 95>;  // colour values 0..7
BandImage expected_band(const std::vector<uint8_t>& font_file, const std::vector<uint8_t>& codes,
                        uint32_t frame);

}  // namespace retrace::test_support
