// Scan-out of mode 0Eh: the split screen the program programs, the wrap of video memory at 64 KB,
// Color Plane Enable, the palette and the adapters' colours.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/machine.h"
#include "platform/video/scan_out.h"
#include "platform_test_support.h"
#include "support/adapter_kind_print.h"

namespace retrace::platform {
namespace {

using namespace test_support;

constexpr std::array<uint32_t, 8> low_colours{0x000000, 0x0000AA, 0x00AA00, 0x00AAAA,
                                              0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA};
// Palette registers 8..15 hold 17h: white.
uint32_t colour_of(int pixel_value) {
  return pixel_value & 8 ? 0xFFFFFF : low_colours[pixel_value];
}

// The memory row that scan line `s` shows with the program's split screen.
uint16_t split_screen_row(AdapterKind kind, uint16_t start, int s) {
  if (kind == AdapterKind::vga) {
    return static_cast<uint16_t>(s <= 190 ? start + 160 * (s >> 1) : 160 * ((s - 191) >> 1));
  }
  return static_cast<uint16_t>(s <= 95 ? start + 160 * s : 160 * (s - 96));
}

// Mode 0Eh as the BIOS leaves it: rows of 80 bytes, no split, VGA scanning each row twice.
uint16_t mode_set_row(AdapterKind kind, uint16_t start, int s) {
  return static_cast<uint16_t>(start + 80 * (kind == AdapterKind::vga ? s >> 1 : s));
}

// Bytes that differ from row to row, column to column and plane to plane.
void fill_distinctively(VideoMemory& memory) {
  uint32_t state = 0x12345678;
  for (auto& plane : memory.planes) {
    for (uint8_t& byte : plane) {
      state = state * 1664525u + 1013904223u;
      byte = static_cast<uint8_t>(state >> 24);
    }
  }
}

// Compares a picture with what each scan line's row shows; says where the first difference is.
template <typename RowOf>
std::optional<std::string> first_difference(const Picture& picture, const VideoMemory& memory,
                                            uint8_t plane_enable, RowOf row_of) {
  for (int s = 0; s < picture.height; ++s) {
    const uint16_t row = row_of(s);
    for (int x = 0; x < picture.width; ++x) {
      const uint16_t address = static_cast<uint16_t>(row + x / 8);
      int value = 0;
      for (int p = 0; p < plane_count; ++p) {
        if (memory.planes[p][address] & (0x80 >> (x % 8))) value |= 1 << p;
      }
      const uint32_t expected = colour_of(value & plane_enable);
      const uint32_t got = picture.pixels[static_cast<size_t>(s) * picture.width + x];
      if (got != expected) {
        std::ostringstream text;
        text << "scan line " << s << ", x " << x << " (address " << address << "): got " << std::hex
             << got << ", want " << expected;
        return text.str();
      }
    }
  }
  return std::nullopt;
}

struct SplitCase {
  const char* name;
  AdapterKind kind;
  uint16_t start;
  uint8_t plane_enable;
};
// The case by its name in the listing of tests.
void PrintTo(const SplitCase& c, std::ostream* os) {
  *os << c.name;
}

class SplitScreenScanOut : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitScreenScanOut, EachScanLineShowsItsRow) {
  const SplitCase& c = GetParam();
  auto m = program_screen(c.kind, c.start);
  set_plane_enable(*m, c.plane_enable);
  fill_distinctively(m->video().memory());

  Picture picture;
  scan_out(m->video(), m->refresh_number(), picture);
  ASSERT_EQ(picture.width, 640);
  ASSERT_EQ(picture.height, c.kind == AdapterKind::vga ? 400 : 200);
  EXPECT_EQ(first_difference(picture, m->video().memory(), c.plane_enable,
                             [&](int s) { return split_screen_row(c.kind, c.start, s); }),
            std::nullopt);

