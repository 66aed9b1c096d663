// retrace-kit font build|sheet|from-sheet: the big scroller's font, font32.fnt.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/common/option_checks.h"
#include "app/kit/kit_commands.h"
#include "app/kit/kit_messages.h"
#include "check/big_font.h"
#include "files/output_file.h"
#include "files/png_io.h"
#include "kit/big_font_render.h"
#include "kit/big_font_sheet.h"

namespace retrace::app {
namespace {

using namespace retrace::kit;

// Ramp text for the outline scheme when --ramp is not given. One value colours the whole fill
// alike: 5, inside an edge that is 7 by default.
constexpr const char* outline_fill_ramp = "5";

// The figures are typed by hand: codes 32 to 91 make 91 - 32 + 1 = 60 letters. A change to the
// font's range has to be repeated here.
constexpr const char* font_description =
    "Make the big scroller's font, font32.fnt: 60 letters of 32x32 pixels in eight colours, "
    "codes 32 (space) to 91 ('['): digits, punctuation and capitals; lower case shows as a "
    "space. Build one from a TrueType/OpenType font, or draw the font as a sheet (a PNG), "
    "paint on it and read it back.";

// Help text only, with its numbers typed by hand rather than built from sheet_width and
// sheet_height, so a new layout has to be entered here as well. Example: 'A' is code 65, so g =
// 33, column 3 of row 3, and its cell starts at x = 2 + 34*3 = 104 and y = 104. Ten columns give 2
// + 34*10 = 342 pixels across, six rows 2 + 34*6 = 206 down.
constexpr const char* sheet_layout =
    "Font sheet layout: 342x206 pixels, 10 columns x 6 rows of 32x32 cells, each surrounded by "
    "a 2-pixel gutter (#555555, ignored when read back). The cell of glyph g (code 32 + g) "
    "starts at x = 2 + 34*(g % 10), y = 2 + 34*(g / 10). Rows of cells, left to right:\n"
    "  space ! \" # $ % & ' ( )\n"
    "  * + , - . / 0 1 2 3\n"
    "  4 5 6 7 8 9 : ; < =\n"
    "  > ? @ A B C D E F G\n"
    "  H I J K L M N O P Q\n"
    "  R S T U V W X Y Z [\n"
    "Every cell pixel must be one of the eight colours, by value:\n"
    "  0 #000000 (background)  1 #0000AA  2 #00AA00  3 #00AAAA\n"
    "  4 #AA0000  5 #AA00AA  6 #AA5500  7 #AAAAAA\n"
    "Letters stand on black 8 pixels apart. Under each one its reflection, upside down and half "
    "as high, shows in blue only the pixels of odd colour values (1, 3, 5, 7).\n"
    "A sheet may be scaled by a whole factor (684x412 at 2, ...), each font pixel a square block "
    "of one colour; from-sheet tells the factor from the size.";

// Returns nothing, so the void run_ functions can print the error, set the status and leave in one
// statement, return fail(...).
void fail(const char* command, ExitStatus& status, const std::string& message) {
  kit_error(command, message);
  status = ExitStatus::data_file;
}

// Reads a font file as the player does, saying so when its length is not the usual one.
bool read_big_font(const char* command, const std::string& path, BigFont& font,
                   std::string& error) {
  std::vector<uint8_t> bytes;
  if (!files::read_whole_file(path, bytes, error)) return false;
  // A wrong length only warns and reading goes on; false is returned only when the file cannot be
  // read, and then error says why.
  if (bytes.size() < big_font_size) {
    kit_warning(command, path + " is " + std::to_string(bytes.size()) + " bytes, short of " +
                             std::to_string(big_font_size) +
                             "; the player shows the missing rows blank, and so does this");
  } else if (bytes.size() > big_font_size) {
    kit_warning(command, path + " is " + std::to_string(bytes.size()) +
                             " bytes; the player reads only the first " +
                             std::to_string(big_font_size) + ", and so does this");
  }
  // The bytes go on as they were read, neither padded nor cut, so big_font_from_bytes has to cope
  // with short and long input itself.
  font = big_font_from_bytes(bytes);
  return true;
}

// Joins the codes' descriptions with ", " for a message; the separator is put before each item
// once the list holds something. No codes give an empty string, which is why run_build tests for
// emptiness before it prints.
std::string list_codes(const std::vector<int>& codes) {
  std::string list;
  for (int code : codes) list += (list.empty() ? "" : ", ") + describe_big_font_code(code);
  return list;
}

// The options of font build. The initial values are the defaults that the help shows, and the
// number ranges are enforced where the options are registered, not here, so another caller of
// run_build would have to keep to them itself.
struct BuildArguments {
  std::string font_path;
  std::string output_path;
  std::string scheme = "gradient";
  // Empty means that --ramp was not given; run_build then picks a ramp to suit the scheme.
  std::string ramp;
  int outline_colour = 7;
  int shadow_colour = 1;
  int shadow_offset = 2;
  int margin = 1;
  int threshold = 128;
};

// Runs in one direction: options and ramp, then glyph shapes from the font, then colours, then the
// file. The output is written last, so a bad ramp or an unreadable font leaves an existing font
// file as it was.
void run_build(const BuildArguments& arguments, ExitStatus& status) {
  ColourOptions colours;
  // Whatever is neither outline nor shadow becomes gradient. A scheme added to the option's list
  // but not here would be drawn as gradient without a word.
  colours.scheme = arguments.scheme == "outline"  ? ColourScheme::outline
                   : arguments.scheme == "shadow" ? ColourScheme::shadow
                                                  : ColourScheme::gradient;
  colours.outline_colour = arguments.outline_colour;
  colours.shadow_colour = arguments.shadow_colour;
  colours.shadow_offset = arguments.shadow_offset;
  std::string error;
  // A ramp given by the user wins under every scheme. Otherwise outline takes its single colour
  // and the other two take the first named ramp; ramp_help states the same defaults, so the two
  // must change together.
  const std::string ramp = !arguments.ramp.empty() ? arguments.ramp
                           : colours.scheme == ColourScheme::outline
                               ? std::string(outline_fill_ramp)
                               : std::string(named_ramps().front().name);
  if (!parse_ramp(ramp, colours.ramp, error)) return fail("font build", status, error);

  ShapeOptions shape_options;
  shape_options.margin = arguments.margin;
  shape_options.coverage_threshold = arguments.threshold;
  // The shadow lies right of and below the letter by the offset, so the shapes must leave that
  // much of the cell free: 2 pixels by default. The other schemes reserve nothing, even if
  // --shadow-offset was given.
  shape_options.shadow_room = colours.scheme == ColourScheme::shadow ? colours.shadow_offset : 0;
  GlyphShapes shapes;
  if (!render_glyph_shapes(arguments.font_path, shape_options, shapes, error)) {
    return fail("font build", status, error + "; nothing written");
  }
  // Missing glyphs are a warning and not a failure: the status is left alone and the font is still
  // written, with those cells blank.
  if (!shapes.missing_codes.empty()) {
    kit_warning("font build", arguments.font_path + " has no glyph for " +
                                  std::to_string(shapes.missing_codes.size()) + " of the " +
                                  std::to_string(big_font_glyph_count) + " codes (" +
                                  list_codes(shapes.missing_codes) +
                                  "); their cells are left blank");
  }
  if (!shapes.narrowed_codes.empty()) {
    kit_say("font build", "drawn narrower to fit the cell: " + list_codes(shapes.narrowed_codes));
  }
  const BigFont font = colour_glyph_shapes(shapes, colours);
  if (!files::write_whole_file(arguments.output_path, big_font_to_bytes(font), error)) {
    return fail("font build", status, error);
  }
  // Blank cells are not counted as glyphs: with 3 codes missing the line says 57, not 60. The
  // height is the distance in rows from the top of the capitals to the baseline.
  kit_wrote("font build", arguments.output_path,
            std::to_string(big_font_glyph_count - static_cast<int>(shapes.missing_codes.size())) +
                " glyphs, capitals " + std::to_string(shapes.baseline_row - shapes.cap_top_row) +
                " pixels high, scheme " + arguments.scheme);
}

// Reads the font, draws it and writes the PNG. The size reported is the unscaled sheet times the
// scale, so 342x206 at scale 2 is given as 684x412.
void run_sheet(const std::string& font_path, const std::string& sheet_path, int scale,
               ExitStatus& status) {
  std::string error;
  BigFont font;
  // A font of unusual length has only caused a warning by this point and is still drawn.
  if (!read_big_font("font sheet", font_path, font, error))
    return fail("font sheet", status, error);
  if (!files::write_png(sheet_path, draw_font_sheet(font, scale), error))
    return fail("font sheet", status, error);
  kit_wrote("font sheet", sheet_path,
            std::to_string(sheet_width * scale) + "x" + std::to_string(sheet_height * scale) +
                " pixels, scale " + std::to_string(scale));
}

// The reverse of run_sheet. The font file is written only after the whole sheet has been read and
// accepted, so a refused sheet leaves an existing font untouched.
void run_from_sheet(const std::string& sheet_path, const std::string& font_path, bool snap,
                    ExitStatus& status) {
  std::string error;
  platform::Picture sheet;
  if (!files::read_png(sheet_path, sheet, error)) return fail("font from-sheet", status, error);
  BigFont font;
  SheetReadReport report;
  // The report is filled for the closing message, which uses it only with --snap; without that
  // option stray colours end the command here.
  if (!read_font_sheet(sheet, font, error, SheetReadOptions{snap}, &report)) {
    return fail("font from-sheet", status, sheet_path + ": " + error + "; nothing written");
  }
  if (!files::write_whole_file(font_path, big_font_to_bytes(font), error))
    return fail("font from-sheet", status, error);
  std::string details = std::to_string(big_font_glyph_count) + " glyphs from " + sheet_path;
  // With --snap the count is given even when nothing changed: 0 reads "0 pixels", 1 reads "1
  // pixel".
  if (snap) {
    details += ", " + std::to_string(report.snapped_pixels) +
               (report.snapped_pixels == 1 ? " pixel" : " pixels") +
               " changed to the nearest of the eight colours";
  }
  kit_wrote("font from-sheet", font_path, details);
}

// Built from named_ramps() on each call, so a ramp added there shows up in the help without a
// change here.
std::string ramp_help() {
  std::string help =
      "the letters' colours from top to bottom, spread over the capitals' height: a colour value "
      "1..7 or a list of them (7,3,1), or a name:";
  for (const NamedRamp& ramp : named_ramps()) {
    help += "\n  " + std::string(ramp.name) + ": " + std::string(ramp.description);
  }
  // The first named ramp is the default, here and in run_build. Reordering the list therefore
  // changes the default, and the list must not be empty, since front() needs an element.
  return help + "\n(default: " + std::string(named_ramps().front().name) + "; " +
         outline_fill_ramp + " for the outline scheme)";
}

}  // namespace

// Registers build, sheet and from-sheet under font. Each callback keeps the same order: check the
// output, check the kind of the input, then run; a failed check has already set the status. The
// callbacks hold status by reference, so it must outlive the parse.
void add_font_commands(CLI::App& app, ExitStatus& status) {
  CLI::App* font = app.add_subcommand("font", font_description);
  font->require_subcommand(1);
  font->footer(sheet_layout);

  // CLI11 writes parsed values through references to these fields, and the callback runs after
  // this function has returned. The callback's copy of the pointer keeps them alive until then; a
  // local struct would be gone.
  auto build_arguments = std::make_shared<BuildArguments>();
  CLI::App* build = font->add_subcommand(
      "build",
      "Draw the 60 codes of a TrueType/OpenType font into 32x32 cells, all on one baseline and "
      "at the size that fits the tallest of them, and colour them by a scheme. A code the font "
      "lacks is reported and left blank.");
  build->add_option("FONT.ttf", build_arguments->font_path, "the .ttf or .otf font")
      ->required()
      ->check(file_name());
  build->add_option("OUT.fnt", build_arguments->output_path, "the font file to write (font32.fnt)")
      ->required()
      ->check(file_name());
  choose_from(build->add_option("--scheme", build_arguments->scheme,
                                "gradient: rows coloured by the ramp; outline: a one-colour edge "
                                "around a fill in the ramp; shadow: the ramp over a one-colour "
                                "drop shadow"),
              {"gradient", "outline", "shadow"})
      ->capture_default_str();
  // No default is captured here, because it depends on the scheme; ramp_help spells it out
  // instead.
  build->add_option("--ramp", build_arguments->ramp, ramp_help())->type_name("RAMP");
  // The range starts at 1 because 0 is the black background, on which an edge could not be seen.
  build
      ->add_option("--outline-colour", build_arguments->outline_colour,
                   "colour value 1 to 7 of the edge in the outline scheme")
      ->transform(whole_number(1, 7))
      ->type_name("N")
      ->capture_default_str();
  build
      ->add_option("--shadow-colour", build_arguments->shadow_colour,
                   "colour value 1 to 7 of the shadow in the shadow scheme")
      ->transform(whole_number(1, 7))
      ->type_name("N")
      ->capture_default_str();
  build
      ->add_option("--shadow-offset", build_arguments->shadow_offset,
                   "pixels the shadow lies right of and below the letter, 1 to 4")
      ->transform(whole_number(1, 4))
      ->type_name("N")
      ->capture_default_str();
  build
      ->add_option("--margin", build_arguments->margin,
                   "free pixels kept around the tallest and widest letters, 0 to 6")
      ->transform(whole_number(0, 6))
      ->type_name("N")
      ->capture_default_str();
  // At 0 even pixels that the letter does not touch would reach the threshold, so the range starts
  // at 1.
  build
      ->add_option("--threshold", build_arguments->threshold,
                   "coverage 1 to 255 at which an anti-aliased pixel counts as set; lower makes "
                   "bolder letters")
      ->transform(whole_number(1, 255))
      ->type_name("N")
      ->capture_default_str();
  // The font being read is passed as an input, so naming it as the output too is refused before
  // anything is written.
  build->callback([build_arguments, &status] {
    if (!outputs_ready("font build", {{build_arguments->output_path, {files::FileKind::font}}},
                       {{{build_arguments->font_path}}}, status))
      return;
    if (input_of_kind("font build", build_arguments->font_path, files::InputKind::outline_font,
                      status))
      run_build(*build_arguments, status);
  });

  auto sheet_font = std::make_shared<std::string>();
  auto sheet_png = std::make_shared<std::string>();
  auto sheet_scale = std::make_shared<int>(1);
  CLI::App* sheet = font->add_subcommand(
      "sheet", "Draw a font file as a sheet (the layout is below), to look at or to paint on.");
  sheet->add_option("IN.fnt", *sheet_font, "the font file (font32.fnt)")
      ->required()
      ->check(file_name());
  sheet->add_option("OUT.png", *sheet_png, "the PNG to write")->required()->check(file_name());
  // The help text and the check use the same largest_sheet_scale, so the limit shown is the limit
  // enforced.
  sheet
      ->add_option("--scale", *sheet_scale,
                   "draw each font pixel as an NxN block, N from 1 to " +
                       std::to_string(largest_sheet_scale) + "; from-sheet reads such a sheet too")
      ->transform(whole_number(1, largest_sheet_scale))
      ->type_name("N")
      ->capture_default_str();
  sheet->footer(sheet_layout);
  // The [=] copies the shared pointers, not the values, so the callback sees what the parse stored
  // in them.
  sheet->callback([=, &status] {
    if (!outputs_ready("font sheet", {{*sheet_png, {files::FileKind::png}}}, {{{*sheet_font}}},
                       status))
      return;
    if (input_of_kind("font sheet", *sheet_font, files::InputKind::font, status))
      run_sheet(*sheet_font, *sheet_png, *sheet_scale, status);
  });

  auto from_png = std::make_shared<std::string>();
  auto from_font = std::make_shared<std::string>();
  // Off by default: a stray colour is refused unless the user asks for it to be changed.
  auto from_snap = std::make_shared<bool>(false);
  CLI::App* from_sheet = font->add_subcommand(
      "from-sheet",
      "Read a sheet (the layout is below) back into a font file. Cell pixels that are not one of "
      "the eight colours are refused (counted, the first few named), and nothing is written; "
      "--snap maps them to the nearest colour instead.");
  from_sheet->add_option("SHEET.png", *from_png, "the PNG sheet")->required()->check(file_name());
  from_sheet->add_option("OUT.fnt", *from_font, "the font file to write (font32.fnt)")
      ->required()
      ->check(file_name());
  from_sheet->add_flag("--snap", *from_snap,
                       "map anti-aliased or stray pixels to the nearest of the eight colours "
                       "(as the eye sees them) and say how many changed");
  from_sheet->footer(sheet_layout);
  from_sheet->callback([=, &status] {
    if (!outputs_ready("font from-sheet", {{*from_font, {files::FileKind::font}}}, {{{*from_png}}},
                       status))
      return;
    if (input_of_kind("font from-sheet", *from_png, files::InputKind::png_image, status))
      run_from_sheet(*from_png, *from_font, *from_snap, status);
  });
}

}  // namespace retrace::app
