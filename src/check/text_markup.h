#pragma once
// The kit's plain-text form of the two show texts: UTF-8 text in which printable ASCII stands for
// itself and braces mark the codes that have no letter of their own.
//
//   {end}              code 0, the end of the text
//   {pause} / {hold}   code 1 (the scroll text's pause, the wave text's hold)
//   {blank}            code 2 in a scroll text (a blank letter)
//   {reveal}           code 2 in a wave text (shows the picture and the big scroller)
//   {code N}           any code 0..255, decimal or 0xNN
//   {{                 a literal {
//
// Both texts are single lines on screen, so a line end in the source stands for one space; line
// ends at the very end of the file are dropped, so that an editor's final newline adds nothing.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace retrace::kit {

enum class TextKind { scroll, wave };

// "scroll text" or "wave text", for messages.
const char* text_kind_name(TextKind kind);

// 1-based line and column (in characters, not bytes) within the source.
struct SourcePosition {
  int line = 1;
  int column = 1;
};

struct MarkupProblem {
  SourcePosition at;
  std::string message;  // what is wrong and what to write instead
};

struct ParsedMarkup {
  std::vector<uint8_t> codes;
  std::vector<SourcePosition> positions;  // where codes[i] stands in the source
  std::vector<MarkupProblem> problems;    // empty when the whole source was understood
};

ParsedMarkup parse_text_markup(std::string_view source, TextKind kind);

// The markup of `codes`, using the kind's own names for codes 1 and 2. Long texts are broken into
// lines at spaces (a line end reads back as a space), so parsing the result gives `codes` again.
// No final line end is added.
std::string print_text_markup(std::span<const uint8_t> codes, TextKind kind);

// The markup of one code on its own, as print_text_markup writes it.
std::string markup_for_code(uint8_t code, TextKind kind);

}  // namespace retrace::kit
