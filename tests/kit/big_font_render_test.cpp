#include "kit/big_font_render.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "files/output_file.h"
#include "kit/tiny_truetype.h"
#include "support/temp_folder.h"

namespace retrace::kit {
namespace {

// Read from the system's font folder: where this font is not installed, the tests that use it fail
// rather than skip.
constexpr const char* dejavu_bold = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";

// Glyphs are numbered from the space, code 32, so 'A' (65) is glyph 33. Nothing checks the range:
// a code below the space would give a negative index.
int glyph_of(char code) {
  return code - big_font_first_code;
}

// A row is a 32-bit mask with one bit a pixel, so the set bits of all rows add up to the number of
// drawn pixels.
int ink_count(const GlyphShape& shape) {
  int count = 0;
  for (uint32_t row : shape.rows) count += std::popcount(row);
  return count;
}

// Rendering is the slow part, so the suite draws DejaVu Sans Bold once.
class DejaVuShapes : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    shapes_ = new GlyphShapes;
    ASSERT_TRUE(render_glyph_shapes(dejavu_bold, ShapeOptions{}, *shapes_, error_)) << error_;
  }
  static void TearDownTestSuite() {
    delete shapes_;
    shapes_ = nullptr;
  }
  static GlyphShapes* shapes_;
  static std::string error_;
};
GlyphShapes* DejaVuShapes::shapes_ = nullptr;
std::string DejaVuShapes::error_;

TEST_F(DejaVuShapes, DrawsEveryLetterAndDigitAndLeavesTheSpaceBlank) {
  EXPECT_TRUE(shapes_->missing_codes.empty());
  EXPECT_EQ(ink_count(shapes_->glyphs[0]), 0);
  for (char code = 'A'; code <= 'Z'; ++code) {
    EXPECT_GT(ink_count(shapes_->glyphs[glyph_of(code)]), 40) << code;
  }
  for (char code = '0'; code <= '9'; ++code) {
    EXPECT_GT(ink_count(shapes_->glyphs[glyph_of(code)]), 40) << code;
  }
}

TEST_F(DejaVuShapes, AllGlyphsButTheSpaceAreDistinct) {
  std::set<std::array<uint32_t, big_glyph_size>> seen;
  for (int glyph = 1; glyph < big_font_glyph_count; ++glyph) {
    // A second blank glyph would otherwise be reported only as a likeness, or not at all if it
    // were the first; the space is left out because it is blank by design.
    EXPECT_GT(ink_count(shapes_->glyphs[glyph]), 0) << describe_big_font_code(32 + glyph);
    EXPECT_TRUE(seen.insert(shapes_->glyphs[glyph].rows).second)
        << describe_big_font_code(32 + glyph) << " looks like an earlier glyph";
  }
}

// Capitals share one baseline and one height; the margin stays free around the whole set.
TEST_F(DejaVuShapes, CapitalsStandOnOneBaselineAtOneHeightWithinTheMargin) {
  const int margin = ShapeOptions{}.margin;
  // These capitals have flat tops and feet. Round ones such as O commonly reach a little over both
  // lines and would not give exact rows.
  for (const char code : std::string("EHIT")) {
    const GlyphShape& shape = shapes_->glyphs[glyph_of(code)];
    int top = -1, bottom = -1;
    // The first row with ink stays in top, while bottom moves on to the last one. A blank glyph
    // leaves both at -1 and fails below.
    for (int row = 0; row < big_glyph_size; ++row) {
      if (shape.rows[row] == 0) continue;
      if (top < 0) top = row;
      bottom = row;
    }
    EXPECT_EQ(top, shapes_->cap_top_row) << code;
    // baseline_row is the first row under the capitals, so their last inked row is one less, and
    // the difference from cap_top_row is their height.
    EXPECT_EQ(bottom, shapes_->baseline_row - 1) << code;
  }
  EXPECT_GE(shapes_->baseline_row - shapes_->cap_top_row, 20);
  // With a margin of 1 the inner mask is FFFFFFFFh >> 2 << 1 = 7FFFFFFEh, and its complement
  // 80000001h picks the outermost column on either side. The margin must stay below 16, since a
  // shift by 32 is undefined.
  const uint32_t outside_margin_columns = ~((~0u >> (2 * margin)) << margin);
  for (int glyph = 0; glyph < big_font_glyph_count; ++glyph) {
    for (int row = 0; row < big_glyph_size; ++row) {
      const bool margin_row = row < margin || row >= big_glyph_size - margin;
      const uint32_t stray =
          shapes_->glyphs[glyph].rows[row] & (margin_row ? ~0u : outside_margin_columns);
      EXPECT_EQ(stray, 0u) << describe_big_font_code(32 + glyph) << " row " << row;
    }
  }
}

