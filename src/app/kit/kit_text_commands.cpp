// retrace-kit text encode|decode: between the kit's markup and the stored show texts.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/common/option_checks.h"
#include "app/kit/kit_commands.h"
#include "app/kit/kit_messages.h"
#include "check/text_files.h"
#include "check/text_markup.h"
#include "files/output_file.h"

namespace retrace::app {

namespace {

using kit::TextFinding;
using kit::TextKind;

// Far beyond any text the player can hold; only keeps a wrong file from being read whole.
constexpr size_t markup_size_limit = size_t{1} << 20;
// Past this many markup problems the rest are counted, not listed.
constexpr size_t markup_problems_listed = 20;

// Shared by the footers of both subcommands. The limits in it are plain text, not built from the
// kit's constants, so a change to a limit has to be repeated here by hand.
const char* const markup_help =
    "Markup:\n"
    "  A..Z 0..9 etc.  printable ASCII (32..126) stands for itself\n"
    "  {end}           code 0, the end of the text (added when the text does not end with "
    "it)\n"
    "  {pause}         code 1 in a scroll text: the band stands still for 240 frames\n"
    "  {hold}          code 1 in a wave text: the line holds for 192 frames while its "
    "letters flip\n"
    "  {blank}         code 2 in a scroll text: a blank letter\n"
    "  {reveal}        code 2 in a wave text: shows the picture and the big scroller\n"
    "  {code N}        any code from 0 to 255, decimal or 0xNN\n"
    "  {{              a literal {\n"
    "A line end counts as one space (each text is one line on screen); line ends at the end "
    "of the file are dropped. Tabs, control characters and non-ASCII characters are "
    "refused.\n"
    "\n"
    "Scroll text (text1.cod): the first 70 characters are an opening shown once, the rest "
    "repeats from character 71 on; 71 to 5355 characters before the end. The big font shows "
    "codes 32..91 (space, digits, punctuation, upper case); everything else shows as a "
    "blank.\n"
    "Wave text (text2.cod): at most 3248 characters before the end. {hold} and {reveal} act "
    "when they reach the line's last cell, so only from character 20 on. Codes 32..127 have "
    "glyphs.";

// Holds the arguments of one subcommand. The option group lets exactly one of scroll and wave
// through, so testing scroll alone settles the kind once parsing is done.
struct TextOptions {
  std::string input;
  std::string output;
  bool scroll = false;
  bool wave = false;

