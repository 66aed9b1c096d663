// The real retrace-kit binary's font commands, end to end.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "check/big_font.h"
#include "files/output_file.h"
#include "files/png_io.h"
#include "kit/big_font_sheet.h"
#include "kit/tiny_truetype.h"
#include "support/program_run.h"
#include "support/temp_folder.h"

namespace retrace::kit {
namespace {

namespace fs = std::filesystem;

// Runs the retrace-kit program as a child process in a fresh temporary folder and judges it by its
// exit status, its messages and the files it leaves. The fixture holds that folder and the
// standard error of the latest run; each test writes its inputs there, runs font commands and
// compares bytes, pixels or the folder's listing. Fonts go through the commands build, sheet and
// from-sheet, and the sheet and font functions called directly here serve to make inputs and to
// check outputs. Tests that build from the DejaVu path need that font installed on the machine.
constexpr const char* dejavu_bold = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";

class FontCommand : public testing::Test {
 protected:
  std::string path(const std::string& name) const { return folder_ / name; }

  // Runs retrace-kit with `arguments`; returns its exit status and keeps its standard error.
  int kit(const std::string& arguments) {
    const test_support::CommandRun run =
        test_support::run_command(RETRACE_KIT_PATH, arguments, folder_.path());
    // Replaced by every run, so a check on the message must come before the next call of kit.
    stderr_ = run.err;
    return run.status;
  }

  std::vector<uint8_t> bytes_of(const std::string& name) {
    std::vector<uint8_t> bytes;
    std::string error;
    // EXPECT and not ASSERT: gtest's ASSERT macros return without a value, which a method
    // returning bytes cannot do.
    EXPECT_TRUE(files::read_whole_file(path(name), bytes, error)) << error;
    return bytes;
  }

  void write(const std::string& name, const std::vector<uint8_t>& bytes) {
    std::string error;
    // A failed ASSERT leaves only this method; the test that called it carries on and is marked as
    // failed.
    ASSERT_TRUE(files::write_whole_file(path(name), bytes, error)) << error;
  }

  // Nothing but the given names is in the folder.
  void expect_only(std::vector<std::string> names) {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(folder_.fs_path())) {
      found.push_back(entry.path().filename().string());
    }
    // A directory iterator gives entries in no set order, so both lists are sorted and callers may
    // name files in any order.
    std::sort(found.begin(), found.end());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(found, names);
  }