TEST_F(DejaVuShapes, LettersAreCentredAcross) {
  for (const char code : std::string("HIOT0")) {
    uint32_t columns = 0;
    // Bit 31 is the leftmost column. Merging all rows gives the letter's full width, so the zeros
    // at either end of the mask are its free columns.
    for (uint32_t row : shapes_->glyphs[glyph_of(code)].rows) columns |= row;
    const int left_free = std::countl_zero(columns);
    const int right_free = std::countr_zero(columns);
    // An odd number of free columns cannot be halved: 13 of them split into 6 and 7.
    EXPECT_LE(std::abs(left_free - right_free), 1) << code;
  }
}

TEST_F(DejaVuShapes, GradientFollowsTheRampDownTheCapitals) {
  ColourOptions options;
  options.ramp = {7, 3, 1};
  const BigFont font = colour_glyph_shapes(*shapes_, options);
  const int glyph = glyph_of('I');
  const int column = 16;
  // Column 16 must run through the stem of the centred I; off the shape, the colours read below
  // would say nothing about the ramp.
  ASSERT_TRUE(shapes_->glyphs[glyph].at(shapes_->cap_top_row, column));
  EXPECT_EQ(glyph_pixel(font, glyph, shapes_->cap_top_row, column), 7);
  EXPECT_EQ(glyph_pixel(font, glyph, (shapes_->cap_top_row + shapes_->baseline_row) / 2, column),
            3);
  EXPECT_EQ(glyph_pixel(font, glyph, shapes_->baseline_row - 1, column), 1);
}

// The reflection shows bank 0 only: every default scheme must paint every shape pixel with an odd
// colour value, so that the reflection is the whole letter.
TEST_F(DejaVuShapes, DefaultSchemesKeepTheWholeLetterInBankZero) {
  for (const ColourScheme scheme :
       {ColourScheme::gradient, ColourScheme::outline, ColourScheme::shadow}) {
    ColourOptions options;
    options.scheme = scheme;
    const BigFont font = colour_glyph_shapes(*shapes_, options);
    for (int glyph = 0; glyph < big_font_glyph_count; ++glyph) {
      for (int row = 0; row < big_glyph_size; ++row) {
        for (int column = 0; column < big_glyph_size; ++column) {
          const int value = glyph_pixel(font, glyph, row, column);
          // Odd means that bit 0 is set. Pixels beside the shape, a shadow's among them, are not
          // held to this.
          if (shapes_->glyphs[glyph].at(row, column)) {
            ASSERT_EQ(value % 2, 1) << "scheme " << static_cast<int>(scheme) << " glyph " << glyph
                                    << " (" << column << ", " << row << ")";
          }
        }
      }
    }
  }
}

TEST_F(DejaVuShapes, OutlineRingsAFillOfAnotherColour) {
  ColourOptions options;
  options.scheme = ColourScheme::outline;
  options.ramp = {5};
  options.outline_colour = 7;
  const BigFont font = colour_glyph_shapes(*shapes_, options);
  const GlyphShape& shape = shapes_->glyphs[glyph_of('O')];
  int fill = 0;
  for (int row = 0; row < big_glyph_size; ++row) {
    for (int column = 0; column < big_glyph_size; ++column) {
      const int value = glyph_pixel(font, glyph_of('O'), row, column);
      if (!shape.at(row, column)) {
        ASSERT_EQ(value, 0);
        continue;
      }
      bool edge = false;
      for (int dy = -1; dy <= 1; ++dy) {
        // All eight neighbours count, diagonals too; the pixel itself is part of the shape and
        // adds nothing. One blank neighbour makes it an edge.
        for (int dx = -1; dx <= 1; ++dx) edge |= !shape.at(row + dy, column + dx);
      }
      ASSERT_EQ(value, edge ? 7 : 5) << "(" << column << ", " << row << ")";
      fill += !edge;
    }
  }
  // Without a count of inner pixels, a letter so thin that it is all outline would pass.
  EXPECT_GT(fill, 20);
}

