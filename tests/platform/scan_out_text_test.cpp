// Scan-out of text mode 03h: the picture's size, a character drawn in its cell from the ROM's
// 8x8 patterns made taller, and the blinking cursor.
#include <gtest/gtest.h>

#include <set>

#include "platform/machine.h"
#include "platform/video/scan_out.h"
#include "platform_test_support.h"
#include "support/adapter_kind_print.h"

namespace retrace::platform {
namespace {

using namespace test_support;

constexpr uint8_t marked_character = 'A';
constexpr uint8_t glyph_rows[8] = {0x81, 0x42, 0x24, 0x18, 0xF0, 0x0F, 0xAA, 0x55};
constexpr uint32_t light_grey = 0xAAAAAA;  // attribute 07h's foreground

struct TextCase {
  AdapterKind kind;
  int cell_width, cell_height;
  int cursor_first_line, cursor_last_line;
};
void PrintTo(const TextCase& c, std::ostream* os) {
  PrintTo(c.kind, os);
  *os << " " << c.cell_width << "x" << c.cell_height << " cells";
}

class TextScanOut : public ::testing::TestWithParam<TextCase> {
 protected:
  void SetUp() override {
    MachineConfig config;
    config.adapter = GetParam().kind;
    for (int r = 0; r < 8; ++r) config.rom_font[marked_character * 8 + r] = glyph_rows[r];
    machine_ = std::make_unique<Machine>(std::move(config));
  }
  uint32_t pixel(const Picture& p, int x, int y) const {
    return p.pixels[static_cast<size_t>(y) * p.width + x];
  }
  // True when every pixel of the cell at (row, column) is black.
  bool cell_blank(const Picture& p, int row, int column) const {
    const TextCase& c = GetParam();
    for (int y = 0; y < c.cell_height; ++y)
      for (int x = 0; x < c.cell_width; ++x)
        if (pixel(p, column * c.cell_width + x, row * c.cell_height + y) != 0) return false;
    return true;
  }
  std::unique_ptr<Machine> machine_;
};

TEST_P(TextScanOut, HasTheTextModesSize) {
  Picture picture;
  scan_out(machine_->video(), 0, picture);
  EXPECT_EQ(picture.width, 80 * GetParam().cell_width);
  EXPECT_EQ(picture.height, 25 * GetParam().cell_height);
}

TEST_P(TextScanOut, ACharacterAppearsInItsCellFromTopToBottom) {
  const TextCase& c = GetParam();
  constexpr int row = 3, column = 7;
  for (int i = 0; i < row; ++i) machine_->bios().teletype_output('\n', 0, 0);
  for (int i = 0; i < column; ++i) machine_->bios().teletype_output(' ', 0, 0);
  machine_->bios().teletype_output(marked_character, 0, 0);

  Picture picture;
  scan_out(machine_->video(), 16, picture);  // a refresh in which the cursor is dark
  // Each cell line shows one glyph row, the rows in order and each at least once.
  std::vector<int> rows_shown;
  for (int y = 0; y < c.cell_height; ++y) {
    uint8_t bits = 0;
    for (int x = 0; x < 8; ++x) {
      const uint32_t colour = pixel(picture, column * c.cell_width + x, row * c.cell_height + y);
      ASSERT_TRUE(colour == light_grey || colour == 0) << std::hex << colour;
      if (colour == light_grey) bits = static_cast<uint8_t>(bits | (0x80 >> x));
    }
    for (int x = 8; x < c.cell_width; ++x)
      EXPECT_EQ(pixel(picture, column * c.cell_width + x, row * c.cell_height + y), 0u)
          << "the ninth column stays blank";
    const auto found = std::find(std::begin(glyph_rows), std::end(glyph_rows), bits);
    ASSERT_NE(found, std::end(glyph_rows)) << "cell line " << y << " shows " << int{bits};
    const int glyph_row = static_cast<int>(found - std::begin(glyph_rows));
    if (rows_shown.empty() || rows_shown.back() != glyph_row) rows_shown.push_back(glyph_row);
  }
  EXPECT_EQ(rows_shown, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
  // The neighbours stay blank.
  EXPECT_TRUE(cell_blank(picture, row, column - 1));
  EXPECT_TRUE(cell_blank(picture, row, column + 1));
  EXPECT_TRUE(cell_blank(picture, row - 1, column));
  EXPECT_TRUE(cell_blank(picture, row + 1, column));
}

TEST_P(TextScanOut, TheCursorBlinksOnItsLinesAtTheCursorCell) {
  const TextCase& c = GetParam();
  machine_->bios().teletype_output('\n', 0, 0);
  machine_->bios().teletype_output(' ', 0, 0);  // cursor at row 1, column 1
  std::set<bool> seen;
  int changes = 0;
  bool last_lit = false;
  for (uint64_t refresh = 0; refresh < 64; ++refresh) {
    Picture picture;
    scan_out(machine_->video(), refresh, picture);
    const bool lit = !cell_blank(picture, 1, 1);
    if (lit) {
      for (int y = 0; y < c.cell_height; ++y) {
        const bool cursor_line = y >= c.cursor_first_line && y <= c.cursor_last_line;
        EXPECT_EQ(pixel(picture, c.cell_width + 3, c.cell_height + y), cursor_line ? light_grey : 0)
            << "refresh " << refresh << ", cell line " << y;
      }
    }
    EXPECT_TRUE(cell_blank(picture, 0, 0)) << "refresh " << refresh;
    if (refresh > 0 && lit != last_lit) ++changes;
    last_lit = lit;
    seen.insert(lit);
  }
  EXPECT_EQ(seen.size(), 2u) << "the cursor shows and hides";
  EXPECT_GE(changes, 2);
  EXPECT_LE(changes, 8) << "a blink lasts several refreshes";
}

INSTANTIATE_TEST_SUITE_P(Adapters, TextScanOut,
                         ::testing::Values(TextCase{AdapterKind::vga, 9, 16, 13, 14},
                                           TextCase{AdapterKind::ega, 8, 14, 11, 12}),
                         [](const auto& info) { return adapter_name(info.param.kind); });

}  // namespace
}  // namespace retrace::platform