  // The window's scan-out makes the same picture, and after a write to a byte that rows show
  // (past the wrap, where a row wraps), rewrites the lines that show it and no others.
  ChangedLinesScanOut turns;
  Picture kept;
  turns.scan_out(m->video(), m->refresh_number(), kept);
  EXPECT_EQ(kept.pixels, picture.pixels);
  m->video().memory().planes[2][5] ^= 0xFF;
  scan_out(m->video(), m->refresh_number(), picture);
  turns.scan_out(m->video(), m->refresh_number(), kept);
  EXPECT_EQ(kept.pixels, picture.pixels);
  EXPECT_GT(turns.lines_written(), 0u);
  EXPECT_LT(turns.lines_written(), 20u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SplitScreenScanOut,
    ::testing::Values(
        SplitCase{"vga_base", AdapterKind::vga, display_start_base, 0x0F},
        SplitCase{"vga_scrolled", AdapterKind::vga, display_start_base + 159, 0x0F},
        SplitCase{"vga_plane_3_only", AdapterKind::vga, display_start_base + 37, 0x08},
        SplitCase{"vga_planes_0_and_2", AdapterKind::vga, 1234, 0x05},
        SplitCase{"vga_wraps_at_64k", AdapterKind::vga, 60000, 0x0F},
        SplitCase{"vga_wraps_in_a_row", AdapterKind::vga, 65500, 0x0F},
        SplitCase{"ega_base", AdapterKind::ega, display_start_base, 0x0F},
        SplitCase{"ega_scrolled", AdapterKind::ega, display_start_base + 159, 0x0F},
        SplitCase{"ega_plane_3_only", AdapterKind::ega, display_start_base + 37, 0x08},
        SplitCase{"ega_planes_0_and_2", AdapterKind::ega, 1234, 0x05},
        SplitCase{"ega_wraps_at_64k", AdapterKind::ega, 60000, 0x0F},
        SplitCase{"ega_wraps_in_a_row", AdapterKind::ega, 65500, 0x0F}),
    [](const auto& info) { return std::string(info.param.name); });

// The window's scan-out reads again only the lines whose bytes may have changed: those shown from
// another address than at its last scan-out, and those a write may have reached. After each way
// of changing what a line shows, in turn on one scan-out whose pictures take turns, it must give
// the plain scan-out's picture and read no more lines than the change can reach; scanned again
// with nothing changed since, it reads none.
constexpr uint32_t any_number = ~uint32_t{0};
constexpr uint32_t a_few = 4;  // a write reaches the lines of the rows beside it, no more

struct TrackedChange {
  const char* name;
  std::function<void(Machine&)> change;
  uint32_t most_read_vga;  // the most lines the scan-out after the change may read
  uint32_t most_read_ega;
};

void write_graphics(Machine& m, uint8_t index, uint8_t value) {
  m.out(graphics_index_port, index);
  m.out(graphics_data_port, value);
}

// Mode 0Eh anew, as the program sets it, over memory that holds something in every byte.
void program_screen_again(Machine& m, uint8_t mode, uint16_t start) {
  m.bios().set_video_mode(mode);
  set_up_split_screen(m);
  set_up_palette(m);
  set_plane_enable(m, 0x0F);
  if (!(mode & 0x80)) fill_distinctively(m.video().memory());
  write_start_address(m, start);
  m.advance_to_next_retrace();
}

FarPointer video_byte(uint32_t offset) {
  return {video_segment, static_cast<uint16_t>(offset)};
}

// Rows start at `start` (65500, so that the upper area's first row wraps at 64 KB), 160 apart;
// the lower area's at 0. The upper area is 191 lines on VGA and 96 on EGA; the split after line
// 128 leaves 271 and 104 lines below it.
const std::vector<TrackedChange>& tracked_changes() {
  constexpr uint32_t start = 65500;
  static const std::vector<TrackedChange> changes = {
      {"nothing", [](Machine&) {}, 0, 0},
      // Through the CPU's window on the planes, in each area, past the wrap, in some planes, a
      // word over a row's end.
      {"cpu_write_in_the_upper_area",
       [](Machine& m) { m.write_byte(video_byte(start + 160 * 3 + 7), 0x5A); }, a_few, a_few},
      {"cpu_write_in_the_lower_area", [](Machine& m) { m.write_byte(video_byte(160 * 20), 0xC3); },
       a_few, a_few},
      {"cpu_write_past_the_wrap", [](Machine& m) { m.write_byte(video_byte(5), 0x81); }, a_few,
       a_few},
      {"cpu_write_to_some_planes",
       [](Machine& m) {
         set_map_mask(m, 0x04);
         m.write_byte(video_byte(start + 160 * 40), 0xFF);
         set_map_mask(m, 0x0F);
       },
       a_few, a_few},
      {"word_over_a_rows_end",
       [](Machine& m) { m.write_word(video_byte(start + 160 * 50 + 79), 0xA55A); }, a_few, a_few},
      // Write mode 1: the latches of one byte copied to another, as the scroller moves bytes.
      {"latches_copied",
       [](Machine& m) {
         m.read_byte(video_byte(start + 160 * 10 + 3));
         set_write_mode(m, 1);
         m.write_byte(video_byte(160 * 30 + 9), 0);
         set_write_mode(m, 0);
       },
       a_few, a_few},
      // Write mode 0 through set/reset, the bit mask, the rotation and the logical function.
      {"set_reset_and_functions",
       [](Machine& m) {
         write_graphics(m, 0, 0x05);
         write_graphics(m, 1, 0x0F);
         write_graphics(m, 8, 0x3C);
         m.write_byte(video_byte(160 * 60 + 11), 0);
         write_graphics(m, 1, 0x00);
         write_graphics(m, 3, 0x1B);  // rotate by 3, then exclusive or with the latches
         m.read_byte(video_byte(start + 160 * 70 + 20));
         m.write_byte(video_byte(start + 160 * 70 + 20), 0x96);
         write_graphics(m, 3, 0x00);
         write_graphics(m, 8, 0xFF);
       },
       a_few, a_few},
      {"a_whole_row_written",
       [](Machine& m) {
         for (uint32_t column = 0; column < 80; ++column)
           m.write_byte(video_byte(160 * 90 + column), static_cast<uint8_t>(column));
       },
       a_few, a_few},
      // Straight into the memory, as the BIOS does: all of it may have changed.
      {"memory_written_directly",
       [](Machine& m) { m.video().memory().planes[3][(start + 161) % plane_size] ^= 1; },
       any_number, any_number},
      // Nothing written, but rows shown from elsewhere.
      {"start_address_moved_a_row",
       [](Machine& m) {
         write_start_address(m, static_cast<uint16_t>(start + 160));
         m.advance_to_next_retrace();
       },
       191, 96},
      {"start_address_moved_a_byte",
       [](Machine& m) {
         write_start_address(m, static_cast<uint16_t>(start + 161));
         m.advance_to_next_retrace();
       },
       191, 96},
      {"start_address_written_not_latched",
       [](Machine& m) { write_start_address(m, static_cast<uint16_t>(start + 7)); }, 0, 0},
      {"split_moved_up", [](Machine& m) { write_crtc(m, 0x18, 0x80); }, 271, 104},
      {"split_moved_back",
       [](Machine& m) { write_crtc(m, 0x18, m.video().kind() == AdapterKind::vga ? 0xBE : 0x5F); },
       271, 104},
      // What the bytes look like.
      {"plane_enable", [](Machine& m) { set_plane_enable(m, 0x07); }, any_number, any_number},
      {"palette_register", [](Machine& m) { m.bios().set_palette_register(3, 0x3F); }, any_number,
       any_number},
      {"dac_colour",
       [](Machine& m) {
         m.out(dac_write_index_port, 0x17);
         for (const uint8_t level : {0x3F, 0x10, 0x20}) m.out(dac_data_port, level);
       },
       any_number, any_number},
      // How the rows are laid out and how wide they are.
      {"offset_halved", [](Machine& m) { write_crtc(m, 0x13, 0x28); }, any_number, any_number},
      {"offset_back", [](Machine& m) { write_crtc(m, 0x13, 0x50); }, any_number, any_number},
      {"rows_scanned_once",
       [](Machine& m) { write_crtc(m, 0x09, static_cast<uint8_t>(read_crtc(m, 0x09) ^ 0x01)); },
       any_number, any_number},
      {"rows_scanned_as_before",
       [](Machine& m) { write_crtc(m, 0x09, static_cast<uint8_t>(read_crtc(m, 0x09) ^ 0x01)); },
       any_number, any_number},
      {"narrower_display", [](Machine& m) { write_crtc(m, 0x01, 0x3F); }, any_number, any_number},
      {"display_as_wide_as_before", [](Machine& m) { write_crtc(m, 0x01, 0x4F); }, any_number,
       any_number},
      // Mode sets: one that keeps the memory, a text screen, and graphics again.
      {"mode_set_keeping_memory",
       [](Machine& m) { program_screen_again(m, 0x80 | video_mode_graphics, start); }, any_number,
       any_number},
      {"text_mode", [](Machine& m) { m.bios().set_video_mode(video_mode_text); }, any_number,
       any_number},
      {"graphics_again", [](Machine& m) { program_screen_again(m, video_mode_graphics, start); },
       any_number, any_number},
      {"nothing_after_all_that", [](Machine&) {}, 0, 0},
  };
  return changes;
}

// One scan-out of `video` on the window's scan-out into the next of the pictures that take turns,
// compared with the plain scan-out.
struct ChangedLines {
  ChangedLinesScanOut turns;
  std::array<Picture, 3> pictures;
  size_t turn = 0;
  Picture expected;

