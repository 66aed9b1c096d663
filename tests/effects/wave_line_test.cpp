// The wave text line, checked against its plane 3 pixels frame by frame. The expected pictures are
// worked out here from the line's own rules, not from the routines: cell i covers byte columns
// 1 + 2i - s and 2 + 2i - s of memory rows row - 1 .. row + 14 with its glyph on rows row + 3 ..
// row + 10, row = 45 + ((path height - 160) >> 2), the text moves 8 pixels per frame, a hold keeps
// the cells still for 192 frames while the letters flip, and the end of the text restarts it.
#include "effects/wave_line.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/headless/headless_host.h"
#include "host/session/run_program.h"
#include "platform/bios/rom_font.h"
#include "platform/machine.h"
#include "platform/video/scan_out.h"
#include "program/program.h"
#include "program/text_encoding.h"
#include "support/program_run.h"
#include "support/fixture_show.h"
#include "support/temp_folder.h"
#include "support/wave_text_cases.h"

namespace retrace {
namespace {

constexpr int row_bytes = 160;
constexpr int band_first_row = 33;  // the rows the line may write in plane 3
constexpr int band_last_row = 69;
constexpr int band_rows = band_last_row - band_first_row + 1;
constexpr int picture_rows = 100;
constexpr uint8_t blank_code = 0x20;
constexpr uint8_t all_planes = 0x0F;
constexpr uint8_t plane_3_only = 0x08;
// The first frame whose picture is drawn from a moving path; the frames before stand on row 45.
constexpr uint32_t first_wave_frame = 3348;

using Band = std::array<uint8_t, band_rows * row_bytes>;  // plane 3, memory rows 33..69

// ---------------------------------------------------------------------------------------------
// Fixture files.

// A wave text file: `codes` at offsets 1, 2, ... and then the end code. Byte 0 is never read as
// what it holds, so it is given a value that would otherwise end the text at once.
std::vector<uint8_t> wave_file(const std::vector<uint8_t>& codes, bool with_end = true) {
  std::vector<uint8_t> all(1 + codes.size(), 0);
  std::copy(codes.begin(), codes.end(), all.begin() + 1);
  if (with_end) all.push_back(0);
  return test_support::encode_text(all);
}

// The decoded text as the line reads it: the blank that byte 0 becomes, then every character
// followed by a blank, then zeros.
std::vector<uint8_t> decoded_wave_text(const std::vector<uint8_t>& codes) {
  std::vector<uint8_t> text(wave_text_size, 0);
  size_t at = 0;
  text[at++] = decode_text_byte(0x20, text_starting_key);
  text[at++] = blank_code;
  for (uint8_t code : codes) {
    text[at++] = code;
    text[at++] = blank_code;
  }
  return text;
}

// A scroll text with a pause near its start, so that the runs hold pause frames too: the line is
// drawn and built in them as in any frame.
std::vector<uint8_t> scroll_file() {
  std::vector<uint8_t> codes;
  for (uint32_t offset = 0; offset < 80; ++offset)
    codes.push_back(offset == 3 ? 1 : 'A' + offset % 26);
  codes.push_back(0);
  return test_support::encode_text(codes);
}

// An all-black picture: in each plane, runs of 255 zeros until the plane is full.
std::vector<uint8_t> black_picture_file() {
  std::vector<uint8_t> file;
  for (int plane = 0; plane < 3; ++plane) {
    for (int made = 0; made < 7998; made += 255) file.insert(file.end(), {0, 0, 255});
  }
  return file;
}

// Printable characters, none blank, in a run that repeats every 94 characters.
std::vector<uint8_t> printable_run(size_t length) {
  std::vector<uint8_t> codes;
  for (size_t i = 0; i < length; ++i) codes.push_back(uint8_t('!' + i % 94));
  return codes;
}

// ---------------------------------------------------------------------------------------------
// The expected picture.

// Each glyph row doubled in width: pixel x of the cell is ROM pixel x / 2.
uint16_t doubled_row(const std::array<uint8_t, 1024>& rom, uint8_t code, int glyph_row) {
  const uint8_t bits = rom[code * 8 + glyph_row];
  uint16_t row = 0;
  for (int x = 0; x < 16; ++x) {
    if (bits & (0x80 >> (x / 2))) row |= uint16_t(0x8000 >> x);
  }
  return row;
}

// Codes without a glyph of their own (the control codes, and 128..255) show as a blank.
uint8_t shown_code(uint8_t code) {
  return code < 0x20 || code >= 0x80 ? blank_code : code;
}

// The glyph row shown at each cell row, map by map: upright, folding to one row, upside down.
constexpr int row_map_rows[7][8] = {{0, 1, 2, 3, 4, 5, 6, 7}, {7, 0, 2, 3, 4, 6, 7, 7},
                                    {7, 7, 1, 3, 5, 7, 7, 7}, {7, 7, 7, 3, 7, 7, 7, 7},
                                    {7, 7, 5, 3, 1, 7, 7, 7}, {7, 6, 4, 3, 2, 0, 7, 7},
                                    {6, 5, 4, 3, 2, 1, 0, 7}};

// One period of the path's height, 80 entries; the path is flat (160) from entry 160 on.
constexpr int path_period[80] = {
    160, 163, 166, 169, 173, 176, 179, 182, 185, 187, 190, 192, 194, 196, 197, 199,
    200, 201, 201, 201, 201, 201, 201, 200, 199, 198, 196, 194, 192, 190, 188, 185,
    183, 180, 177, 174, 170, 167, 164, 160, 157, 154, 150, 147, 144, 141, 138, 135,
    132, 130, 128, 126, 124, 122, 121, 120, 119, 118, 118, 118, 118, 118, 119, 120,
    121, 122, 124, 126, 128, 130, 133, 136, 139, 141, 145, 148, 151, 154, 158, 161};

int path_height(int entry) {
  return entry < 160 ? path_period[entry % 80] : 160;
}

// Build k (0 in the start-up, then one per frame) starts with the phase -6850 + 2k, which runs up
// to 158 and then round 0..158; the toggle is 0 in even builds and 1 in odd ones.
int phase_of_build(uint32_t k) {
  return k < 3425 ? -6850 + 2 * int(k) : 2 * int((k - 3425) % 80);
}
int toggle_of_build(uint32_t k) {
  return int(k & 1);
}

// The row of cell i in build k. While the line moves, s equals the toggle and this is entry
// x + 79 - phase/2 for the cell at byte column x; in a hold it goes on with the toggle.
int cell_row(uint32_t k, int i) {
  const int entry = 80 + 2 * i - toggle_of_build(k) - phase_of_build(k) / 2;
  const int v = path_height(entry) - 160;
  return 45 + (v >= 0 ? v / 4 : -((-v + 3) / 4));  // rounded down
}

// Where the line stands in one build: the text byte in cell 0, the shift and the row map.
struct Placement {
  bool empty = false;  // the start-up build, before the text is loaded
  size_t first_byte = 0;
  int shift = 0;
  int row_map = 0;
};

void paint_cell(Band& band, int row, int shift, int cell, const std::array<uint16_t, 8>& glyph) {
  for (int r = 0; r < 16; ++r) {
    const int memory_row = row - 1 + r;
    const uint16_t bits = r >= 4 && r < 12 ? glyph[r - 4] : 0;
    const int column = 1 + 2 * cell - shift;
    uint8_t* at = &band[(memory_row - band_first_row) * row_bytes + column];
    at[0] = uint8_t(bits >> 8);
    at[1] = uint8_t(bits);
  }
}

// Draws build k into `band` by the rules in the header comment (byte columns the cells do not cover
// keep what they held).
void paint_build(Band& band, uint32_t k, const Placement& place,
                 const std::vector<uint8_t>& wave_text, const std::array<uint8_t, 1024>& rom) {
  for (int i = 0; i < wave_cells; ++i) {
    const size_t index = place.first_byte + i;
    const uint8_t code = place.empty || index >= wave_text.size() ? 0 : wave_text[index];
    std::array<uint16_t, 8> glyph{};
    for (int r = 0; r < 8; ++r)
      glyph[r] = doubled_row(rom, shown_code(code), row_map_rows[place.row_map][r]);
    paint_cell(band, cell_row(k, i), place.shift, i, glyph);
  }
}

// The map of hold build q (0..191): one step every 8 builds, after builds 8, 16, ...: 0 up to 6,
// down to 0, up to 6, down to 0.
int hold_row_map(uint32_t q) {
  const int steps = int(q / 8);
  const int in_swing = steps % 12;
  return in_swing <= 6 ? in_swing : 12 - in_swing;
}

// The placement of build k for a text of `characters` characters (the leading blank included)
// with holds at the given characters, none of them among the first 20, and no restart before the
// last build asked about.
Placement moving_with_holds(uint32_t k, const std::vector<size_t>& hold_characters) {
  if (k == 0) return {true, 0, 0, 0};
  uint32_t delay = 0;  // builds the holds so far have cost: 192 still, less the 16-pixel step
  for (size_t m : hold_characters) {
    // The hold's code is text byte 2m; it enters cell 39 in the even build with 2m - 39 in cell 0.
    const uint32_t start = uint32_t(2 * (2 * m - 39)) + delay;
    if (k < start) break;
    if (k < start + hold_builds) return {false, 2 * m - 39, 0, hold_row_map(k - start)};
    delay += hold_builds - 2;
  }
  return {false, (k - delay) / 2, toggle_of_build(k), 0};
}

// The placement of build k for a text with no holds that restarts at its end: `characters`
// characters (the leading blank included), so the end code is text byte 2 x characters.
Placement moving_with_restarts(uint32_t k, size_t characters) {
  if (k == 0) return {true, 0, 0, 0};
  if (characters < 20) return {false, 0, toggle_of_build(k), 0};  // the end is always in view
  // The end reaches cell 39 in build 4n - 78; the build after it is laid out as build 1 was.
  const uint32_t period = uint32_t(4 * characters - 78);
  return {false, ((k - 1) % period + 1) / 2, toggle_of_build(k), 0};
}

// ---------------------------------------------------------------------------------------------
// Running the show in-process and watching plane 3 at every frame's dump moment.

struct FrameSeen {
  Band band{};
  uint8_t plane_enable = 0;
  bool outside_band_clear = true;  // plane 3 of picture rows outside 33..69 all zero
};

struct ShowRun {
  std::vector<FrameSeen> frames;  // frames[n - 1] is frame n
  std::array<uint8_t, 1024> rom = platform::builtin_rom_font();
  const FrameSeen& frame(uint32_t n) const { return frames.at(n - 1); }
};

using FrameHook = std::function<void(platform::Machine&, uint32_t)>;

class BandRecorder : public platform::MachineObserver {
 public:
  BandRecorder(ShowRun& run, uint32_t last_frame, FrameHook hook)
      : run_(run), last_frame_(last_frame), hook_(std::move(hook)) {}