  TextKind kind() const { return scroll ? TextKind::scroll : TextKind::wave; }
  // Must follow the same choice as kind(), or the output would be checked as one sort of text and
  // built as the other.
  files::FileKind file_kind() const {
    return scroll ? files::FileKind::scroll_text : files::FileKind::wave_text;
  }
};

// Any severity other than a warning is passed on as an error.
void report(const char* command, const std::string& where, const TextFinding& finding) {
  kit_finding(command, where, finding.severity != TextFinding::Severity::warning, finding.message);
}

// Builds path:line:column, for example "intro.txt:3:14".
std::string source_place(const std::string& path, kit::SourcePosition at) {
  return path + ":" + std::to_string(at.line) + ":" + std::to_string(at.column);
}

// Goes from markup to codes to stored bytes, and stops at the first stage that finds something
// wrong. The output is written last, so a refused text leaves the disk as it was.
ExitStatus encode_text(const TextOptions& options) {
  std::vector<uint8_t> source;
  std::string error;
  // The limit is 1 << 20, that is 1048576 bytes.
  if (!files::read_whole_file(options.input, source, error, markup_size_limit)) {
    kit_error("text encode", error);
    return ExitStatus::data_file;
  }
  // Only a view into source, which must stay unchanged as long as the view is used. The size is
  // passed explicitly so that a zero byte does not end it early and the next test can find one.
  const std::string_view source_text(reinterpret_cast<const char*>(source.data()), source.size());
  // No text holds a zero byte; a picture or a stored show text does.
  if (source_text.find('\0') != std::string_view::npos) {
    kit_error("text encode", options.input +
                                 " is not a text file (it holds zero bytes): give the text with "
                                 "markup, UTF-8; `text decode` turns a stored text into one");
    return ExitStatus::data_file;
  }
  const kit::ParsedMarkup parsed = kit::parse_text_markup(source_text, options.kind());
  if (!parsed.problems.empty()) {
    // Stops at whichever comes first, the end of the list or 20 problems. With 27 problems, 20 are
    // listed and the message below counts the other 7.
    for (size_t i = 0; i < parsed.problems.size() && i < markup_problems_listed; ++i) {
      const kit::MarkupProblem& problem = parsed.problems[i];
      kit_finding("text encode", source_place(options.input, problem.at), true, problem.message);
    }
    if (parsed.problems.size() > markup_problems_listed) {
      kit_error("text encode", options.input + ": " +
                                   std::to_string(parsed.problems.size() - markup_problems_listed) +
                                   " more problems not listed");
    }
    // Nothing is built from markup with problems, however many of them were listed.
    return ExitStatus::data_file;
  }

  const kit::BuiltTextFile built = kit::build_text_file(options.kind(), parsed.codes);
  for (const TextFinding& finding : built.findings) {
    // character is an index into the codes, and positions tells where in the source each code came
    // from. A finding without an index, or with one past the parsed codes, has no place in the
    // source and is reported against the file alone.
    const bool placed = finding.character && *finding.character < parsed.positions.size();
    report(
        "text encode",
        placed ? source_place(options.input, parsed.positions[*finding.character]) : options.input,
        finding);
  }
  // Tested after the loop so that the user sees all findings, not just the first refusal. Warnings
  // alone let the text through.
  if (kit::any_refusal(built.findings)) return ExitStatus::data_file;
  if (options.kind() == TextKind::wave) {
    // Decodes the finished bytes again, so the search for a reveal looks at the text as it is
    // stored rather than at the codes typed in. Finding none is a warning, not a refusal.
    const kit::DecodedTextFile stored = kit::decode_text_file(TextKind::wave, built.bytes);
    if (const auto finding = kit::missing_reveal_finding(stored.codes)) {
      kit_warning("text encode", options.input + ": " + finding->message);
    }
  }
  if (!files::write_whole_file(options.output, built.bytes, error)) {
    kit_error("text encode", error);
    return ExitStatus::data_file;
  }
  kit_wrote("text encode", options.output,
            std::to_string(built.bytes.size()) + " bytes, " + std::to_string(parsed.codes.size()) +
                " codes");
  return ExitStatus::done;
}

// Reads a stored text, reports what is odd about it and prints it as markup. Layout faults do not
// stop it; a refusal from the decoding itself does.
ExitStatus decode_text(const TextOptions& options) {
  std::vector<uint8_t> file;
  std::string error;
  if (!kit::read_stored_text(options.input, options.kind(), file, error)) {
    kit_error("text decode", error);
    return ExitStatus::data_file;
  }
  const kit::DecodedTextFile decoded = kit::decode_text_file(options.kind(), file);
  // A copy, because decoded is const and the layout findings are added to the list.
  std::vector<TextFinding> findings = decoded.findings;
  if (!decoded.codes.empty()) {
    // A file made elsewhere may break the layout rules; say so, but show what it holds. Glyph
    // warnings are for the author of a text, not for someone looking into a file.
    for (TextFinding finding : kit::check_text_layout(options.kind(), decoded.codes)) {
      // What remains is lowered to a warning before it joins the list. The refusal test below
      // therefore reacts only to findings that came from decoding.
      if (finding.severity != TextFinding::Severity::refusal) continue;
      finding.severity = TextFinding::Severity::warning;
      findings.push_back(std::move(finding));
    }
  }
  for (const TextFinding& finding : findings) {
    // There is no markup source to point into, so the index of the code is turned into its offset
    // in the stored file.
    const std::string place =
        finding.character
            ? options.input + ": offset " +
                  std::to_string(kit::text_file_offset(options.kind(), *finding.character))
            : options.input;
    report("text decode", place, finding);
  }
  // Comes before any output, so a refused file prints no markup and leaves no new file.
  if (kit::any_refusal(findings)) return ExitStatus::data_file;

  // The added line end does no harm on the way back, since encoding drops line ends at the end of
  // the file.
  const std::string markup = kit::print_text_markup(decoded.codes, options.kind()) + "\n";
  if (options.output.empty()) {
    // The flush is part of the check: output may still sit in the buffer after fwrite, and a full
    // disk or closed pipe may show up only when it is flushed.
    if (std::fwrite(markup.data(), 1, markup.size(), stdout) != markup.size() ||
        std::fflush(stdout) != 0) {
      kit_error("text decode", "cannot write the markup to standard output");
      return ExitStatus::data_file;
    }
    // No closing message on this path, unlike the one below that writes a file.
    return ExitStatus::done;
  }
  const auto* bytes = reinterpret_cast<const uint8_t*>(markup.data());
  if (!files::write_whole_file(options.output, {bytes, markup.size()}, error)) {
    kit_error("text decode", error);
    return ExitStatus::data_file;
  }
  kit_wrote("text decode", options.output, std::to_string(markup.size()) + " bytes of markup");
  return ExitStatus::done;
}

// The flags are bound to the fields of options, so the struct must outlive the parsing; both
// callers own it through a shared pointer that their callback keeps.
void add_kind_flags(CLI::App& command, TextOptions& options) {
  CLI::Option_group* kind = command.add_option_group("kind", "Kind, one of");
  kind->add_flag("--scroll", options.scroll, "the big scroller's text, text1.cod");
  kind->add_flag("--wave", options.wave, "the wave line's text, text2.cod");
  // Exactly one flag must be given. Neither or both is refused by the parser, so there is no
  // default kind to fall back on.
  kind->require_option(1);
}

}  // namespace

void add_text_commands(CLI::App& app, ExitStatus& status) {
  CLI::App* text = app.add_subcommand(
      "text",
      "Encode or decode a show text: text1.cod (the big scroller) or text2.cod (the wave line)");
  text->require_subcommand(1);

  // Each subcommand has its own struct, so the flags of one cannot reach the other.
  auto encode_options = std::make_shared<TextOptions>();
  CLI::App* encode = text->add_subcommand(
      "encode", "turn UTF-8 text with markup into a stored show text, checking its layout");
  encode->add_option("IN.txt", encode_options->input, "the text with markup")
      ->required()
      ->check(file_name());
  encode->add_option("OUT.cod", encode_options->output, "the file to write")
      ->required()
      ->check(file_name());
  add_kind_flags(*encode, *encode_options);
  encode->footer(markup_help);
  // file_kind() has to be asked in here, after parsing. Asked while the options are being set up,
  // scroll would still be false and the answer would be the wave text.
  encode->callback([encode_options, &status] {
    if (!outputs_ready("text encode", {{encode_options->output, {encode_options->file_kind()}}},
                       {{{encode_options->input}}}, status))
      return;
    if (input_of_kind("text encode", encode_options->input, files::InputKind::markup_text, status))
      status = encode_text(*encode_options);
  });

  auto decode_options = std::make_shared<TextOptions>();
  CLI::App* decode =
      text->add_subcommand("decode", "print a stored show text as markup, as the player reads it");
  decode->add_option("IN.cod", decode_options->input, "the stored text")
      ->required()
      ->check(file_name());
  decode
      ->add_option("-o,--output", decode_options->output,
                   "write the markup to this file instead of standard output")
      ->check(file_name())
      ->type_name("FILE");
  add_kind_flags(*decode, *decode_options);
  decode->footer(markup_help);
  decode->callback([decode_options, &status] {
    // The input must be of the kind the flag names, so the two sorts of stored text are told apart
    // before decode_text reads the file.
    const auto kind =
        decode_options->scroll ? files::InputKind::scroll_text : files::InputKind::wave_text;
    // The output path is empty when the markup goes to standard output; the entry is listed all
    // the same.
    if (!outputs_ready("text decode", {{decode_options->output, {files::FileKind::text}}},
                       {{{decode_options->input}}}, status))
      return;
    if (input_of_kind("text decode", decode_options->input, kind, status))
      status = decode_text(*decode_options);
  });
}

}  // namespace retrace::app
