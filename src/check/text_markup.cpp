/*
 * Converts between the markup people write and the 8-bit codes of the show texts. The parser walks
 * the source once, sending each character or brace group to a handler that either adds a code with
 * its source position or records a problem and moves on, so one run reports all problems. Refused
 * input leaves no code behind, so the codes are complete only when the problem list is empty.
 * Printing goes the other way and picks forms that the parser reads back as the same codes.
 */
#include "check/text_markup.h"

#include <algorithm>
#include <cstdio>
#include <optional>

namespace retrace::kit {

namespace {

constexpr uint8_t end_code = 0;
constexpr uint8_t pause_code = 1;
constexpr uint8_t second_control_code = 2;  // a scroll text's blank letter, a wave text's reveal
constexpr uint8_t first_printable = 32;
constexpr uint8_t last_printable = 126;
// Counted in bytes of markup, not in codes. Lines can grow longer, since they break only at a
// space.
constexpr size_t wrap_column = 76;

std::string hex_byte(uint8_t value) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", value);
  return text;
}

std::string code_point_name(char32_t code_point) {
  // Large enough for the longest name, "U+10FFFF"; smaller values are padded to four digits.
  char text[16];
  std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(code_point));
  return text;
}

// One UTF-8 sequence at the start of `text`: its code point and length, or nothing for a byte that
// does not begin a well-formed sequence.
struct Utf8Char {
  char32_t code_point;
  // In bytes, so the caller can step over the whole sequence.
  size_t length;
};

// Reads the first byte at once, so `text` must not be empty.
std::optional<Utf8Char> decode_utf8(std::string_view text) {
  const auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
  const uint8_t lead = byte(0);
  size_t length;
  char32_t code_point;
  if (lead < 0x80) return Utf8Char{lead, 1};
  // Leads 0x80 to 0xC1 are left out because they are continuation bytes or could only start an
  // overlong two-byte form; those above 0xF4 would pass U+10FFFF.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code_point = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code_point = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code_point = lead & 0x07;
  } else {
    return std::nullopt;
  }
  // A sequence cut off by the end of the source is malformed; this test also keeps the loop below
  // within the text.
  if (text.size() < length) return std::nullopt;
  for (size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return std::nullopt;
    // Each continuation byte adds six bits. For E2 80 99 the value goes from 0x2 to 0x80 to
    // 0x2019, the right single quote.
    code_point = (code_point << 6) | (byte(i) & 0x3F);
  }
  // Two-byte forms need no test here, since the lead range already rules out overlong ones.
  const bool overlong =
      (length == 3 && code_point < 0x800) || (length == 4 && code_point < 0x10000);
  const bool surrogate = code_point >= 0xD800 && code_point <= 0xDFFF;
  if (overlong || surrogate || code_point > 0x10FFFF) return std::nullopt;
  return Utf8Char{code_point, length};
}

// Plain-ASCII stand-ins for the characters that editors and word processors slip into text.
const char* ascii_stand_in(char32_t code_point) {
  switch (code_point) {
    case 0x00A0:
      return " ";  // no-break space
    case 0x2018:
    case 0x2019:
    case 0x201A:
      return "'";
    case 0x201C:
    case 0x201D:
    case 0x201E:
      return "\"";
    case 0x2010:
    case 0x2011:
    case 0x2012:
    case 0x2013:
    case 0x2014:
      return "-";
    case 0x2026:
      return "...";
    default:
      return nullptr;
  }
}

// Codes 1 and 2 have a different name in each kind of text, so the kind decides what is printed.
// Null means the code has no name.
const char* name_of_control(uint8_t code, TextKind kind) {
  switch (code) {
    case end_code:
      return "end";
    case pause_code:
      return kind == TextKind::scroll ? "pause" : "hold";
    case second_control_code:
      return kind == TextKind::scroll ? "blank" : "reveal";
    default:
      return nullptr;
  }
}