TEST(BigFontRender, ShadowFallsBesideTheLetterInsideTheCell) {
  ShapeOptions shape_options;
  // The room kept free while drawing matches the shadow_offset used for colouring, which is why
  // this test cannot use the suite's shapes.
  shape_options.shadow_room = 2;
  GlyphShapes shapes;
  std::string error;
  ASSERT_TRUE(render_glyph_shapes(dejavu_bold, shape_options, shapes, error)) << error;
  ColourOptions options;
  options.scheme = ColourScheme::shadow;
  options.ramp = {7};
  options.shadow_colour = 1;
  options.shadow_offset = 2;
  const BigFont font = colour_glyph_shapes(shapes, options);
  for (int glyph = 0; glyph < big_font_glyph_count; ++glyph) {
    const GlyphShape& shape = shapes.glyphs[glyph];
    for (int row = 0; row < big_glyph_size; ++row) {
      for (int column = 0; column < big_glyph_size; ++column) {
        // The letter wins over the shadow: a shape pixel at row 10, column 10 shades row 12,
        // column 12 only if that place is blank. In rows and columns 0 and 1 this asks for
        // negative places, which have to count as blank.
        const int expected = shape.at(row, column) ? 7 : shape.at(row - 2, column - 2) ? 1 : 0;
        ASSERT_EQ(glyph_pixel(font, glyph, row, column), expected)
            << glyph << " (" << column << ", " << row << ")";
        // The shape leaves room for the whole shadow: none of it is cut off at the cell's edge.
        if (row >= big_glyph_size - 2 || column >= big_glyph_size - 2) {
          ASSERT_FALSE(shape.at(row, column)) << glyph;
        }
      }
    }
  }
}

class FontFiles : public testing::Test {
 protected:
  std::string write(const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::string path = folder_ / name;
    std::string error;
    // EXPECT, since a fatal assertion cannot be used in a function that returns a value.
    EXPECT_TRUE(files::write_whole_file(path, bytes, error)) << error;
    return path;
  }
  test_support::TempFolder folder_;
};

TEST_F(FontFiles, CodesTheFontLacksAreReportedAndLeftBlank) {
  const std::string path = write("tiny.ttf", test_support::tiny_truetype_font());
  GlyphShapes shapes;
  std::string error;
  ASSERT_TRUE(render_glyph_shapes(path, ShapeOptions{}, shapes, error)) << error;
  std::vector<int> expected_missing;
  // Codes are gathered in rising order, and the comparison below expects missing_codes in that
  // same order.
  for (int code = big_font_first_code; code < big_font_first_code + big_font_glyph_count; ++code) {
    if (code != 'A' && code != 'B') expected_missing.push_back(code);
  }
  EXPECT_EQ(shapes.missing_codes, expected_missing);
  for (int glyph = 0; glyph < big_font_glyph_count; ++glyph) {
    const bool drawn = glyph == glyph_of('A') || glyph == glyph_of('B');
    EXPECT_EQ(ink_count(shapes.glyphs[glyph]) > 0, drawn) << describe_big_font_code(32 + glyph);
  }
  // The square fills the drawing area's height: rows 1..30 with the default margin.
  const GlyphShape& square = shapes.glyphs[glyph_of('A')];
  EXPECT_EQ(square.rows[0], 0u);
  EXPECT_NE(square.rows[1], 0u);
  EXPECT_NE(square.rows[30], 0u);
  EXPECT_EQ(square.rows[31], 0u);
}

TEST_F(FontFiles, IsRefusedWithTheFileNamed) {
  std::vector<uint8_t> dejavu;
  std::string error;
  ASSERT_TRUE(files::read_whole_file(dejavu_bold, dejavu, error)) << error;
  // The start of a real font, so it is recognisable as one but lacks most of its data.
  const std::vector<uint8_t> truncated(dejavu.begin(), dejavu.begin() + 2000);
  const std::string text = "this is not a font\n";
  const std::string paths[] = {
      write("empty.ttf", {}),
      write("text.ttf", std::vector<uint8_t>(text.begin(), text.end())),
      write("truncated.ttf", truncated),
      folder_ / "missing.ttf",
      folder_.path(),
  };
  for (const std::string& path : paths) {
    GlyphShapes shapes;
    // Cleared for each path, so that a message left by the previous one cannot satisfy the check
    // of the name.
    error.clear();
    EXPECT_FALSE(render_glyph_shapes(path, ShapeOptions{}, shapes, error)) << path;
    EXPECT_NE(error.find(path), std::string::npos) << error;
  }
}

// Draws `path` in a child process; returns the child's peak resident memory in bytes (0 when the
// child did not end normally) and whether the drawing succeeded, with its error.
size_t peak_memory_of_drawing(const std::string& path, bool& drew, std::string& error) {
  int pipe_ends[2];
  if (::pipe(pipe_ends) != 0) return 0;
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipe_ends[0]);
    GlyphShapes shapes;
    std::string message;
    const bool ok = render_glyph_shapes(path, ShapeOptions{}, shapes, message);
    [[maybe_unused]] const ssize_t written = ::write(pipe_ends[1], message.data(), message.size());
    ::_exit(ok ? 0 : 1);
  }
  ::close(pipe_ends[1]);
  char buffer[256];
  for (ssize_t got; (got = ::read(pipe_ends[0], buffer, sizeof buffer)) > 0;) {
    error.append(buffer, static_cast<size_t>(got));
  }
  ::close(pipe_ends[0]);
  int status = 0;
  struct rusage usage {};
  if (::wait4(child, &status, 0, &usage) != child || !WIFEXITED(status)) return 0;
  drew = WEXITSTATUS(status) == 0;
  return static_cast<size_t>(usage.ru_maxrss) * 1024;
}

