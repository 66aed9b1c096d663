/*
 * Checks that text files built from plain character codes decode back to the same codes, and that
 * badly laid out texts are refused or warned about. Helpers make code vectors, build_text_file
 * turns them into encoded bytes plus findings, and decode_text_file takes bytes back to codes that
 * include the closing 0. A scroll text starts at offset 0, while a wave file has one extra byte in
 * front, so its first character stands at offset 1. Some tests also replay the player's reading by
 * hand, with a key that steps once per byte.
 */
#include "check/text_files.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "program/text_encoding.h"
#include "support/wave_text_cases.h"

namespace retrace::kit {
namespace {

using Severity = TextFinding::Severity;

// No end code is included, so the count fixes where the end falls: letters(80) puts it at offset
// 80 in a scroll file and at offset 81 in a wave file, behind the extra first byte.
std::vector<uint8_t> letters(size_t count, uint8_t letter = 'A') {
  return std::vector<uint8_t>(count, letter);
}

// Takes its argument by value, so the caller's vector stays without the 0. Decoded texts carry
// their end code, which is why expectations are wrapped in this.
std::vector<uint8_t> with_end(std::vector<uint8_t> codes) {
  codes.push_back(0);
  return codes;
}

// The pointers refer into the caller's vector, so it must outlive the result and stay unchanged
// meanwhile; passing a temporary would leave them dangling.
std::vector<const TextFinding*> of_severity(const std::vector<TextFinding>& findings,
                                            Severity severity) {
  std::vector<const TextFinding*> found;
  for (const TextFinding& f : findings) {
    if (f.severity == severity) found.push_back(&f);
  }
  return found;
}

std::string all_messages(const std::vector<TextFinding>& findings) {
  std::string text;
  for (const TextFinding& f : findings) text += f.message + "\n";
  return text;
}

TEST(TextEncoding, EveryCodeAtEveryKeyDecodesBack) {
  for (uint32_t offset = 0; offset < 256; ++offset) {
    const uint8_t key = text_key_at(offset);
    for (int code = 0; code < 256; ++code) {
      const uint8_t stored = encode_text_byte(static_cast<uint8_t>(code), key);
      ASSERT_EQ(decode_text_byte(stored, key), code) << "offset " << offset;
    }
  }
}

// The same through whole files: every code from 1 to 255 stands at every key (offset modulo
// 256) in one of these texts, and each file decodes to exactly the text it was built from.
TEST(TextFiles, EveryCodeAtEveryOffsetSurvivesAFile) {
  for (TextKind kind : {TextKind::scroll, TextKind::wave}) {
    for (int shift = 0; shift < 255; ++shift) {
      std::vector<uint8_t> codes;
      // Gives codes 1 to 255 and never 0, which would end the text early: with shift 254, i = 0
      // gives 255 and i = 1 wraps to 1. The 300 codes reach past offset 255, so each key is used,
      // and past the 70-character opening that a scroll text must exceed.
      for (int i = 0; i < 300; ++i) codes.push_back(static_cast<uint8_t>((i + shift) % 255 + 1));
      const BuiltTextFile built = build_text_file(kind, codes);
      // Only refusals count here, because codes such as 200 bring a warning that they show as a
      // blank.
      ASSERT_FALSE(any_refusal(built.findings)) << all_messages(built.findings);
      const DecodedTextFile decoded = decode_text_file(kind, built.bytes);
      ASSERT_TRUE(decoded.findings.empty()) << all_messages(decoded.findings);
      ASSERT_EQ(decoded.codes, with_end(codes)) << "shift " << shift;
    }
  }
}

TEST(TextFiles, EndIsAppendedOnlyWhenMissing) {
  const std::vector<uint8_t> text = letters(80);
  const BuiltTextFile without_end = build_text_file(TextKind::scroll, text);
  const BuiltTextFile with_an_end = build_text_file(TextKind::scroll, with_end(text));
  EXPECT_EQ(without_end.bytes.size(), 81u);
  EXPECT_EQ(without_end.bytes, with_an_end.bytes);
  EXPECT_EQ(decode_text_byte(without_end.bytes[80], text_key_at(80)), 0);
}

struct LayoutCase {
  const char* name;
  TextKind kind;
  std::vector<uint8_t> codes;  // as the markup gives them; the end is appended when missing
  std::string refusal;         // a part of the message, or empty for an accepted text
};

void PrintTo(const LayoutCase& c, std::ostream* os) {
  *os << c.name;
}

class TextLayout : public testing::TestWithParam<LayoutCase> {};

// An empty refusal text selects the accepted branch, which still allows warnings. It asks only
// that nothing is refused and that bytes came out, even for the empty wave text.
TEST_P(TextLayout, IsRefusedWithItsMessageOrAccepted) {
  const LayoutCase& c = GetParam();
  const BuiltTextFile built = build_text_file(c.kind, c.codes);
  const auto refusals = of_severity(built.findings, Severity::refusal);
  if (c.refusal.empty()) {
    EXPECT_TRUE(refusals.empty()) << all_messages(built.findings);
    EXPECT_FALSE(built.bytes.empty());
    return;
  }
  ASSERT_EQ(refusals.size(), 1u) << all_messages(built.findings);
  EXPECT_NE(refusals[0]->message.find(c.refusal), std::string::npos) << refusals[0]->message;
  EXPECT_TRUE(built.bytes.empty()) << "nothing may be built from a refused text";
}

std::vector<uint8_t> then(std::vector<uint8_t> first, const std::vector<uint8_t>& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

// The cases sit on both sides of each limit. A scroll text needs 71 characters, as an end at
// offset 70 leaves nothing to repeat. A wave text has its extra first byte, so 3248 letters end at
// 1 + 3248 = 3249, and 3299 letters end at 3300, which is 51 too many. The count after an early
// {end} includes the end that is appended: 80 letters, {end} and 5 letters leave 5 + 1 = 6
// characters behind character 81.
INSTANTIATE_TEST_SUITE_P(
    Layout, TextLayout,
    testing::Values(
        LayoutCase{"ScrollEmpty", TextKind::scroll, {}, "the opening has only 0 characters"},
        LayoutCase{"ScrollOpeningShort", TextKind::scroll, letters(52),
                   "the opening has only 52 characters: a scroll text repeats from character 71"},
        LayoutCase{"ScrollEndsAtSeventy", TextKind::scroll, letters(70),
                   "ends right after its 70-character opening"},
        LayoutCase{"ScrollEndsAtSeventyOne", TextKind::scroll, letters(71), ""},
        LayoutCase{"ScrollEndsAt5355", TextKind::scroll, letters(5355), ""},
        LayoutCase{"ScrollEndsAt5356", TextKind::scroll, letters(5356),
                   "scroll text ends at offset 5356, past 5355: shorten it by 1 character "},
        LayoutCase{"ScrollFarTooLong", TextKind::scroll, letters(6000),
                   "ends at offset 6000, past 5355: shorten it by 645 characters"},
        LayoutCase{"ScrollTextAfterEnd", TextKind::scroll, then(with_end(letters(80)), letters(5)),
                   "{end} at character 81 ends the text, so the 6 characters after it"},
        LayoutCase{"WaveEmpty", TextKind::wave, {}, ""},
        LayoutCase{"WaveEndsAt3249", TextKind::wave, letters(3248), ""},
        LayoutCase{"WaveEndsAt3250", TextKind::wave, letters(3249),
                   "wave text ends at offset 3250, past 3249: shorten it by 1 character"},
        LayoutCase{"WaveFarTooLong", TextKind::wave, letters(3299),
                   "wave text ends at offset 3300, past 3249: shorten it by 51 characters"},
        LayoutCase{"WaveTextAfterEnd", TextKind::wave, then(with_end(letters(30)), letters(1)),
                   "{end} at character 31 ends the text, so the 2 characters after it"}),
    [](const auto& info) { return std::string(info.param.name); });

// The character is a zero-based index into the codes, whereas messages count from 1: index 18 is
// reported as character 19.
struct WarningCase {
  const char* name;
  TextKind kind;
  std::vector<uint8_t> codes;
  std::optional<size_t> character;  // where the one warning points, or nothing for no warning
  std::string message_part;
};

void PrintTo(const WarningCase& c, std::ostream* os) {
  *os << c.name;
}

class TextWarnings : public testing::TestWithParam<WarningCase> {};

// Bytes must come out beside the warning, since a warning does not stop the build. A case without
// a character returns before warnings[0] is touched.
TEST_P(TextWarnings, WarnWithoutRefusing) {
  const WarningCase& c = GetParam();
  const BuiltTextFile built = build_text_file(c.kind, c.codes);
  EXPECT_FALSE(any_refusal(built.findings)) << all_messages(built.findings);
  EXPECT_FALSE(built.bytes.empty());
  const auto warnings = of_severity(built.findings, Severity::warning);
  if (!c.character) {
    EXPECT_TRUE(warnings.empty()) << all_messages(built.findings);
    return;
  }
  ASSERT_EQ(warnings.size(), 1u) << all_messages(built.findings);
  EXPECT_EQ(warnings[0]->character, c.character);
  EXPECT_NE(warnings[0]->message.find(c.message_part), std::string::npos) << warnings[0]->message;
}

std::vector<uint8_t> with_code_at(std::vector<uint8_t> codes, size_t index, uint8_t code) {
  codes.at(index) = code;
  return codes;
}

// Indices 75, 80, 85, 90 and 95 become lower case, and index 90 then changes from 'e' to 'q', so
// the count stays at five with two different letters. One warning must cover them all, placed at
// the first, 75.
std::vector<uint8_t> lower_case_text() {
  std::vector<uint8_t> codes = letters(100);
  for (size_t i = 75; i < 100; i += 5) codes[i] = 'e';
  codes[90] = 'q';
  return codes;
}

// {hold} at index 18 of a wave text warns and at index 19 does not, which pins the limit from both
// sides. Lower-case letters bring a warning in a scroll text, while the wave case passes codes 97
// to 122 without one.
INSTANTIATE_TEST_SUITE_P(
    Layout, TextWarnings,
    testing::Values(WarningCase{"ScrollBigFontCodes", TextKind::scroll,
                                [] {
                                  std::vector<uint8_t> codes;
                                  for (int code = 32; code <= 91; ++code) codes.push_back(code);
                                  codes.push_back(1);
                                  codes.push_back(2);
                                  return then(codes, letters(20));
                                }(),
                                std::nullopt, ""},
                    WarningCase{"ScrollLowerCaseOnce", TextKind::scroll, lower_case_text(), 75,
                                "(5 lower-case letters in all)"},
                    WarningCase{"ScrollUnderscore", TextKind::scroll,
                                with_code_at(letters(80), 72, '_'), 72,
                                "'_' (code 95) shows as a blank"},
                    WarningCase{"ScrollHighCode", TextKind::scroll,
                                with_code_at(letters(80), 3, 200), 3,
                                "{code 200} shows as a blank"},
                    WarningCase{"ScrollLowCode", TextKind::scroll, with_code_at(letters(80), 4, 31),
                                4, "{code 31} shows as a blank"},
                    WarningCase{"WaveHoldInView", TextKind::wave, with_code_at(letters(40), 18, 1),
                                18, "{hold} at character 19 never takes effect"},
                    WarningCase{"WaveRevealInView", TextKind::wave, with_code_at(letters(40), 0, 2),
                                0, "{reveal} at character 1 never takes effect"},
                    WarningCase{"WaveHoldAtTwenty", TextKind::wave,
                                with_code_at(letters(40), 19, 1), std::nullopt, ""},
                    WarningCase{"WaveHighCode", TextKind::wave, with_code_at(letters(40), 30, 128),
                                30, "{code 128} shows as a blank"},
                    WarningCase{"WaveGlyphCodes", TextKind::wave,
                                [] {
                                  std::vector<uint8_t> codes = letters(20);
                                  for (int code = 32; code <= 127; ++code) codes.push_back(code);
                                  return codes;
                                }(),
                                std::nullopt, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TextFiles, ShortWaveTextIsWarnedAbout) {
  // 18 letters bring one finding and 19 bring none, so the two calls mark both sides of the limit.
  // All findings are counted, so no other message may appear either.
  const BuiltTextFile built = build_text_file(TextKind::wave, letters(18));
  ASSERT_EQ(built.findings.size(), 1u);
  EXPECT_NE(built.findings[0].message.find("stands still"), std::string::npos);
  EXPECT_TRUE(build_text_file(TextKind::wave, letters(19)).findings.empty());
}

// The scroller as the player runs it: a 5356-byte buffer, one code per letter, a 0 sends it back
// to byte 70 with that byte's key. The kit's file must show the opening once and then the rest
// for ever.
TEST(TextFiles, ScrollTextShowsItsOpeningOnceThenRepeats) {
  std::vector<uint8_t> codes;
  for (int i = 0; i < 70; ++i) codes.push_back(static_cast<uint8_t>('A' + i % 26));
  const std::vector<uint8_t> repeating = {'1', 1, '2', '3', 2, '4'};
  codes.insert(codes.end(), repeating.begin(), repeating.end());
  const BuiltTextFile built = build_text_file(TextKind::scroll, codes);
  ASSERT_FALSE(any_refusal(built.findings));

  std::vector<uint8_t> scroll_text(scroll_text_size, 0);
  std::copy(built.bytes.begin(), built.bytes.end(), scroll_text.begin());
  std::vector<uint8_t> shown;
  size_t position = 0;
  uint8_t key = text_starting_key;
  // Stops after 70 + 3 * 6 = 88 codes, since the scroller itself has no end. Codes 1 and 2 are
  // recorded like letters here; what they do on screen plays no part.
  while (shown.size() < 70 + 3 * repeating.size()) {
    const uint8_t code = decode_text_byte(scroll_text.at(position), key);
    if (code == 0) {
      position = 70;
      // Position and key must go back together. If the key ran on from the end at offset 76, the
      // bytes from 70 on would decode to other codes than those the file was built from.
      key = text_key_at(70);
      continue;
    }
    shown.push_back(code);
    ++position;
    ++key;
  }
  std::vector<uint8_t> expected(codes.begin(), codes.begin() + 70);
  for (int pass = 0; pass < 3; ++pass) {
    expected.insert(expected.end(), repeating.begin(), repeating.end());
  }
  EXPECT_EQ(shown, expected);
}

TEST(TextFiles, WaveTextByteZeroHasNoEffect) {
  const std::vector<uint8_t> codes = {'H', 'I', 1, '!'};
  BuiltTextFile built = build_text_file(TextKind::wave, codes);
  ASSERT_FALSE(any_refusal(built.findings));
  ASSERT_EQ(built.bytes.size(), codes.size() + 2);
  EXPECT_EQ(decode_text_byte(built.bytes[0], text_key_at(0)), ' ');
  // One of these 256 values decodes to 0, and even that must not count as the end, because the
  // text proper starts at offset 1.
  for (int first = 0; first < 256; ++first) {
    built.bytes[0] = static_cast<uint8_t>(first);
    const DecodedTextFile decoded = decode_text_file(TextKind::wave, built.bytes);
    ASSERT_EQ(decoded.codes, with_end(codes)) << "byte 0 = " << first;
  }
}

// The player's reading of text2.cod, written out from its own steps, against the kit's file.
TEST(TextFiles, WaveTextAsThePlayerLoadsIt) {
  const std::vector<uint8_t> codes = {'W', 'A', 'V', 'E', 2, 200};
  std::vector<uint8_t> raw = build_text_file(TextKind::wave, codes).bytes;
  raw.resize(wave_text_raw_size, 0);
  raw[0] = 0x20;
  std::vector<uint8_t> wave_text;
  uint8_t key = text_starting_key;
  for (size_t i = 0; i < raw.size(); ++i, ++key) {
    const uint8_t code = decode_text_byte(raw[i], key);
    if (code == 0) break;
    wave_text.push_back(code);
  }
  // Unlike decode_text_file, the loop above keeps byte 0, so the expected text starts with
  // whatever 0x20 decodes to under the first key, followed by the six codes without their end.
  std::vector<uint8_t> expected = {decode_text_byte(0x20, text_starting_key)};
  expected.insert(expected.end(), codes.begin(), codes.end());
  EXPECT_EQ(wave_text, expected);
}

// The wave text table the program's loader runs too (support/wave_text_cases.h).
class WaveTextFiles : public testing::TestWithParam<test_support::WaveTextCase> {};

TEST_P(WaveTextFiles, DecodeToTheCodesThePlayerTakes) {
  const test_support::WaveTextCase& c = GetParam();
  EXPECT_EQ(decode_text_file(TextKind::wave, c.file).codes, c.codes);
}

INSTANTIATE_TEST_SUITE_P(Wave, WaveTextFiles,
                         testing::ValuesIn(test_support::wave_text_file_cases()),
                         [](const testing::TestParamInfo<test_support::WaveTextCase>& info) {
                           return std::string(info.param.name);
                         });

TEST(TextFiles, DecodingStopsAtTheFirstEnd) {
  std::vector<uint8_t> file = build_text_file(TextKind::scroll, letters(75)).bytes;
  const std::vector<uint8_t> more = build_text_file(TextKind::scroll, letters(200, 'B')).bytes;
  // The bytes come from the same offsets in the longer file, so each keeps the key it was encoded
  // with: 76 bytes of the first file, then offsets 76 to 200 of the second. Readable text thus
  // stands behind the first end, and the decoder must ignore it.
  file.insert(file.end(), more.begin() + file.size(), more.end());
  const DecodedTextFile decoded = decode_text_file(TextKind::scroll, file);
  EXPECT_TRUE(decoded.findings.empty());
  EXPECT_EQ(decoded.codes, with_end(letters(75)));
}

// A stored zero byte is no end mark, but the player fills the rest of its buffer with zeros and
// one of them may decode to 0: a short file ends there, and the kit says so.
TEST(TextFiles, ShortFileEndsWhereThePlayersZerosDecodeToTheEnd) {
  for (TextKind kind : {TextKind::scroll, TextKind::wave}) {
    std::vector<uint8_t> file = build_text_file(kind, letters(100)).bytes;
    ASSERT_FALSE(file.empty());
    file.pop_back();  // drop the end code
    const DecodedTextFile decoded = decode_text_file(kind, file);
    ASSERT_EQ(decoded.findings.size(), 1u);
    EXPECT_EQ(decoded.findings[0].severity, Severity::warning);
    // Finds the first offset where a stored 0 decodes to 0. The search starts at offset 0, so the
    // check relies on that offset lying behind the shortened file, where the player's zeros are.
    size_t zero_end = 0;
    while (decode_text_byte(0, text_key_at(static_cast<uint32_t>(zero_end))) != 0) ++zero_end;
    EXPECT_NE(decoded.findings[0].message.find("offset " + std::to_string(zero_end)),
              std::string::npos)
        << decoded.findings[0].message;
    // The codes of a wave text leave out byte 0, so they are one fewer than the offset of the end;
    // the + 1 below counts the end itself.
    const size_t characters = kind == TextKind::wave ? zero_end - 1 : zero_end;
    ASSERT_EQ(decoded.codes.size(), characters + 1);
    EXPECT_EQ(decoded.codes.back(), 0);
  }
}

TEST(TextFiles, FileWithoutAnyEndIsRefusedNotLoopedOver) {
  for (TextKind kind : {TextKind::scroll, TextKind::wave}) {
    const size_t size = kind == TextKind::scroll ? scroll_text_size : wave_text_raw_size;
    // The 100 bytes past the limit make room for an end that lies out of the player's reach. A
    // decoder that read the whole file would find it and accept the text.
    std::vector<uint8_t> file(size + 100);
    for (size_t offset = 0; offset < file.size(); ++offset) {
      file[offset] = encode_text_byte('A', text_key_at(static_cast<uint32_t>(offset)));
    }
    // A 0 just past what the player reads does not count.
    file[size] = encode_text_byte(0, text_key_at(static_cast<uint32_t>(size)));
    const DecodedTextFile decoded = decode_text_file(kind, file);
    EXPECT_TRUE(decoded.codes.empty());
    ASSERT_TRUE(any_refusal(decoded.findings));
    EXPECT_NE(decoded.findings[0].message.find(std::to_string(size) + " bytes the player reads"),
              std::string::npos)
        << decoded.findings[0].message;
  }
}

TEST(TextFiles, DecodedScrollTextEndingTooSoonIsFound) {
  // A file made elsewhere whose byte 70 decodes to 0: decoding shows it, the check refuses it.
  std::vector<uint8_t> file = build_text_file(TextKind::scroll, letters(100)).bytes;
  file[70] = encode_text_byte(0, text_key_at(70));
  const DecodedTextFile decoded = decode_text_file(TextKind::scroll, file);
  ASSERT_EQ(decoded.codes, with_end(letters(70)));
  // The layout check takes decoded codes with their end included, and 70 letters before the end
  // are one short of the 71 that a scroll text needs.
  EXPECT_TRUE(any_refusal(check_text_layout(TextKind::scroll, decoded.codes)));
}

}  // namespace
}  // namespace retrace::kit