  // gtest makes a new fixture for each test, so no test sees another's files and expect_only can
  // demand an exact listing.
  test_support::TempFolder folder_;
  std::string stderr_;
};

TEST_F(FontCommand, BuildSheetAndFromSheetRoundTrip) {
  ASSERT_EQ(kit(std::string("font build ") + dejavu_bold + " " + path("font32.fnt")), 0) << stderr_;
  const std::vector<uint8_t> built = bytes_of("font32.fnt");
  ASSERT_EQ(built.size(), static_cast<size_t>(big_font_size));
  const BigFont font = big_font_from_bytes(built);
  EXPECT_TRUE(glyph_is_blank(font, 0));
  // Glyphs are numbered from the first code, 32: 'A' is 65, so this is glyph 33, and glyph 0 above
  // is the space.
  EXPECT_FALSE(glyph_is_blank(font, 'A' - big_font_first_code));

  for (const char* scale : {"1", "3"}) {
    SCOPED_TRACE(testing::Message() << "scale " << scale);
    ASSERT_EQ(
        kit("font sheet " + path("font32.fnt") + " " + path("sheet.png") + " --scale " + scale), 0)
        << stderr_;
    // No scale is passed here: from-sheet has to find it from the picture itself, for 1 and for 3.
    ASSERT_EQ(kit("font from-sheet " + path("sheet.png") + " " + path("back.fnt")), 0) << stderr_;
    EXPECT_EQ(bytes_of("back.fnt"), built);
    ASSERT_EQ(kit("font sheet " + path("back.fnt") + " " + path("again.png") + " --scale " + scale),
              0);
    // Compares the PNG files byte for byte, so one font at one scale must always give the same
    // file, not merely the same pixels.
    EXPECT_EQ(bytes_of("again.png"), bytes_of("sheet.png"));
  }
}

TEST_F(FontCommand, EverySchemeBuilds) {
  for (const char* options :
       {"--scheme gradient --ramp fire", "--scheme outline --outline-colour 1 --ramp 7,3",
        "--scheme shadow --shadow-offset 3 --shadow-colour 5", "--margin 0 --threshold 60"}) {
    EXPECT_EQ(
        kit(std::string("font build ") + dejavu_bold + " " + path("font32.fnt") + " " + options), 0)
        << options << ": " << stderr_;
    EXPECT_EQ(fs::file_size(path("font32.fnt")), static_cast<uintmax_t>(big_font_size));
  }
}

TEST_F(FontCommand, BuildNamesTheCodesTheFontLacks) {
  write("tiny.ttf", test_support::tiny_truetype_font());
  ASSERT_EQ(kit("font build " + path("tiny.ttf") + " " + path("font32.fnt")), 0) << stderr_;
  EXPECT_NE(stderr_.find("has no glyph for 58 of the 60 codes (32 (space), 33 '!'"),
            std::string::npos)
      << stderr_;
  // Neighbours in the list: 65 and 66 are passed over because the tiny font has 'A' and 'B', the
  // two codes that make 58 missing out of 60.
  EXPECT_NE(stderr_.find("64 '@', 67 'C'"), std::string::npos) << stderr_;
  EXPECT_EQ(std::count(stderr_.begin(), stderr_.end(), '\n'), 1) << stderr_;
  const BigFont font = big_font_from_bytes(bytes_of("font32.fnt"));
  EXPECT_FALSE(glyph_is_blank(font, 'A' - big_font_first_code));
  EXPECT_TRUE(glyph_is_blank(font, 'C' - big_font_first_code));
}

TEST_F(FontCommand, SheetOfAShortFileShowsTheMissingRowsBlank) {
  // A row of a glyph is 32 pixels, 4 bytes, so 100 bytes fill rows 0 to 24 of glyph 0 in one bit
  // plane and nothing after them.
  write("short.fnt", std::vector<uint8_t>(100, 0xFF));
  ASSERT_EQ(kit("font sheet " + path("short.fnt") + " " + path("sheet.png")), 0) << stderr_;
  EXPECT_NE(stderr_.find("100 bytes"), std::string::npos) << stderr_;
  platform::Picture sheet;
  std::string error;
  ASSERT_TRUE(files::read_png(path("sheet.png"), sheet, error)) << error;
  BigFont font;
  ASSERT_TRUE(read_font_sheet(sheet, font, error)) << error;
  // The value is 1 and not 7 because the file ends before the glyph's other bit planes, which
  // count as zero.
  EXPECT_EQ(glyph_pixel(font, 0, 24, 31), 1);  // byte 99: row 24, pixels 24..31
  EXPECT_EQ(glyph_pixel(font, 0, 25, 0), 0);
  EXPECT_TRUE(glyph_is_blank(font, 1));
}

// A refused input says why on one line, exits with 1 and leaves no output behind: neither a new
// file, nor a temporary, nor a change to a file already standing under the output's name.
TEST_F(FontCommand, FromSheetSnapSaysHowManyPixelsItChanged) {
  platform::Picture sheet = draw_font_sheet(BigFont{});
  // Cells are 34 pixels apart, the first starting at 2, ten to a row. Column 2 of row 1 is
  // therefore glyph 12, and this is its top left pixel, x 70 and y 36.
  sheet.pixels[static_cast<size_t>(2 + 34) * sheet.width + 2 + 34 * 2] = 0x9C9CA4;  // in ','
  sheet.pixels[static_cast<size_t>(3 + 34) * sheet.width + 2 + 34 * 2] = 0x0A0A0A;
  std::string error;
  ASSERT_TRUE(files::write_png(path("soft.png"), sheet, error)) << error;
  EXPECT_EQ(kit("font from-sheet " + path("soft.png") + " " + path("out.fnt")), 1);
  EXPECT_NE(stderr_.find("2 cell pixels are not one of the eight letter colours"),
            std::string::npos)
      << stderr_;
  EXPECT_NE(stderr_.find("add --snap"), std::string::npos) << stderr_;
  // The refused run must not have left out.fnt or a temporary file.
  expect_only({"soft.png"});

  // Called directly because kit keeps only standard error, and the count of changed pixels is
  // printed on standard output. The bare names work since the program runs in the test's folder.
  const test_support::CommandRun snapped = test_support::run_command(
      RETRACE_KIT_PATH, "font from-sheet --snap soft.png out.fnt", folder_.path());
  EXPECT_EQ(snapped.status, 0) << snapped.err;
  EXPECT_NE(snapped.out.find("2 pixels changed to the nearest of the eight colours"),
            std::string::npos)
      << snapped.out;
  BigFont expected{};
  // Only one pixel is set: the other, 0x0A0A0A one row below, snaps to black, which is the blank
  // value 0.
  set_glyph_pixel(expected, 12, 0, 0, 7);  // ',' is glyph 12: the light pixel became grey
  EXPECT_EQ(bytes_of("out.fnt"), big_font_to_bytes(expected));
}

TEST_F(FontCommand, RefusedInputLeavesNoOutput) {
  write("bad.ttf", {'n', 'o', 't', ' ', 'a', ' ', 'f', 'o', 'n', 't'});
  write("not.png", {1, 2, 3});
  // A flat sliver six em wide: at the size that fits its height it is far wider than any cell.
  write("wide.ttf", test_support::tiny_truetype_font(
                        {.units_per_em = 2048,
                         .glyphs = {{'A', {{0, 0}, {0, 1}, {12000, 1}, {12000, 0}}, {}}},
                         .family = {}}));
  platform::Picture stray = draw_font_sheet(BigFont{});
  stray.pixels[static_cast<size_t>(2 + 34) * stray.width + 2 + 34 * 2] = 0xFF00FF;  // in ','
  std::string error;
  ASSERT_TRUE(files::write_png(path("stray.png"), stray, error)) << error;
  platform::Picture small;
  small.width = 10;
  small.height = 10;
  small.pixels.assign(100, 0);
  ASSERT_TRUE(files::write_png(path("small.png"), small, error)) << error;

  struct Case {
    std::string arguments;
    // Name of the output within the folder, or empty when its folder does not exist and no earlier
    // file can stand there.
    std::string output;
    std::string message;
  };
  const Case cases[] = {
      {"font build " + path("bad.ttf") + " " + path("out.fnt"), "out.fnt", "bad.ttf"},
      {"font build " + path("missing.ttf") + " " + path("out.fnt"), "out.fnt", "missing.ttf"},
      {"font build " + path("wide.ttf") + " " + path("out.fnt"), "out.fnt", "the font is damaged"},
      {std::string("font build ") + dejavu_bold + " " + path("out.fnt") + " --ramp 9", "out.fnt",
       "ramp"},
      {"font from-sheet " + path("stray.png") + " " + path("out.fnt"), "out.fnt",
       "pixel (70, 36) in the glyph of code 44 ','"},
      {"font from-sheet " + path("small.png") + " " + path("out.fnt"), "out.fnt", "342x206"},
      {"font from-sheet " + path("not.png") + " " + path("out.fnt"), "out.fnt", "not.png"},
      {"font sheet " + path("missing.fnt") + " " + path("out.png"), "out.png", "missing.fnt"},
      {std::string("font build ") + dejavu_bold + " " + path("no-such-folder/out.fnt"), "",
       "no-such-folder"},
  };
  // What the folder must hold after every refusal; the missing.* names in the cases are never
  // created.
  const std::vector<std::string> inputs = {"bad.ttf", "wide.ttf", "not.png", "stray.png",
                                           "small.png"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    EXPECT_EQ(kit(c.arguments), 1);
    EXPECT_NE(stderr_.find(c.message), std::string::npos) << stderr_;
    EXPECT_EQ(std::count(stderr_.begin(), stderr_.end(), '\n'), 1) << stderr_;
    expect_only(inputs);
    if (c.output.empty()) continue;
    // Second pass: the same command with a file already under the output's name, which must come
    // through with its four bytes unchanged.
    write(c.output, {'k', 'e', 'e', 'p'});
    EXPECT_EQ(kit(c.arguments), 1);
    EXPECT_EQ(bytes_of(c.output), (std::vector<uint8_t>{'k', 'e', 'e', 'p'}));
    // Removed so that the next case's expect_only finds the inputs alone.
    fs::remove(path(c.output));
  }
}

}  // namespace
}  // namespace retrace::kit