  bool scan(const VideoAdapter& video, uint64_t refresh_number) {
    Picture& picture = pictures[turn++ % pictures.size()];
    turns.scan_out(video, refresh_number, picture);
    scan_out(video, refresh_number, expected);
    return picture.width == expected.width && picture.height == expected.height &&
           picture.pixels == expected.pixels;
  }
};

TEST(ChangedLinesScanOut, SeesEveryWayOfChangingWhatALineShows) {
  for (const AdapterKind kind : {AdapterKind::vga, AdapterKind::ega}) {
    auto m = program_screen(kind, 65500);
    fill_distinctively(m->video().memory());
    ChangedLines t;
    ASSERT_TRUE(t.scan(m->video(), m->refresh_number()));
    for (const TrackedChange& c : tracked_changes()) {
      SCOPED_TRACE(adapter_name(kind) + " " + c.name);
      c.change(*m);
      ASSERT_TRUE(t.scan(m->video(), m->refresh_number()));
      if (m->video().graphics_mode()) {
        EXPECT_LE(t.turns.lines_read(),
                  kind == AdapterKind::vga ? c.most_read_vga : c.most_read_ega);
      }
      ASSERT_TRUE(t.scan(m->video(), m->refresh_number())) << "scanned again";
      if (m->video().graphics_mode()) {
        EXPECT_EQ(t.turns.lines_read(), 0u) << "scanned again";
      }
    }
  }
}

// A copy of the adapter is another memory: its writes and the original's, each after a scan-out
// of the other, are all seen.
TEST(ChangedLinesScanOut, TellsAnAdapterFromItsCopies) {
  for (const AdapterKind kind : {AdapterKind::vga, AdapterKind::ega}) {
    SCOPED_TRACE(adapter_name(kind));
    auto m = program_screen(kind, 32000);
    fill_distinctively(m->video().memory());
    VideoAdapter& video = m->video();
    ChangedLines t;
    ASSERT_TRUE(t.scan(video, m->refresh_number()));
    VideoAdapter copy = video;
    copy.write_memory(32000 + 160 * 10, 0x3C);
    EXPECT_TRUE(t.scan(copy, m->refresh_number()));
    video.write_memory(32000 + 160 * 20, 0xC3);
    EXPECT_TRUE(t.scan(video, m->refresh_number()));
    EXPECT_TRUE(t.scan(copy, m->refresh_number()));
    // Assigned: the same writes counted, but the bytes of another memory.
    VideoAdapter assigned(kind);
    assigned = video;
    video.write_memory(32000 + 160 * 30, 0x81);
    assigned.write_memory(32000 + 160 * 40, 0x18);
    EXPECT_TRUE(t.scan(assigned, m->refresh_number()));
    EXPECT_TRUE(t.scan(video, m->refresh_number()));
    copy = assigned;
    EXPECT_TRUE(t.scan(copy, m->refresh_number()));
    EXPECT_TRUE(t.scan(video, m->refresh_number()));
  }
}

// Writes of every kind anywhere, the start address, the split and the colours changed at random
// between scan-outs: every picture is the plain scan-out's.
TEST(ChangedLinesScanOut, KeepsUpWithChangesAtRandom) {
  for (const AdapterKind kind : {AdapterKind::vga, AdapterKind::ega}) {
    SCOPED_TRACE(adapter_name(kind));
    auto m = program_screen(kind, 32000);
    fill_distinctively(m->video().memory());
    ChangedLines t;
    uint32_t state = 0x9E3779B9;
    auto next = [&state](uint32_t below) {
      state = state * 1664525u + 1013904223u;
      return (state >> 8) % below;
    };
    for (int step = 0; step < 400; ++step) {
      const uint32_t writes = next(4) == 0 ? 0 : next(60);
      for (uint32_t i = 0; i < writes; ++i) {
        const uint32_t offset = next(8) == 0 ? next(plane_size) : 32000 + next(16000);
        set_map_mask(*m, static_cast<uint8_t>(1 + next(15)));
        switch (next(4)) {
          case 0:
            m->write_byte(video_byte(offset), static_cast<uint8_t>(next(256)));
            break;
          case 1:
            m->read_byte(video_byte(next(plane_size)));
            set_write_mode(*m, 1);
            m->write_byte(video_byte(offset), 0);
            set_write_mode(*m, 0);
            break;
          case 2:
            write_graphics(*m, 3, static_cast<uint8_t>(next(32)));
            write_graphics(*m, 8, static_cast<uint8_t>(next(256)));
            m->read_byte(video_byte(offset));
            m->write_byte(video_byte(offset), static_cast<uint8_t>(next(256)));
            write_graphics(*m, 3, 0);
            write_graphics(*m, 8, 0xFF);
            break;
          default:
            m->write_word(video_byte(offset), static_cast<uint16_t>(next(65536)));
            break;
        }
      }
      set_map_mask(*m, 0x0F);
      if (next(3) == 0) write_start_address(*m, static_cast<uint16_t>(next(plane_size)));
      if (next(10) == 0) write_crtc(*m, 0x18, static_cast<uint8_t>(next(256)));
      if (next(20) == 0) set_plane_enable(*m, static_cast<uint8_t>(next(16)));
      if (next(30) == 0) m->video().memory().planes[next(4)][next(plane_size)] ^= 0xFF;
      m->advance_to_next_retrace();
      ASSERT_TRUE(t.scan(m->video(), m->refresh_number())) << "step " << step;
    }
  }
}

class GraphicsScanOut : public ::testing::TestWithParam<AdapterKind> {};

TEST_P(GraphicsScanOut, TheModeSetAloneShowsRowsOfEightyBytesWithoutASplit) {
  auto m = make_machine(GetParam());
  m->bios().set_video_mode(video_mode_graphics);
  set_up_palette(*m);
  fill_distinctively(m->video().memory());
  Picture picture;
  scan_out(m->video(), m->refresh_number(), picture);
  ASSERT_EQ(picture.height, GetParam() == AdapterKind::vga ? 400 : 200);
  EXPECT_EQ(first_difference(picture, m->video().memory(), 0x0F,
                             [&](int s) { return mode_set_row(GetParam(), 0, s); }),
            std::nullopt);
}

// Sixteen pixels at the top of the lower area carry the values 0..15 in turn.
void write_all_pixel_values(VideoMemory& memory) {
  for (int p = 0; p < 3; ++p) {
    uint8_t bits = 0;
    for (int i = 0; i < 8; ++i)
      if ((i >> p) & 1) bits = static_cast<uint8_t>(bits | (0x80 >> i));
    memory.planes[p][0] = bits;
    memory.planes[p][1] = bits;
  }
  memory.planes[3][0] = 0x00;
  memory.planes[3][1] = 0xFF;
}

TEST_P(GraphicsScanOut, EveryPixelValueShowsItsColourThroughPlaneEnable) {
  const int first_lower_line = GetParam() == AdapterKind::vga ? 191 : 96;
  for (const uint8_t plane_enable : {0x0F, 0x08, 0x07, 0x05, 0x00}) {
    SCOPED_TRACE(::testing::Message() << "plane enable " << int{plane_enable});
    auto m = program_screen(GetParam(), display_start_base);
    set_plane_enable(*m, plane_enable);
    EXPECT_EQ(m->video().attributes().plane_enable(), plane_enable);
    write_all_pixel_values(m->video().memory());
    Picture picture;
    scan_out(m->video(), m->refresh_number(), picture);
    for (int value = 0; value < 16; ++value) {
      EXPECT_EQ(picture.pixels[static_cast<size_t>(first_lower_line) * picture.width + value],
                colour_of(value & plane_enable))
          << "pixel value " << value;
    }
  }
}

TEST_P(GraphicsScanOut, TheProgramsPaletteMakesPlaneThreeWhite) {
  // Before the program's palette writes, registers 8..15 are the mode's bright colours.
  auto m = make_machine(GetParam());
  m->bios().set_video_mode(video_mode_graphics);
  for (int r = 0; r < 16; ++r) {
    EXPECT_EQ(m->video().attributes().reg(static_cast<uint8_t>(r)), r < 8 ? r : r + 8)
        << "palette register " << r;
  }
  set_up_palette(*m);
  const std::array<uint32_t, 16> colours = m->video().pixel_colours();
  for (int value = 0; value < 16; ++value) EXPECT_EQ(colours[value], colour_of(value)) << value;
}

// The canvas layout is the same picture, each pixel as the bytes R, G, B, 255: in graphics modes
// and in the text mode, whose colours come from the same table.
TEST_P(GraphicsScanOut, TheCanvasLayoutIsTheSamePictureAsRgbaBytes) {
  for (const bool graphics : {true, false}) {
    SCOPED_TRACE(graphics ? "graphics" : "text");
    auto m = graphics ? program_screen(GetParam(), display_start_base) : make_machine(GetParam());
    fill_distinctively(m->video().memory());
    Picture xrgb;
    Picture rgba;
    scan_out(m->video(), m->refresh_number(), xrgb);
    scan_out(m->video(), m->refresh_number(), rgba, PixelLayout::rgba_bytes);
    ASSERT_EQ(rgba.width, xrgb.width);
    ASSERT_EQ(rgba.height, xrgb.height);
    size_t differing = 0;
    for (size_t i = 0; i < xrgb.pixels.size(); ++i) {
      const uint32_t c = xrgb.pixels[i];
      uint8_t bytes[4];
      std::memcpy(bytes, &rgba.pixels[i], 4);
      if (bytes[0] != ((c >> 16) & 0xFF) || bytes[1] != ((c >> 8) & 0xFF) ||
          bytes[2] != (c & 0xFF) || bytes[3] != 0xFF)
        ++differing;
    }
    EXPECT_EQ(differing, 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(Adapters, GraphicsScanOut,
                         ::testing::Values(AdapterKind::vga, AdapterKind::ega),
                         [](const auto& info) { return adapter_name(info.param); });

}  // namespace
}  // namespace retrace::platform