std::string markup_list(TextKind kind) {
  return kind == TextKind::scroll
             ? "{end}, {pause}, {blank}, {code N} (N from 0 to 255) and {{ for a literal {"
             : "{end}, {hold}, {reveal}, {code N} (N from 0 to 255) and {{ for a literal {";
}

std::string_view trim_spaces(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

// The number of a {code N}: decimal, or hexadecimal after 0x. Nothing for anything else; values
// above 255 come back as they are (saturated) for the caller to refuse.
std::optional<unsigned> parse_code_number(std::string_view text) {
  unsigned base = 10;
  // Needs at least one character after the prefix. A bare "0x" therefore stays decimal and is
  // refused at the 'x'.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  if (text.empty()) return std::nullopt;
  unsigned value = 0;
  for (char c : text) {
    unsigned digit;
    if (c >= '0' && c <= '9') {
      digit = static_cast<unsigned>(c - '0');
    } else if (base == 16 && c >= 'a' && c <= 'f') {
      digit = static_cast<unsigned>(c - 'a' + 10);
    } else if (base == 16 && c >= 'A' && c <= 'F') {
      digit = static_cast<unsigned>(c - 'A' + 10);
    } else {
      return std::nullopt;
    }
    // The cap keeps long numbers from wrapping round into the valid range: with a 32-bit unsigned,
    // 4294967297 would come out as 1. From 100000 one more hexadecimal digit gives at most
    // 1600015, which still fits.
    value = std::min(value * base + digit, 100000u);
  }
  return value;
}

// The code that the markup between the braces stands for, or a message saying what to write.
struct MarkupMeaning {
  // Either this is set or `problem` holds the message, and the parser tests only this one.
  std::optional<uint8_t> code;
  std::string problem;
};

MarkupMeaning meaning_of_markup(std::string_view inside, TextKind kind) {
  std::string written = "{";
  written.append(inside).append("}");
  if (inside == "end") return {end_code, {}};
  // Both names stand for code 1 and are accepted in either kind of text. Printing goes by the
  // kind, so a {hold} in a scroll text comes back as {pause}.
  if (inside == "pause" || inside == "hold") return {pause_code, {}};
  if (inside == "blank") {
    // Unlike code 1, code 2 does different things in the two texts, so the other text's name is
    // refused with an explanation and not quietly accepted.
    if (kind == TextKind::scroll) return {second_control_code, {}};
    return {std::nullopt,
            "{blank} is a scroll text's blank letter; in a wave text code 2 is {reveal}, which "
            "shows the picture and the big scroller: write {reveal} for that, or a space for a "
            "blank"};
  }
  if (inside == "reveal") {
    if (kind == TextKind::wave) return {second_control_code, {}};
    return {std::nullopt,
            "{reveal} belongs to the wave text; in a scroll text code 2 is a blank letter: write "
            "{blank} for that, or {pause} to halt the band"};
  }
  if (inside.starts_with("code")) {
    const std::string_view rest = inside.substr(4);
    const std::string_view number = trim_spaces(rest);
    // Catches {code} as well as {code } with nothing but spaces, and guarantees that `rest` has a
    // first character for the test below.
    if (number.empty()) {
      return {std::nullopt, written +
                                " needs a number: write {code N} with N from 0 to 255 "
                                "(decimal, or 0xNN)"};
    }
    // The space is required: {code 65} gives 65, while {code65} is refused. Further spaces around
    // the number are allowed.
    const std::optional<unsigned> value =
        rest.front() == ' ' ? parse_code_number(number) : std::nullopt;
    if (!value) {
      return {std::nullopt, written +
                                " is not a code: write {code N} with N a decimal number "
                                "from 0 to 255 or 0xNN, with a space before it"};
    }
    // The range must be checked before the cast, which would turn 256 into 0, the end code.
    if (*value > 255) {
      return {std::nullopt, written + " is out of range: codes run from 0 to 255"};
    }
    return {static_cast<uint8_t>(*value), {}};
  }
  // Exact names have returned by now, so lowering and trimming serve only to find a hint: "{ End
  // }" is still refused, but the message suggests {end}.
  std::string lowered(trim_spaces(inside));
  std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; });
  const bool known_name = lowered == "end" || lowered == "pause" || lowered == "hold" ||
                          lowered == "blank" || lowered == "reveal";
  if (known_name || lowered.starts_with("code")) {
    const std::string meant = known_name ? "{" + lowered + "}" : "{code N}";
    return {std::nullopt, "unknown markup " + written +
                              ": markup is lower case with no spaces inside the braces; did you "
                              "mean " +
                              meant + "?"};
  }
  return {std::nullopt, "unknown markup " + written + ": a " + text_kind_name(kind) + " knows " +
                            markup_list(kind)};
}