// A letter that is a flat sliver six em wide: the size that fits it to the cell's height is the
// largest there is, and at that size it is thousands of pixels wide.
test_support::TinyFontDesign wide_sliver_font() {
  test_support::TinyFontDesign design;
  design.units_per_em = 2048;
  design.glyphs = {{'A', {{0, 0}, {0, 1}, {12000, 1}, {12000, 0}}, {}}};
  return design;
}

// A square whose glyph program puts two corners thousands of pixels out, whatever the size. The
// family name is one FreeType runs the glyph programs of even when asked for unhinted outlines,
// so the program acts on the outlines measured for the size too.
test_support::TinyFontDesign stretched_by_its_program_font() {
  const std::vector<uint8_t> program = {
      0x00, 0xBA, 0x00, 0x01, 0x23, 0x5A, 0x23, 0x5A, 0x63, 0x48,  // y: point 1 to 9050*9050/64
      0x01, 0xBA, 0x00, 0x03, 0x26, 0xBB, 0x26, 0xBB, 0x63, 0x48,  // x: point 3 to 9915*9915/64
  };  // SVTCA[y|x]; PUSHW[3] point, a, b; MUL; SCFS: about 20000 and 24000 pixels in 26.6
  test_support::TinyFontDesign design;
  design.family = "MingLiU";
  design.glyphs = {{'A', {{0, 0}, {0, 100}, {100, 100}, {100, 0}}, program}};
  return design;
}

// A damaged font cannot make the drawing take the machine's memory: an outline whose bounds lie
// far outside the cell is refused, naming the code, before anything is drawn.
TEST_F(FontFiles, RefusesOutlinesFarLargerThanTheCellWithinBoundedMemory) {
  struct Case {
    const char* name;
    test_support::TinyFontDesign design;
  };
  const Case cases[] = {
      {"a sliver six em wide", wide_sliver_font()},
      {"a square its glyph program stretches", stretched_by_its_program_font()},
  };
  // Against the tiny font's drawing: a sanitizer build's child starts far above zero.
  bool drew_control = false;
  std::string control_error;
  const size_t baseline = peak_memory_of_drawing(
      write("control.ttf", test_support::tiny_truetype_font()), drew_control, control_error);
  ASSERT_TRUE(drew_control) << control_error;
  const size_t memory_bound = baseline + (size_t{256} << 20);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = write("oversized.ttf", test_support::tiny_truetype_font(c.design));
    bool drew = true;
    std::string error;
    const size_t peak = peak_memory_of_drawing(path, drew, error);
    ASSERT_GT(peak, 0u) << "the drawing did not end normally";
    EXPECT_LT(peak, memory_bound);
    EXPECT_FALSE(drew);
    EXPECT_NE(error.find(path), std::string::npos) << error;
    EXPECT_NE(error.find("'A'"), std::string::npos) << error;
  }
}

TEST(BigFontRender, RefusesAMarginThatLeavesNoRoom) {
  ShapeOptions options;
  options.margin = 13;  // 6 pixels left for the letters
  GlyphShapes shapes;
  std::string error;
  // The same font renders with the default options in other tests, so the refusal comes from the
  // margin.
  EXPECT_FALSE(render_glyph_shapes(dejavu_bold, options, shapes, error));
  EXPECT_NE(error.find("margin"), std::string::npos) << error;
}

TEST(BigFontRamps, ParsesNamesAndListsAndRefusesOthers) {
  std::vector<int> ramp;
  std::string error;
  ASSERT_TRUE(parse_ramp("7,3,1", ramp, error)) << error;
  EXPECT_EQ(ramp, (std::vector<int>{7, 3, 1}));
  ASSERT_TRUE(parse_ramp("5", ramp, error)) << error;
  EXPECT_EQ(ramp, (std::vector<int>{5}));
  for (const NamedRamp& named : named_ramps()) {
    ASSERT_TRUE(parse_ramp(named.name, ramp, error)) << named.name;
    EXPECT_EQ(ramp, named.colours);
  }
  // 0 and 8 lie just outside the colours 1 to 7. The others hold an empty entry, a wrong
  // separator, a sign or trailing text: "3x" must not pass as 3.
  for (const char* bad : {"", "0", "8", "7,,1", "7,3,", "blue", "7;3", "-1", "3x"}) {
    EXPECT_FALSE(parse_ramp(bad, ramp, error)) << bad;
  }
}

}  // namespace
}  // namespace retrace::kit
