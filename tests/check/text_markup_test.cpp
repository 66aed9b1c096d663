/*
 * Checks the text markup in both directions: parse_text_markup turns source text into character
 * codes, a position for each code and a list of problems, and print_text_markup turns codes back
 * into source. Tables of cases pin single rules, accepted sources first and refused ones after.
 * The later tests join the two directions and ask that printed markup parses back to the same
 * codes, first for chosen texts and then for thousands of generated ones.
 */
#include "check/text_markup.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace retrace::kit {
namespace {

std::vector<uint8_t> codes_of(std::string_view text) {
  return {text.begin(), text.end()};
}

struct ParseCase {
  const char* name;
  std::string source;
  TextKind kind;
  std::vector<uint8_t> codes;
};

void PrintTo(const ParseCase& c, std::ostream* os) {
  *os << c.name;
}

class MarkupParses : public testing::TestWithParam<ParseCase> {};

TEST_P(MarkupParses, ToTheseCodes) {
  const ParseCase& c = GetParam();
  const ParsedMarkup parsed = parse_text_markup(c.source, c.kind);
  ASSERT_TRUE(parsed.problems.empty()) << parsed.problems.front().message;
  EXPECT_EQ(parsed.codes, c.codes);
  EXPECT_EQ(parsed.positions.size(), parsed.codes.size());
}

// The parser adds no end code, so a 0 appears only where the source writes one. Doubled braces are
// read in pairs: {{A{{{{ gives {, A, { and {. A line end becomes one space, whether it is LF or CR
// LF, and those at the very end of the source vanish, while spaces written there stay.
INSTANTIATE_TEST_SUITE_P(
    Markup, MarkupParses,
    testing::Values(
        ParseCase{"PlainAscii", "HELLO, WORLD! ~}", TextKind::scroll, codes_of("HELLO, WORLD! ~}")},
        ParseCase{"ScrollNames", "{end}{pause}{hold}{blank}", TextKind::scroll, {0, 1, 1, 2}},
        ParseCase{"WaveNames", "{end}{pause}{hold}{reveal}", TextKind::wave, {0, 1, 1, 2}},
        ParseCase{"CodeNumbers",
                  "{code 0}{code 65}{code 255}{code 0x41}{code 0XfF}{code  007}",
                  TextKind::wave,
                  {0, 65, 255, 65, 255, 7}},
        ParseCase{"LiteralBrace", "{{A{{{{", TextKind::scroll, codes_of("{A{{")},
        ParseCase{"LineEndIsASpace", "AB\nCD\r\nEF", TextKind::scroll, codes_of("AB CD EF")},
        ParseCase{"EmptyLinesAreSpacesEach", "A\n\nB", TextKind::wave, codes_of("A  B")},
        ParseCase{"FinalLineEndsDropped", "AB\n\r\n\n", TextKind::scroll, codes_of("AB")},
        ParseCase{"LeadingLineEndsKept", "\n\nAB", TextKind::scroll, codes_of("  AB")},
        ParseCase{"TrailingSpacesKept", "AB  \n", TextKind::wave, codes_of("AB  ")},
        ParseCase{"ByteOrderMarkSkipped", "\xEF\xBB\xBFHI", TextKind::wave, codes_of("HI")},
        ParseCase{"EmptySource", "", TextKind::scroll, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Markup, PositionsCountCharactersAndLines) {
  const ParsedMarkup parsed = parse_text_markup("A{pause}B\nC{{D", TextKind::scroll);
  ASSERT_TRUE(parsed.problems.empty());
  ASSERT_EQ(parsed.codes, (std::vector<uint8_t>{'A', 1, 'B', ' ', 'C', '{', 'D'}));
  const std::vector<std::pair<int, int>> expected = {{1, 1}, {1, 2}, {1, 9}, {1, 10},
                                                     {2, 1}, {2, 2}, {2, 4}};
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(parsed.positions[i].line, expected[i].first) << "code " << i;
    EXPECT_EQ(parsed.positions[i].column, expected[i].second) << "code " << i;
  }
}

struct ProblemCase {
  const char* name;
  std::string source;
  TextKind kind;
  int line;
  int column;
  std::string message_part;
};

void PrintTo(const ProblemCase& c, std::ostream* os) {
  *os << c.name;
}

class MarkupRefuses : public testing::TestWithParam<ProblemCase> {};

TEST_P(MarkupRefuses, WithPlaceAndAdvice) {
  const ProblemCase& c = GetParam();
  const ParsedMarkup parsed = parse_text_markup(c.source, c.kind);
  ASSERT_EQ(parsed.problems.size(), 1u);
  EXPECT_EQ(parsed.problems[0].at.line, c.line);
  EXPECT_EQ(parsed.problems[0].at.column, c.column);
  EXPECT_NE(parsed.problems[0].message.find(c.message_part), std::string::npos)
      << parsed.problems[0].message;
}

// A markup problem points at its opening brace, so AB {stop} is placed at column 4. Code 2 is
// {blank} in one kind and {reveal} in the other, and the wrong kind's name is refused with the
// right one as advice. A closing brace on the next line does not close the markup.
INSTANTIATE_TEST_SUITE_P(
    Markup, MarkupRefuses,
    testing::Values(
        ProblemCase{"Tab", "AB\n\tC", TextKind::scroll, 2, 1, "write spaces instead"},
        ProblemCase{"ControlCharacter", "A\x05", TextKind::wave, 1, 2, "write {code 5}"},
        ProblemCase{"Delete", "A\x7F", TextKind::wave, 1, 2, "write {code 127}"},
        ProblemCase{"LoneCarriageReturn", "A\rB", TextKind::wave, 1, 2, "{code 13}"},
        ProblemCase{"NonAscii", "caf\xC3\xA9", TextKind::scroll, 1, 4, "U+00E9"},
        ProblemCase{"CurlyQuote", "IT\xE2\x80\x99S", TextKind::scroll, 1, 3, "write ' instead"},
        ProblemCase{"NotUtf8", "A\xFF", TextKind::scroll, 1, 2, "not UTF-8"},
        ProblemCase{"TruncatedUtf8", "A\xC3", TextKind::scroll, 1, 2, "not UTF-8"},
        ProblemCase{"UnknownName", "AB {stop}", TextKind::scroll, 1, 4, "unknown markup {stop}"},
        ProblemCase{"UpperCaseName", "{END}", TextKind::wave, 1, 1, "did you mean {end}?"},
        ProblemCase{"SpacedName", "{ pause }", TextKind::wave, 1, 1, "did you mean {pause}?"},
        ProblemCase{"RevealInScrollText", "{reveal}", TextKind::scroll, 1, 1, "write {blank}"},
        ProblemCase{"BlankInWaveText", "{blank}", TextKind::wave, 1, 1, "{reveal}"},
        ProblemCase{"CodeWithoutNumber", "{code}", TextKind::scroll, 1, 1, "needs a number"},
        ProblemCase{"CodeTooLarge", "{code 256}", TextKind::scroll, 1, 1, "out of range"},
        ProblemCase{"CodeHugeNumber", "{code 99999999999999}", TextKind::scroll, 1, 1,
                    "out of range"},
        ProblemCase{"CodeNotANumber", "{code 6x}", TextKind::scroll, 1, 1, "not a code"},
        ProblemCase{"CodeWithoutSpace", "{code65}", TextKind::scroll, 1, 1, "not a code"},
        ProblemCase{"EmptyHexCode", "{code 0x}", TextKind::scroll, 1, 1, "not a code"},
        ProblemCase{"Unclosed", "AB{end", TextKind::scroll, 1, 3, "not closed"},
        ProblemCase{"ClosedOnlyOnNextLine", "A{code\n65}", TextKind::wave, 1, 2, "not closed"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Markup, EveryProblemIsReported) {
  const ParsedMarkup parsed = parse_text_markup("\tA{x}\n\xC3\xA9{code 999}", TextKind::wave);
  // The four are the tab at 1:1, {x} at 1:3, the non-ASCII letter at 2:1 and {code 999} at 2:2.
  // The last column is 2 because the letter's two bytes count as one character.
  ASSERT_EQ(parsed.problems.size(), 4u);
  EXPECT_EQ(parsed.problems[3].at.line, 2);
  EXPECT_EQ(parsed.problems[3].at.column, 2);
}

TEST(Markup, PrintsTheKindsOwnNames) {
  const std::vector<uint8_t> codes = {'A', 1, 2, '{', '}', 3, 127, 200, 0};
  // A { is doubled but a } stands alone, which gives the {{} in the middle. Code 1 prints as
  // {pause} or {hold} by kind, although the parser takes both names in either kind.
  EXPECT_EQ(print_text_markup(codes, TextKind::scroll),
            "A{pause}{blank}{{}{code 3}{code 127}{code 200}{end}");
  EXPECT_EQ(print_text_markup(codes, TextKind::wave),
            "A{hold}{reveal}{{}{code 3}{code 127}{code 200}{end}");
}

// Printing then parsing must give the codes back exactly, including the spaces that long lines
// are broken at and a space as the very last code (which must not become a dropped line end).
TEST(Markup, PrintedMarkupParsesBackToTheSameCodes) {
  std::vector<uint8_t> every_code;
  for (int round = 0; round < 3; ++round) {
    for (int code = 0; code < 256; ++code) {
      every_code.push_back(static_cast<uint8_t>(code));
      // Puts one to three spaces behind every seventh code, for example 7 % 3 + 1 = 2 after code
      // 7, so that line breaks can meet runs of different lengths.
      if (code % 7 == 0) every_code.insert(every_code.end(), code % 3 + 1, ' ');
    }
  }
  every_code.insert(every_code.end(), 90, ' ');
  std::vector<uint8_t> long_word_then_space(100, 'X');
  long_word_then_space.push_back(' ');
  const std::vector<uint8_t> only_spaces(200, ' ');

  for (TextKind kind : {TextKind::scroll, TextKind::wave}) {
    for (const auto& codes : {every_code, long_word_then_space, only_spaces}) {
      const std::string markup = print_text_markup(codes, kind);
      // Adds a line end such as a saved file would have. The parser drops it, so it must neither
      // become a further space code nor take the last real one with it.
      const ParsedMarkup parsed = parse_text_markup(markup + "\n", kind);
      ASSERT_TRUE(parsed.problems.empty()) << parsed.problems.front().message;
      EXPECT_EQ(parsed.codes, codes) << markup;
    }
  }
  EXPECT_NE(print_text_markup(every_code, TextKind::wave).find('\n'), std::string::npos)
      << "a long text should be broken into lines";
}

// Sources are outside input: whatever bytes they hold, parsing stays inside them, and whatever
// parses cleanly prints back to the same codes.
TEST(Markup, ArbitraryBytesAreHandled) {
  const std::string alphabet = "{}{}\n\r code0x12 9AZ\t\xC3\xA9\xE2\x80\xFF\x01";
  // The fixed seed gives the same sources on each run, so a failure can be repeated.
  std::mt19937 random(12345);
  for (int trial = 0; trial < 5000; ++trial) {
    std::string source(random() % 40, ' ');
    for (char& c : source) c = alphabet[random() % alphabet.size()];
    for (TextKind kind : {TextKind::scroll, TextKind::wave}) {
      const ParsedMarkup parsed = parse_text_markup(source, kind);
      // Codes and positions stay paired even when the source has problems; only sources without
      // any go on to the round trip.
      ASSERT_EQ(parsed.positions.size(), parsed.codes.size());
      if (!parsed.problems.empty()) continue;
      const ParsedMarkup again = parse_text_markup(print_text_markup(parsed.codes, kind), kind);
      ASSERT_TRUE(again.problems.empty());
      ASSERT_EQ(again.codes, parsed.codes) << source;
    }
  }
}

}  // namespace
}  // namespace retrace::kit