// Meant for one parse: the source view is consumed and the result moved out at the end. The index
// counts bytes and the position counts lines and characters, so whatever moves one must move the
// other to match.
class MarkupParser {
 public:
  MarkupParser(std::string_view source, TextKind kind) : source_(source), kind_(kind) {}

  ParsedMarkup parse() {
    constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";
    // Removed before the first step, so the mark neither becomes a problem nor shifts the first
    // column.
    if (source_.starts_with(byte_order_mark)) source_.remove_prefix(byte_order_mark.size());
    // Line ends inside the text become spaces, so those at its end would add blanks nobody typed.
    // All of them go: "AB\r\n\n" leaves "AB".
    while (source_.ends_with('\n')) {
      source_.remove_suffix(1);
      if (source_.ends_with('\r')) source_.remove_suffix(1);
    }
    while (index_ < source_.size()) step();
    return std::move(result_);
  }

 private:
  // Every path moves the index forward by at least one byte, which is what ends the loop in parse.
  void step() {
    const uint8_t c = static_cast<uint8_t>(source_[index_]);
    if (c == '\n' || (c == '\r' && next_is('\n', 1))) {
      // Emitted before the position moves, so the space is reported at the end of its own line. A
      // carriage return and line feed pair gives one space, not two.
      emit(' ');
      index_ += c == '\r' ? 2 : 1;
      ++position_.line;
      position_.column = 1;
      return;
    }
    if (c == '{') return markup();
    if (c >= first_printable && c <= last_printable) {
      emit(c);
      advance(1);
      return;
    }
    if (c == '\t') {
      refuse("a tab has no code in these texts: write spaces instead");
      advance(1);
    } else if (c == '\r') {
      refuse(
          "a carriage return not followed by a line feed: save the file with ordinary line "
          "ends, or write {code 13} if you mean that code");
      advance(1);
    } else if (c < 0x80) {
      // Reached by the remaining codes below 32 and by 127, which is ASCII but not printable.
      refuse("control character " + hex_byte(c) + " is not text: write {code " + std::to_string(c) +
             "} if you mean that code");
      advance(1);
    } else {
      non_ascii();
    }
  }

  void markup() {
    // The doubled brace must be tested first, or it would be taken for the start of a markup
    // group.
    if (next_is('{', 1)) {
      emit('{');
      advance(2);
      return;
    }
    const size_t line_end = source_.find_first_of("\r\n", index_);
    const size_t close = source_.find('}', index_);
    // On a last line without a line end, line_end is npos, the largest value, so any closing brace
    // that was found passes.
    if (close == std::string_view::npos || close > line_end) {
      refuse(
          "'{' opens markup that is not closed on this line: close it with '}', or write {{ "
          "for a literal {");
      // Skips only the brace, so the rest of the line is still parsed as text and its own problems
      // are found too.
      advance(1);
      return;
    }
    const std::string_view inside = source_.substr(index_ + 1, close - index_ - 1);
    // The position still points at the opening brace here, so both the code and any problem are
    // reported there.
    const MarkupMeaning meaning = meaning_of_markup(inside, kind_);
    if (meaning.code) {
      emit(*meaning.code);
    } else {
      refuse(meaning.problem);
    }
    // The column counts characters; markup holds only what the line holds, so count them.
    const std::string_view whole = source_.substr(index_, close - index_ + 1);
    size_t characters = 0;
    // Bytes of the form 10xxxxxx continue a character and are not counted. A group holding one
    // two-byte letter is 4 bytes long but moves the column by 3.
    for (char b : whole) characters += (static_cast<uint8_t>(b) & 0xC0) != 0x80;
    index_ = close + 1;
    position_.column += static_cast<int>(characters);
  }

