/*
 * Turns a list of text codes into the encoded bytes of a show text and back, and checks the list
 * against the layout the player needs. Building appends the end code if it is absent, runs the
 * layout check, and encodes each code with the key for its file offset only when nothing was
 * refused. Decoding applies the same keys to a zero-padded copy of the file and stops at the first
 * end code. Layout findings give indexes into the codes, not file offsets; text_file_offset
 * converts between the two.
 */
#include "check/text_files.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include "files/output_file.h"
#include "program/text_encoding.h"

namespace retrace::kit {

namespace {

using Severity = TextFinding::Severity;

constexpr uint8_t end_code = 0;
constexpr uint8_t pause_code = 1;
constexpr uint8_t second_control_code = 2;
// Codes 32 to 91 run from the space to '[', so digits, punctuation and upper case fall inside and
// 'a' (97) falls outside.
constexpr uint8_t first_big_font_code = 32;
constexpr uint8_t last_big_font_code = 91;
constexpr uint8_t last_blank_control_code = 31;  // 3..31 have no glyph in either text
constexpr uint8_t last_wave_font_code = 127;

// Only a count of exactly 1 is singular: 0 gives "0 characters", 1 gives "1 character".
std::string count_text(size_t count, const char* thing) {
  return std::to_string(count) + " " + thing + (count == 1 ? "" : "s");
}

// Empty for a single use, so callers can append the result without a test of their own.
std::string times_in_all(size_t count) {
  return count > 1 ? " (" + std::to_string(count) + " times in all)" : "";
}

// A code as messages name it: printable ones quoted with their number, the rest as markup.
std::string describe_code(uint8_t code, TextKind kind) {
  // Quoting is tried before markup, so '{' reads as '{' (code 123) here and not as the doubled
  // brace that markup_for_code would give.
  if (code >= ' ' && code <= '~') {
    return std::string{'\'', char(code), '\''} + " (code " + std::to_string(code) + ")";
  }
  return markup_for_code(code, kind);
}

// Where each code value first stands and how often, so that a text full of one unshown character
// gives one warning, not hundreds.
struct CodeUse {
  // Means something only when count is above 0; a code that is not used also has 0 here.
  size_t first = 0;
  size_t count = 0;
};
using CodeUses = std::array<CodeUse, 256>;

// The table has an entry for each value a byte can take, so a code can index it without a range
// check.
CodeUses count_code_uses(std::span<const uint8_t> codes) {
  CodeUses uses{};
  for (size_t i = 0; i < codes.size(); ++i) {
    CodeUse& use = uses[codes[i]];
    // The test sees the count from before the increment, so only the first occurrence sets the
    // position.
    if (use.count++ == 0) use.first = i;
  }
  return uses;
}

// Findings without a character sort as 0 and so come to the front. The sort must be stable:
// findings with equal keys, such as one without a character and one about character 0, keep the
// order in which they were added.
void sort_by_character(std::vector<TextFinding>& findings) {
  std::stable_sort(findings.begin(), findings.end(), [](const auto& a, const auto& b) {
    return a.character.value_or(0) < b.character.value_or(0);
  });
}

// Characters after the first end code would never be shown, and would not survive a decode.
void check_text_after_end(std::span<const uint8_t> codes, size_t end,
                          std::vector<TextFinding>& findings) {
  // Nothing to report when the end code is the last code. With 10 codes and the end at index 6,
  // the count below is 10 - 6 - 1 = 3.
  if (end + 1 >= codes.size()) return;
  const size_t after = codes.size() - end - 1;
  findings.push_back({Severity::refusal, end,
                      "{end} at character " + std::to_string(end + 1) + " ends the text, so the " +
                          count_text(after, "character") +
                          " after it would never be shown: remove them, or this {end}"});
}

// The index of the first end code, `end`, is also the number of characters before it, which is why
// it can be compared directly with lengths. The refusals for length exclude one another, while the
// one for text after the end can come on top.
std::vector<TextFinding> check_scroll_text(std::span<const uint8_t> codes, size_t end) {
  std::vector<TextFinding> findings;
  check_text_after_end(codes, end, findings);
  if (end < scroll_text_opening_length) {
    findings.push_back(
        {Severity::refusal, std::nullopt,
         "the opening has only " + count_text(end, "character") +
             ": a scroll text repeats from character 71 on, so its opening (shown once) is "
             "exactly its first 70 characters; make the opening 70 characters long (pad it with "
             "spaces) and put the repeating part after it"});
  } else if (end == scroll_text_opening_length) {
    findings.push_back(
        {Severity::refusal, end,
         "the text ends right after its 70-character opening, so nothing repeats: the scroller "
         "would go back to character 71, meet the end again and never move on; put at least one "
         "character after the opening"});
  } else if (end >= scroll_text_size) {
    // The end code itself must be among the bytes read, so its last valid index is one below the
    // size. With 5356 bytes, an end at 5356 is past 5355 and the message asks for one character
    // less.
    const size_t last = scroll_text_size - 1;
    findings.push_back({Severity::refusal, std::nullopt,
                        "scroll text ends at offset " + std::to_string(end) + ", past " +
                            std::to_string(last) + ": shorten it by " +
                            count_text(end - last, "character") + " (the player reads only " +
                            std::to_string(scroll_text_size) + " bytes)"});
  }

  // The glyph warnings cover only what stands before the end code; codes after it have already
  // been refused as a whole.
  const std::span<const uint8_t> shown = codes.first(std::min(end, codes.size()));
  const CodeUses uses = count_code_uses(shown);
  size_t lower_case = 0;
  size_t first_lower_case = 0;
  // Lower-case letters share one warning. The loop runs in alphabetical order, not text order, so
  // the earliest position has to be found by comparison: for "zebra" it goes from 4 ('a') to 2
  // ('b'), 1 ('e') and finally 0 ('z'), with a total of 5.
  for (int code = 'a'; code <= 'z'; ++code) {
    const CodeUse& use = uses[code];
    // A total of 0 marks that no letter has been met yet; without that test the initial position 0
    // would beat every real one.
    if (use.count && (lower_case == 0 || use.first < first_lower_case))
      first_lower_case = use.first;
    lower_case += use.count;
  }
  if (lower_case) {
    std::string message{'\'', char(shown[first_lower_case]), '\''};
    message +=
        " is lower case, and the big font has no lower-case letters: they show as blanks; write "
        "them in upper case";
    if (lower_case > 1) {
      message.append(" (").append(count_text(lower_case, "lower-case letter")).append(" in all)");
    }
    findings.push_back({Severity::warning, first_lower_case, std::move(message)});
  }
  // One warning per code value, at its first use. Code 0 cannot turn up, since the counted part
  // stops before the first end code, and lower case is skipped because it was reported above.
  for (int code = 0; code < 256; ++code) {
    const bool has_glyph = code >= first_big_font_code && code <= last_big_font_code;
    const bool lower = code >= 'a' && code <= 'z';
    const bool control = code == pause_code || code == second_control_code;
    if (has_glyph || lower || control || !uses[code].count) continue;
    findings.push_back({Severity::warning, uses[code].first,
                        describe_code(static_cast<uint8_t>(code), TextKind::scroll) +
                            " shows as a blank: the big font has glyphs only for codes 32 to 91 "
                            "(space, digits, punctuation, upper case)" +
                            times_in_all(uses[code].count)});
  }
  // The warnings were gathered by code value; sorting puts them in reading order.
  sort_by_character(findings);
  return findings;
}

std::vector<TextFinding> check_wave_text(std::span<const uint8_t> codes, size_t end) {
  std::vector<TextFinding> findings;
  check_text_after_end(codes, end, findings);
  // The limit is on the file offset, which is one more than the character index. An end at index
  // 3248 stands at offset 3249 and passes; at index 3249 it stands at 3250 and the text must lose
  // one character.
  const size_t end_offset = text_file_offset(TextKind::wave, end);
  if (end_offset > wave_text_last_end_offset) {
    findings.push_back({Severity::refusal, std::nullopt,
                        "wave text ends at offset " + std::to_string(end_offset) + ", past " +
                            std::to_string(wave_text_last_end_offset) + ": shorten it by " +
                            count_text(end_offset - wave_text_last_end_offset, "character")});
  }
  // The leading blank of the file counts among the characters in view.
  const size_t in_view = wave_text_characters_in_view - 1;
  if (end < in_view) {
    findings.push_back({Severity::warning, std::nullopt,
                        "the wave text has only " + count_text(end, "character") +
                            ", so its end is in view from the start and the line stands still "
                            "instead of scrolling; write at least " +
                            std::to_string(in_view) + " characters"});
  }

  const std::span<const uint8_t> shown = codes.first(std::min(end, codes.size()));
  // Each control code here gets its own warning, since each has to be moved. The loop covers
  // indexes 0 to 18, which the messages call characters 1 to 19, so character 20 is the first that
  // can act.
  for (size_t i = 0; i < std::min(shown.size(), in_view); ++i) {
    if (shown[i] != pause_code && shown[i] != second_control_code) continue;
    findings.push_back(
        {Severity::warning, i,
         markup_for_code(shown[i], TextKind::wave) + " at character " + std::to_string(i + 1) +
             " never takes effect: the line starts with the first " + std::to_string(in_view) +
             " characters already in view, and control codes act only when they "
             "enter the line's last cell; move it to character " +
             std::to_string(in_view + 1) + " or later"});
  }
  const CodeUses uses = count_code_uses(shown);
  // Starts at 3 because 1 and 2 are the line's control codes and 0 cannot occur before the end.
  // Codes 32 to 127 match neither branch and pass without a warning.
  for (int code = second_control_code + 1; code < 256; ++code) {
    if (!uses[code].count) continue;
    const std::string written = describe_code(static_cast<uint8_t>(code), TextKind::wave);
    if (code <= last_blank_control_code) {
      findings.push_back({Severity::warning, uses[code].first,
                          written + " shows as a blank (codes 3 to 31 have no glyph in the line)" +
                              times_in_all(uses[code].count)});
    } else if (code > last_wave_font_code) {
      findings.push_back({Severity::warning, uses[code].first,
                          written +
                              " shows as a blank: the line's font has glyphs only for codes up "
                              "to 127" +
                              times_in_all(uses[code].count)});
    }
  }
  sort_by_character(findings);
  return findings;
}

}  // namespace

// Warnings alone do not count, so a text that has only warnings is still built.
bool any_refusal(std::span<const TextFinding> findings) {
  return std::any_of(findings.begin(), findings.end(),
                     [](const TextFinding& f) { return f.severity == Severity::refusal; });
}

bool read_stored_text(const std::string& path, TextKind kind, std::vector<uint8_t>& bytes,
                      std::string& error) {
  // These are the same limits that decode_text_file applies, so it gets every byte it can use.
  return files::read_file_start(
      path, kind == TextKind::scroll ? scroll_text_size : wave_text_raw_size, bytes, error);
}

// The layout check and the encoder both go through this mapping. Wave character 0 is stored at
// offset 1, since byte 0 is not part of the text; scroll characters keep their index.
size_t text_file_offset(TextKind kind, size_t character) {
  return kind == TextKind::wave ? character + 1 : character;
}

std::vector<TextFinding> check_text_layout(TextKind kind, std::span<const uint8_t> codes) {
  const size_t end =
      static_cast<size_t>(std::find(codes.begin(), codes.end(), end_code) - codes.begin());
  // Both checks below take `end` as the index of a real end code, so a text without one must
  // return here.
  if (end == codes.size()) {
    return {{Severity::refusal, std::nullopt, "the text has no end: finish it with {end}"}};
  }
  return kind == TextKind::scroll ? check_scroll_text(codes, end) : check_wave_text(codes, end);
}

BuiltTextFile build_text_file(TextKind kind, std::span<const uint8_t> codes) {
  std::vector<uint8_t> text(codes.begin(), codes.end());
  // The empty test comes first because back() may not be called on an empty vector. Only the last
  // code is looked at: an end code further up stays in place and the layout check refuses it.
  if (text.empty() || text.back() != end_code) text.push_back(end_code);
  BuiltTextFile built;
  built.findings = check_text_layout(kind, text);
  if (any_refusal(built.findings)) return built;

  if (kind == TextKind::wave) {
    // The player never reads this byte; a space keeps the file a plain text from its first byte.
    built.bytes.push_back(encode_text_byte(' ', text_key_at(0)));
  }
  // The key depends on the file offset, not on the index in the text: wave character 0 takes the
  // key for offset 1. The byte added above keeps the position in built.bytes equal to that offset.
  for (size_t i = 0; i < text.size(); ++i) {
    const size_t offset = text_file_offset(kind, i);
    built.bytes.push_back(encode_text_byte(text[i], text_key_at(static_cast<uint32_t>(offset))));
  }
  return built;
}

DecodedTextFile decode_text_file(TextKind kind, std::span<const uint8_t> file) {
  const size_t read_size = kind == TextKind::scroll ? scroll_text_size : wave_text_raw_size;
  std::vector<uint8_t> stored(read_size, 0);
  // A longer file is cut at the read size; a shorter one leaves the zeros after its last byte, as
  // the player sees them.
  std::copy_n(file.begin(), std::min(file.size(), read_size), stored.begin());
  // This must come after the copy, which would otherwise put the file's own byte 0 back.
  if (kind == TextKind::wave) stored[0] = wave_text_first_byte;

  DecodedTextFile decoded;
  std::optional<size_t> end;
  for (size_t offset = 0; offset < read_size && !end; ++offset) {
    const uint8_t code =
        decode_text_byte(stored[offset], text_key_at(static_cast<uint32_t>(offset)));
    decoded.codes.push_back(code);
    if (code == end_code) end = offset;
  }
  if (!end) {
    // Without an end the codes gathered so far are no text, so callers get an empty list along
    // with the refusal.
    decoded.codes.clear();
    decoded.findings.push_back(
        {Severity::refusal, std::nullopt,
         "no byte decodes to the end code 0 within the " + std::to_string(read_size) +
             " bytes the player reads, so the player would run on past them; write the text "
             "again with an end"});
    return decoded;
  }
  // The end was found in the zero padding, not in the file: for a file of 100 bytes, any end at
  // offset 100 or later. The text is still usable, so this is only a warning.
  if (*end >= file.size()) {
    decoded.findings.push_back(
        {Severity::warning, std::nullopt,
         "the file is only " + count_text(file.size(), "byte") +
             " long and holds no end code; the player reads zero bytes in place of the missing "
             "ones, and the one at offset " +
             std::to_string(*end) + " ends the text"});
  }
  // The wave text's first code is the player's own 20h, not part of the text as written.
  if (kind == TextKind::wave) decoded.codes.erase(decoded.codes.begin());
  return decoded;
}

std::optional<TextFinding> missing_reveal_finding(std::span<const uint8_t> codes) {
  constexpr uint8_t reveal_code = 2;
  // Control codes among the characters in view from the start never act; what matters is
  // whether any code from there on reveals the picture.
  const size_t acting_from = wave_text_characters_in_view - 1;
  // The size test must come first, because the search starts 19 codes in and a shorter text has no
  // such position. A code 2 at index 18 does not count; one at index 19 does.
  if (codes.size() > acting_from &&
      std::find(codes.begin() + static_cast<std::ptrdiff_t>(acting_from), codes.end(),
                reveal_code) != codes.end()) {
    return std::nullopt;
  }
  return TextFinding{TextFinding::Severity::warning, std::nullopt,
                     "no {reveal} from character " + std::to_string(acting_from + 1) +
                         " on: the picture and the big scroller are never shown; put one early "
                         "in the text"};
}

}  // namespace retrace::kit