  void frame_wait_began(platform::Machine& machine, uint32_t frame) override {
    const auto& plane3 = machine.video().memory().planes[3];
    FrameSeen seen;
    for (int i = 0; i < band_rows * row_bytes; ++i) seen.band[i] = plane3[band_first_row * 160 + i];
    for (int row = 0; row < picture_rows; ++row) {
      if (row >= band_first_row && row <= band_last_row) continue;
      for (int x = 0; x < row_bytes; ++x) seen.outside_band_clear &= plane3[row * 160 + x] == 0;
    }
    seen.plane_enable = machine.video().attributes().plane_enable();
    run_.frames.push_back(seen);
    if (hook_) hook_(machine, frame);
    if (frame == last_frame_) throw platform::MachineStop{ExitStatus::done, ""};
  }
  void keystroke_awaited(platform::Machine&) override {
    throw platform::MachineStop{ExitStatus::usage, "the show asked for a second key"};
  }

 private:
  ShowRun& run_;
  uint32_t last_frame_;
  FrameHook hook_;
};

ShowRun run_show(const std::vector<uint8_t>& text2, uint32_t last_frame,
                 platform::AdapterKind adapter = platform::AdapterKind::vga,
                 FrameHook hook = nullptr) {
  auto data = std::make_shared<platform::MemoryDataSource>();
  data->add("font32.fnt", std::vector<uint8_t>(23040, 0));
  data->add("text1.cod", scroll_file());
  data->add("text2.cod", text2);
  data->add("bild.pcm", black_picture_file());
  platform::Machine machine({adapter, data, platform::builtin_rom_font()});
  std::string error;
  host::TypedKeyFeeder keys(*host::parse_typed_keys("n", error));
  keys.preload(machine);
  auto program = std::make_unique<Program>(machine);
  ShowRun run;
  BandRecorder recorder(run, last_frame, std::move(hook));
  machine.set_observer(&recorder);
  const host::RunResult result = host::run_program(machine, *program);
  machine.set_observer(nullptr);
  EXPECT_EQ(result.status, ExitStatus::done) << result.message;
  EXPECT_EQ(run.frames.size(), last_frame);
  return run;
}

// Compares every frame of `run` with the picture its placements give; stops at the first frame
// that differs and says where.
void expect_frames_as_placed(const ShowRun& run, const std::vector<uint8_t>& wave_text,
                             const std::function<Placement(uint32_t)>& placement) {
  Band expected{};
  for (uint32_t n = 1; n <= run.frames.size(); ++n) {
    paint_build(expected, n - 1, placement(n - 1), wave_text, run.rom);
    const FrameSeen& seen = run.frame(n);
    ASSERT_TRUE(seen.outside_band_clear) << "frame " << n << " wrote outside rows 33..69";
    for (size_t i = 0; i < expected.size(); ++i) {
      ASSERT_EQ(seen.band[i], expected[i])
          << "frame " << n << ", memory row " << band_first_row + i / row_bytes << ", byte column "
          << i % row_bytes;
    }
  }
}

// The memory row on which the glyph of a cell whose character has a pixel in its top row begins:
// the cell's row + 3.
std::optional<int> glyph_top_row(const Band& band, int column) {
  for (int r = 0; r < band_rows; ++r) {
    if (band[r * row_bytes + column] != 0) return band_first_row + r;
  }
  return std::nullopt;
}

// ---------------------------------------------------------------------------------------------
// The routines on their own.

// A machine in mode 0Eh with `text2` as the wave text, for calling the routines one by one.
class WaveBench {
 public:
  explicit WaveBench(const std::vector<uint8_t>& text2 = {},
                     const std::array<uint8_t, 1024>& rom = platform::builtin_rom_font())
      : data_(std::make_shared<platform::MemoryDataSource>()),
        machine_({platform::AdapterKind::vga, data_, rom}),
        program_(std::make_unique<Program>(machine_)) {
    data_->add("text2.cod", text2);
    machine_.bios().set_video_mode(platform::video_mode_graphics);
  }
  Program& program() { return *program_; }
  platform::Machine& machine() { return machine_; }
  std::array<uint8_t, platform::plane_size>& plane(int n) {
    return machine_.video().memory().planes[n];
  }
  // Plane 3 after the draw of frame 2: the start-up build, the text, one more build, its draw.
  const std::array<uint8_t, platform::plane_size>& second_frame() {
    build_wave_font(*program_);
    build_wave_line(*program_);
    load_wave_text(*program_);
    build_wave_line(*program_);
    draw_wave_line(*program_);
    return plane(3);
  }