  void non_ascii() {
    const std::optional<Utf8Char> decoded = decode_utf8(source_.substr(index_));
    if (!decoded) {
      refuse("byte " + hex_byte(static_cast<uint8_t>(source_[index_])) +
             " is not UTF-8: save the file as UTF-8 (plain ASCII is UTF-8 too)");
      // Steps one byte at a time, so parsing picks up again at the next well-formed character; a
      // run of stray bytes gives a problem for each.
      advance(1);
      return;
    }
    const std::string shown(source_.substr(index_, decoded->length));
    std::string message = "'" + shown + "' (" + code_point_name(decoded->code_point) +
                          ") is not ASCII, and the texts hold only 8-bit codes: ";
    if (const char* stand_in = ascii_stand_in(decoded->code_point)) {
      message += "write " + std::string(stand_in) + " instead";
    } else {
      message += "write it in plain ASCII, or {code N} for the code you mean";
    }
    refuse(message);
    index_ += decoded->length;
    // The whole sequence is one column, which is why advance, where bytes and columns are the
    // same, is not used here.
    ++position_.column;
  }

  // False past the end of the source, so callers can look ahead without a length check.
  bool next_is(char wanted, size_t distance) const {
    return index_ + distance < source_.size() && source_[index_ + distance] == wanted;
  }

  void advance(size_t bytes) {
    index_ += bytes;
    position_.column += static_cast<int>(bytes);
  }

  // Codes and positions grow together, so entry i of one belongs to entry i of the other.
  void emit(uint8_t code) {
    result_.codes.push_back(code);
    result_.positions.push_back(position_);
  }

  // Records the problem at the current position and does not move on; the caller must do that
  // afterwards.
  void refuse(std::string message) { result_.problems.push_back({position_, std::move(message)}); }

  std::string_view source_;
  TextKind kind_;
  size_t index_ = 0;
  SourcePosition position_;
  ParsedMarkup result_;
};

}  // namespace

const char* text_kind_name(TextKind kind) {
  return kind == TextKind::scroll ? "scroll text" : "wave text";
}

ParsedMarkup parse_text_markup(std::string_view source, TextKind kind) {
  return MarkupParser(source, kind).parse();
}

// Gives a form for each of the 256 codes that parses back to the same code for the same kind.
// Names come first, and '{' must be tested before the printable range that contains it: 65 gives
// "A", 123 gives "{{", 200 gives "{code 200}".
std::string markup_for_code(uint8_t code, TextKind kind) {
  if (const char* name = name_of_control(code, kind)) return std::string("{").append(name) + "}";
  if (code == '{') return "{{";
  if (code >= first_printable && code <= last_printable) return std::string(1, char(code));
  return "{code " + std::to_string(code) + "}";
}

std::string print_text_markup(std::span<const uint8_t> codes, TextKind kind) {
  std::string markup;
  // Where the current line starts in the output; the difference to the output size is the line's
  // length so far. After 75 bytes a space stays a space, after 76 it becomes a line end.
  size_t line_start = 0;
  for (size_t i = 0; i < codes.size(); ++i) {
    // A space past the wrap column becomes a line end, which reads back as the same space. The
    // last code never does: line ends at the end of a file are dropped.
    if (codes[i] == ' ' && markup.size() - line_start >= wrap_column && i + 1 < codes.size()) {
      markup += '\n';
      line_start = markup.size();
      continue;
    }
    markup += markup_for_code(codes[i], kind);
  }
  return markup;
}

}  // namespace retrace::kit