 private:
  std::shared_ptr<platform::MemoryDataSource> data_;
  platform::Machine machine_;
  std::unique_ptr<Program> program_;
};

std::array<uint8_t, wave_text_size> loaded_text(const std::vector<uint8_t>& text2) {
  WaveBench bench(text2);
  load_wave_text(bench.program());
  return bench.program().wave.wave_text;
}

TEST(WaveFont, DoublesEveryRomPixelInWidth) {
  // Patterns of our own in the ROM, so that every bit position is seen set and clear.
  std::array<uint8_t, 1024> rom{};
  for (size_t i = 0; i < rom.size(); ++i) rom[i] = uint8_t(i * 37 + (i >> 3) * 11 + 5);
  WaveBench bench({}, rom);
  build_wave_font(bench.program());
  const auto& font = bench.program().wave.wave_font;
  for (int code = 0; code < 128; ++code) {
    for (int row = 0; row < 8; ++row) {
      const uint16_t doubled = doubled_row(rom, uint8_t(code), row);
      const size_t at = 16 * code + 2 * row;
      ASSERT_EQ(font[at], doubled >> 8) << "code " << code << " row " << row;
      ASSERT_EQ(font[at + 1], doubled & 0xFF) << "code " << code << " row " << row;
    }
  }
}

TEST(WaveTextLoading, EveryCharacterIsFollowedByABlankAndTheEndIsNotStored) {
  const std::vector<uint8_t> codes = {'H', 'i', 1, 2, 3, 31, 127, 128, 200, 255, ' '};
  const auto text = loaded_text(wave_file(codes));
  const std::vector<uint8_t> expected = decoded_wave_text(codes);
  for (size_t i = 0; i < wave_text_size; ++i) ASSERT_EQ(text[i], expected[i]) << "byte " << i;
}

// Whatever the file holds at offset 0 (even a byte that would decode to the end or to a control
// code), the text begins with the same blank.
TEST(WaveTextLoading, FirstFileByteNeverMatters) {
  const std::vector<uint8_t> codes = printable_run(30);
  const std::vector<uint8_t> expected = decoded_wave_text(codes);
  const uint8_t key = text_key_at(0);
  for (uint8_t first : {uint8_t(0x00), uint8_t(0x20), uint8_t(0xFF), encode_text_byte(0, key),
                        encode_text_byte(1, key), encode_text_byte(2, key)}) {
    std::vector<uint8_t> file = wave_file(codes);
    file[0] = first;
    const auto text = loaded_text(file);
    for (size_t i = 0; i < wave_text_size; ++i)
      ASSERT_EQ(text[i], expected[i]) << "first byte " << int(first) << ", text byte " << i;
  }
}

// A text that would not fit (two bytes a character) stops after 3249 characters, so that a zero
// still ends it inside wave_text; the longest text that fits is taken whole.
TEST(WaveTextLoading, DecodingStopsWhereTheTextStillEndsInsideTheBuffer) {
  struct Case {
    size_t codes;  // after byte 0
    bool with_end;
  };
  constexpr Case cases[] = {
      {wave_text_raw_size - 1, false},  // no end in the bytes read
      {8999, false},                    // a longer file: only 6314 bytes are read
      {3248, true},                     // the end at offset 3249, the last place it fits
      {3249, true},                     // one character too many
  };
  for (const Case& c : cases) {
    const auto text = loaded_text(wave_file(printable_run(c.codes), c.with_end));
    EXPECT_EQ(text[6496], '!' + 3247 % 94) << c.codes << " codes";
    EXPECT_EQ(text[6497], blank_code) << c.codes << " codes";
    EXPECT_EQ(text[6498], 0) << c.codes << " codes";
    EXPECT_EQ(text[6499], 0) << c.codes << " codes";
  }
}

// A short file leaves zeros behind it, and they decode under their own keys like any byte: the
// text goes on until the zero whose key is 0 (offset 160), the one that decodes to the end.
TEST(WaveTextLoading, ShortFileGoesOnThroughTheZerosBehindIt) {
  const auto text = loaded_text(wave_file({'O', 'K'}, false));
  EXPECT_EQ(text[2], 'O');
  EXPECT_EQ(text[4], 'K');
  for (uint32_t offset = 3; offset < 160; ++offset)
    ASSERT_EQ(text[2 * offset], decode_text_byte(0, text_key_at(offset))) << "offset " << offset;
  EXPECT_EQ(text[2 * 159 + 1], blank_code);
  EXPECT_EQ(text[2 * 160], 0);
}

// The wave text table the kit's decoder runs too (support/wave_text_cases.h): every code of the
// text proper lands at an even byte from 2 on with a blank behind it, and a zero ends the text.
class WaveTextTable : public testing::TestWithParam<test_support::WaveTextCase> {};

TEST_P(WaveTextTable, LoadsTheCodesTheKitDecodes) {
  const test_support::WaveTextCase& c = GetParam();
  const auto text = loaded_text(c.file);
  EXPECT_EQ(text[0], decode_text_byte(blank_code, text_starting_key));
  for (size_t k = 0; k + 1 < c.codes.size(); ++k) {
    ASSERT_EQ(text[2 + 2 * k], c.codes[k]) << "character " << k + 1;
    ASSERT_EQ(text[3 + 2 * k], blank_code) << "character " << k + 1;
  }
  for (size_t i = 2 * c.codes.size(); i < wave_text_size; ++i)
    ASSERT_EQ(text[i], 0) << "byte " << i;
}

INSTANTIATE_TEST_SUITE_P(Wave, WaveTextTable,
                         testing::ValuesIn(test_support::wave_text_file_cases()),
                         [](const testing::TestParamInfo<test_support::WaveTextCase>& info) {
                           return std::string(info.param.name);
                         });

// The start-up build finds no text: the first frame draws 40 blank cells on row 45, which erase
// all 16 rows of their two byte columns and nothing else; planes 0..2 are not touched, and the
// sequencer is left selecting the Map Mask.
TEST(WaveDraw, FirstDrawIsFortyBlankCellsThatEraseOnlyTheirOwnRows) {
  WaveBench bench;
  build_wave_font(bench.program());
  build_wave_line(bench.program());
  for (int p = 0; p < 4; ++p) bench.plane(p).fill(uint8_t(0x11 * (p + 1)));
  draw_wave_line(bench.program());
  for (int p = 0; p < 3; ++p) {
    for (uint32_t i = 0; i < platform::plane_size; ++i)
      ASSERT_EQ(bench.plane(p)[i], 0x11 * (p + 1)) << "plane " << p << " offset " << i;
  }
  for (uint32_t i = 0; i < platform::plane_size; ++i) {
    const uint32_t row = i / row_bytes, column = i % row_bytes;
    const bool covered = row >= 44 && row <= 59 && column >= 1 && column <= 80;
    ASSERT_EQ(bench.plane(3)[i], covered ? 0 : 0x44) << "row " << row << " column " << column;
  }
  EXPECT_EQ(bench.machine().video().sequencer().index(), platform::Sequencer::map_mask_index);
  EXPECT_EQ(bench.machine().video().sequencer().map_mask(), plane_3_only);
}

// Codes 128..255 have no glyph: they show as blanks, as do the control codes 3..31.
TEST(WaveDraw, CodesWithoutGlyphShowAsBlanks) {
  std::vector<uint8_t> codes;
  for (int code = 3; code < 32; ++code) codes.push_back(uint8_t(code));
  for (int code = 128; code < 256; ++code) codes.push_back(uint8_t(code));
  // A text of 19 characters after the leading blank stands in frame 2 whole.
  for (size_t from = 0; from < codes.size(); from += 19) {
    const std::vector<uint8_t> chunk(codes.begin() + from,
                                     codes.begin() + std::min(codes.size(), from + 19));
    WaveBench bench(wave_file(chunk));
    const auto& plane3 = bench.second_frame();
    for (uint32_t i = 0; i < platform::plane_size; ++i)
      ASSERT_EQ(plane3[i], 0) << "codes from " << int(chunk.front()) << ", offset " << i;
  }
  // The same place shows a letter, so the check above can see one.
  WaveBench bench(wave_file({'W'}));
  int set = 0;
  for (uint8_t byte : bench.second_frame()) set += byte != 0;
  EXPECT_GT(set, 0);
}

// ---------------------------------------------------------------------------------------------
// The line in the running show.

// A long text with control codes and glyph-less codes among its first 20 characters (where they
// never reach the last cell) and glyph-less codes further on, run until the wave spans the line.
class MovingLine : public ::testing::Test {
 protected:
  static constexpr uint32_t last_frame = first_wave_frame + 100;
  static std::vector<uint8_t> codes() {
    std::vector<uint8_t> codes = printable_run(1200);
    codes[3] = 1;
    codes[5] = 2;
    codes[10] = 1;
    codes[18] = 2;
    codes[40] = 7;
    codes[41] = 150;
    codes[42] = 255;
    codes[43] = 127;
    return codes;
  }
  static void SetUpTestSuite() { run_ = new ShowRun(run_show(wave_file(codes()), last_frame)); }
  static void TearDownTestSuite() {
    delete run_;
    run_ = nullptr;
  }
  static ShowRun* run_;
};
ShowRun* MovingLine::run_ = nullptr;

TEST_F(MovingLine, EveryFrameIsDrawnAsTheRulesPlaceIt) {
  expect_frames_as_placed(*run_, decoded_wave_text(codes()),
                          [](uint32_t k) { return moving_with_holds(k, {}); });
}

TEST_F(MovingLine, ControlCodesAmongTheFirstTwentyCharactersHaveNoEffect) {
  for (uint32_t n = 1; n <= last_frame; ++n)
    ASSERT_EQ(run_->frame(n).plane_enable, plane_3_only) << "frame " << n;
}

TEST_F(MovingLine, SecondFrameDrawsTheFirstFortyBytesAtOnce) {
  EXPECT_EQ(run_->frame(1).band, Band{}) << "the first frame shows 40 blank cells";
  const std::vector<uint8_t> text = decoded_wave_text(codes());
  const Band& band = run_->frame(2).band;
  // With the shift 1 cell i stands at byte columns 2i and 2i + 1, glyph on rows 48..55.
  for (int cell = 0; cell < wave_cells; ++cell) {
    for (int r = 0; r < 8; ++r) {
      const uint16_t bits = doubled_row(run_->rom, shown_code(text[cell]), r);
      const int at = (48 + r - band_first_row) * row_bytes + 2 * cell;
      EXPECT_EQ(band[at], bits >> 8) << "cell " << cell << " row " << r;
      EXPECT_EQ(band[at + 1], bits & 0xFF) << "cell " << cell << " row " << r;
    }
  }
}

// Holds at character 30 (on the flat path) and at character 880 (on the wave).
class HoldingLine : public ::testing::Test {
 protected:
  static constexpr size_t first_hold = 30;
  static constexpr size_t second_hold = 880;
  static constexpr uint32_t first_hold_build = 4 * first_hold - 78;  // 42
  static constexpr uint32_t last_frame = 4 * second_hold - 78 + 190 + 192 + 20;
  static std::vector<uint8_t> codes() {
    std::vector<uint8_t> codes = printable_run(1000);
    codes[first_hold - 1] = 1;  // character m is at file offset m, codes[m - 1]
    codes[second_hold - 1] = 1;
    return codes;
  }
  static void SetUpTestSuite() { run_ = new ShowRun(run_show(wave_file(codes()), last_frame)); }
  static void TearDownTestSuite() {
    delete run_;
    run_ = nullptr;
  }
  static ShowRun* run_;
};
ShowRun* HoldingLine::run_ = nullptr;

TEST_F(HoldingLine, EveryFrameIsDrawnAsTheRulesPlaceIt) {
  expect_frames_as_placed(*run_, decoded_wave_text(codes()), [](uint32_t k) {
    return moving_with_holds(k, {first_hold, second_hold});
  });
}

// Frames 43..234 draw the hold's builds: the cells stand still, the letters flip through the maps
// and stand upright again at the end; the next frame moves the text by 16 pixels, the one after
// by 8.
TEST_F(HoldingLine, HoldLasts192FramesFlipsAndEndsUpright) {
  const uint32_t first = first_hold_build + 1;
  const uint32_t last = first + hold_builds - 1;
  // On the flat path a still frame repeats the one before it except while the map changes.
  int map_changes = 0;
  for (uint32_t n = first + 1; n <= last; ++n) {
    if (run_->frame(n).band != run_->frame(n - 1).band) {
      ++map_changes;
      EXPECT_EQ((n - first) % 8, 0u) << "frame " << n;
    }
  }
  EXPECT_EQ(map_changes, 23);
  // Half-way it is upside down: the cell row 4 (glyph row 0 upright) shows glyph row 6.
  const Band& flipped = run_->frame(first + 6 * 8).band;
  const Band& upright = run_->frame(first).band;
  for (int column = 1; column <= 80; ++column) {
    EXPECT_EQ(flipped[(48 - band_first_row) * row_bytes + column],
              upright[(54 - band_first_row) * row_bytes + column])
        << "column " << column;
  }
  // Frame `a` shows frame `b`'s glyph rows moved left by `columns` byte columns.
  auto moved_by = [&](uint32_t a, uint32_t b, int columns) {
    const Band& before = run_->frame(b).band;
    const Band& after = run_->frame(a).band;
    for (int r = 48; r <= 55; ++r) {
      for (int column = 4; column < 76; ++column) {
        const int row = (r - band_first_row) * row_bytes;
        if (after[row + column] != before[row + column + columns]) return false;
      }
    }
    return true;
  };
  // The 24th step of the maps comes with the hold's last build: its frame still shows map 1,
  // and the next frame has the letters upright again, moved on by 16 pixels at once.
  EXPECT_NE(run_->frame(last).band, upright);
  EXPECT_TRUE(moved_by(last + 1, first, 2));
  EXPECT_TRUE(moved_by(last + 2, last + 1, 1)) << "then 8 pixels per frame again";
  EXPECT_TRUE(moved_by(last + 3, last + 2, 1));
  EXPECT_TRUE(moved_by(first, first - 1, 1))
      << "the line moved into the hold at the usual 8 pixels";
}

// The frame in which the wave begins shows a letter at the left edge only when the text has been
// put one byte out of step, as the 16-pixel move after a hold does; so this run shows it.
TEST_F(HoldingLine, PathIsFlatThroughFrame3347AndTheWaveBeginsAtTheLeftIn3348) {
  // A glyph lies on rows row + 3 .. row + 10: on the flat path (row 45) on rows 48..55.
  for (uint32_t n = 2; n < first_wave_frame; ++n) {
    for (int column = 0; column <= 80; ++column) {
      const auto top = glyph_top_row(run_->frame(n).band, column);
      if (top) {
        ASSERT_GE(*top, 48) << "frame " << n << " column " << column;
      }
    }
  }
  // In frame 3348 the cell at the left edge (byte columns 0 and 1) stands on row 43, with its
  // letter ('E', with a pixel in its top row) from row 46; the others are still on row 45.
  const Band& band = run_->frame(first_wave_frame).band;
  EXPECT_EQ(glyph_top_row(band, 0).value_or(0), 46);
  for (int column = 2; column <= 80; ++column) {
    const auto top = glyph_top_row(band, column);
    if (top) {
      EXPECT_GE(*top, 48) << "column " << column;
    }
  }
}

// A code 2 in the last cell shows all planes from that frame on; the same code among the first
// 20 characters (codes[4] = character 5) does nothing.
TEST(WaveLineReveal, CodeTwoInTheLastCellShowsAllPlanesInItsFrame) {
  constexpr size_t reveal_character = 25;
  std::vector<uint8_t> codes = printable_run(100);
  codes[4] = 2;
  codes[reveal_character - 1] = 2;
  const uint32_t reveal_frame = 4 * reveal_character - 78;  // its build, made in frame 22
  const ShowRun run = run_show(wave_file(codes), 60);
  for (uint32_t n = 1; n <= 60; ++n) {
    EXPECT_EQ(run.frame(n).plane_enable, n < reveal_frame ? plane_3_only : all_planes)
        << "frame " << n;
  }
  expect_frames_as_placed(run, decoded_wave_text(codes),
                          [](uint32_t k) { return moving_with_holds(k, {}); });
}

// Texts that end: long enough to scroll (the restart comes when the end enters the last cell),
// exactly 20 characters, and too short to move at all (it stands still and only shifts by 8
// pixels back and forth).
TEST(WaveLineRestart, EndOfTextStartsTheLineAgain) {
  for (size_t characters : {size_t{45}, size_t{20}, size_t{12}, size_t{1}}) {
    SCOPED_TRACE("text of " + std::to_string(characters) + " characters");
    const std::vector<uint8_t> codes = printable_run(characters - 1);
    const uint32_t last_frame = characters >= 20 ? 3 * (4 * characters - 78) + 10 : 300;
    const ShowRun run = run_show(wave_file(codes), last_frame);
    expect_frames_as_placed(run, decoded_wave_text(codes), [characters](uint32_t k) {
      return moving_with_restarts(k, characters);
    });
    if (characters >= 20) {
      // The frame after the end entered the last cell shows the text from its start again.
      const uint32_t period = uint32_t(4 * characters - 78);
      EXPECT_EQ(run.frame(period + 2).band, run.frame(2).band);
      EXPECT_EQ(run.frame(2 * period + 3).band, run.frame(3).band);
    } else {
      for (uint32_t n = 4; n <= last_frame; ++n)
        ASSERT_EQ(run.frame(n).band, run.frame(n % 2 == 0 ? 2 : 3).band) << "frame " << n;
    }
  }
}

// The same show through the player's headless command line: its trace names the frame of the
// reveal, and its video memory dumps hold the line as the in-process run drew it.
TEST(WaveLinePlayer, TraceAndDumpsShowTheRevealAndTheLine) {
  namespace fs = std::filesystem;
  const test_support::TempFolder temp;
  const fs::path& folder = temp.fs_path();
  fs::create_directories(folder / "show");
  auto write = [&](const std::string& name, const std::vector<uint8_t>& bytes) {
    std::ofstream out(folder / "show" / name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  };
  std::vector<uint8_t> codes = printable_run(300);
  codes[29] = 2;  // character 30: the reveal in frame 4 x 30 - 78 = 42
  constexpr uint32_t reveal_frame = 42;
  write("text2.cod", wave_file(codes));
  write("text1.cod", scroll_file());
  write("font32.fnt", std::vector<uint8_t>(23040, 0));
  write("bild.pcm", black_picture_file());

  const uint32_t dumped[] = {1, 2, 41, 42, 150};
  std::string arguments = "--headless --data " + (folder / "show").string() +
                          " --type n --esc-after 150 --trace " + (folder / "trace.jsonl").string();
  for (uint32_t n : dumped)
    arguments += " --dump-vram " + std::to_string(n) + ":" +
                 (folder / (std::to_string(n) + ".bin")).string();
  const test_support::CommandRun player =
      test_support::run_command(RETRACE_PLAYER_PATH, arguments, temp.path());
  ASSERT_EQ(player.status, 0) << player.err;

  std::string bad;
  const auto trace = test_support::parse_trace((folder / "trace.jsonl").string(), bad);
  ASSERT_TRUE(trace) << bad;
  uint32_t frames = 0;
  for (const test_support::TraceLine& line : *trace) {
    ++frames;
    EXPECT_EQ(line.plane_enable, frames < reveal_frame ? 8u : 15u) << "frame " << line.frame;
  }
  EXPECT_EQ(frames, 150u);

  const ShowRun run = run_show(wave_file(codes), 150);
  for (uint32_t n : dumped) {
    std::ifstream dump(folder / (std::to_string(n) + ".bin"), std::ios::binary);
    std::vector<char> bytes(4 * platform::plane_size);
    ASSERT_TRUE(dump.read(bytes.data(), std::streamsize(bytes.size()))) << "dump of frame " << n;
    const size_t band_start = 3 * platform::plane_size + band_first_row * row_bytes;
    const Band& expected = run.frame(n).band;
    for (size_t i = 0; i < expected.size(); ++i)
      ASSERT_EQ(uint8_t(bytes[band_start + i]), expected[i]) << "frame " << n << " byte " << i;
  }
}

// A wave pixel is white over every colour of planes 0..2, and elsewhere the colour shows as it is.
// Planes 0..2 are filled here directly, in bands of all eight colours, once all planes are shown.
TEST(WaveLineColours, WavePixelsAreWhiteOverEveryColour) {
  constexpr uint32_t palette[8] = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA,
                                   0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA};
  std::vector<uint8_t> codes(200, '#');
  codes[24] = 2;  // the reveal in frame 22
  for (auto adapter : {platform::AdapterKind::vga, platform::AdapterKind::ega}) {
    const bool vga = adapter == platform::AdapterKind::vga;
    SCOPED_TRACE(vga ? "VGA" : "EGA");
    platform::Picture picture;
    std::array<std::array<uint8_t, platform::plane_size>, 4> planes{};
    run_show(wave_file(codes), 40, adapter, [&](platform::Machine& machine, uint32_t frame) {
      if (frame != 40) return;
      auto& memory = machine.video().memory().planes;
      for (int row = 0; row < picture_rows; ++row) {
        for (int x = 0; x < 80; ++x) {
          const int colour = (x / 2 + row) % 8;
          for (int p = 0; p < 3; ++p) memory[p][row * 160 + x] = (colour >> p & 1) ? 0xFF : 0x00;
        }
      }
      planes = machine.video().memory().planes;
      scan_out(machine.video(), machine.refresh_number(), picture);
    });
    ASSERT_EQ(picture.width, 640);
    std::array<int, 8> white_over{};
    for (int y = 0; y < picture.height; ++y) {
      const int first_split_line = vga ? 191 : 96;
      if (y < first_split_line) continue;
      const int row = (y - first_split_line) / (vga ? 2 : 1);
      if (row < band_first_row || row > band_last_row) continue;
      for (int x = 0; x < 640; ++x) {
        const uint8_t mask = uint8_t(0x80 >> (x % 8));
        const int at = row * 160 + x / 8;
        int value = 0;
        for (int p = 0; p < 3; ++p) value |= (planes[p][at] & mask) ? 1 << p : 0;
        const bool overlay = planes[3][at] & mask;
        if (overlay) ++white_over[value];
        ASSERT_EQ(picture.pixels[y * 640 + x], overlay ? 0xFFFFFFu : palette[value])
            << "x " << x << " scan line " << y;
      }
    }
    for (int value = 0; value < 8; ++value)
      EXPECT_GT(white_over[value], 0) << "no wave pixel over colour " << value;
  }
}

}  // namespace
}  // namespace retrace
