// The scroll text as next_scroll_code hands it out, letter after letter: decoded afresh in every
// frame, back to byte 70 on the end code, and the two texts without a proper end mended; and the
// font file as the scroller's loader holds it.
#include <gtest/gtest.h>

#include "effects/big_scroller.h"
#include "effects/scroller_show.h"
#include "support/font_file_cases.h"

namespace retrace {
namespace {

using namespace test_support;

std::vector<uint8_t> letters(size_t count, char first = 'A') {
  std::vector<uint8_t> codes;
  for (size_t n = 0; n < count; ++n) codes.push_back(static_cast<uint8_t>(first + n % 26));
  return codes;
}

std::vector<uint8_t> operator+(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

std::vector<uint8_t> slice(const std::vector<uint8_t>& codes, size_t from, size_t to) {
  return {codes.begin() + static_cast<long>(from), codes.begin() + static_cast<long>(to)};
}

class ScrollTextDecoding : public testing::Test {
 protected:
  ScrollTextDecoding() : machine_({platform::AdapterKind::vga, nullptr}), program_(machine_) {}

  void load(const std::vector<uint8_t>& codes) {
    const std::vector<uint8_t> bytes = encode_text(codes);
    ASSERT_LE(bytes.size(), program_.scroller.scroll_text.size());
    std::copy(bytes.begin(), bytes.end(), program_.scroller.scroll_text.begin());
  }

  // The codes of `count` letters and pauses in the order the frame loop meets them: each letter
  // is left in its phase 3, where the text moves on. Checks on the way that the key is always
  // that of the position and that the position stays inside the text.
  std::vector<uint8_t> shown(size_t count) {
    std::vector<uint8_t> codes;
    const ScrollerState& state = program_.scroller;
    while (codes.size() < count) {
      const uint8_t code = next_scroll_code(program_);
      EXPECT_NE(code, 0);
      EXPECT_LT(state.scroll_text_position, scroll_text_size + (code == 1 ? 1 : 0));
      EXPECT_EQ(state.text_key, text_key_at(state.scroll_text_position));
      codes.push_back(code);
      if (code != 1) {
        program_.control.draw_phase = 3;
        scroller_step(program_, code);
      }
    }
    return codes;
  }

  platform::Machine machine_;
  Program program_;
};

// The byte of a letter is decoded again in every frame of the letter, not kept: a change of the
// stored byte between two frames shows at once, and position and key stay put.
TEST_F(ScrollTextDecoding, DecodesTheSameByteAfreshInEveryFrameOfItsLetter) {
  load(letters(80) + std::vector<uint8_t>{0});
  for (int frame = 0; frame < 4; ++frame) {
    EXPECT_EQ(next_scroll_code(program_), 'A');
    EXPECT_EQ(program_.scroller.scroll_text_position, 0);
    EXPECT_EQ(program_.scroller.text_key, text_starting_key);
  }
  program_.scroller.scroll_text[0] = encode_text_byte('Q', text_key_at(0));
  EXPECT_EQ(next_scroll_code(program_), 'Q');
}

TEST_F(ScrollTextDecoding, AfterTheEndCodeByte70OnwardsDecodesAsInTheFirstPass) {
  const std::vector<uint8_t> text = letters(70) + letters(50, 'K') + std::vector<uint8_t>{0};
  load(text);
  const std::vector<uint8_t> repeat = slice(text, 70, 120);
  EXPECT_EQ(shown(70 + 50 * 3), slice(text, 0, 120) + repeat + repeat);
}

TEST_F(ScrollTextDecoding, APauseIsSteppedOverAndARestartMayLandOnOne) {
  const std::vector<uint8_t> text =
      letters(70) + std::vector<uint8_t>{1, 1} + letters(5, 'X') + std::vector<uint8_t>{0};
  load(text);
  EXPECT_EQ(shown(77 + 7), slice(text, 0, 77) + slice(text, 70, 77));
}

// A text that holds no end code in its 5356 bytes goes back to byte 70 after byte 5355, as if
// an end code stood behind it; nothing past the text is read.
TEST_F(ScrollTextDecoding, WithoutAnEndCodeTheTextGoesBackAfterItsLastByte) {
  const std::vector<uint8_t> text = letters(scroll_text_size);
  load(text);
  EXPECT_EQ(shown(scroll_text_size + 100), text + slice(text, 70, 170));
}

// The same with a pause as the last byte: the pause is taken, then the text goes back.
TEST_F(ScrollTextDecoding, APauseAsTheLastByteIsTakenBeforeGoingBack) {
  const std::vector<uint8_t> text = letters(scroll_text_size - 1) + std::vector<uint8_t>{1};
  load(text);
  const std::vector<uint8_t> codes = shown(scroll_text_size + 3);
  EXPECT_EQ(slice(codes, scroll_text_size - 2, scroll_text_size + 3),
            (std::vector<uint8_t>{text[scroll_text_size - 2], 1, text[70], text[71], text[72]}));
}

struct EndAt70Case {
  const char* name;
  std::vector<uint8_t> text;
};
// The case by its name in the listing of tests.
void PrintTo(const EndAt70Case& c, std::ostream* os) {
  *os << c.name;
}

class EndCodeAtByte70 : public ScrollTextDecoding,
                        public testing::WithParamInterface<EndAt70Case> {};

// An end code at byte 70 would send the text back to itself for ever: there it shows as a blank
// letter, and the text goes on with byte 71, whether byte 70 is reached from byte 69 or by going
// back (after an end code, or after the text's last byte).
TEST_P(EndCodeAtByte70, ShowsABlankLetterAndGoesOn) {
  const std::vector<uint8_t>& text = GetParam().text;
  const std::vector<uint8_t> encoded = encode_text(text);
  std::copy(encoded.begin(), encoded.end(), program_.scroller.scroll_text.begin());
  const size_t end = text.size() > scroll_text_size - 1 ? scroll_text_size : text.size() - 1;
  std::vector<uint8_t> pass = slice(text, 71, end);
  const std::vector<uint8_t> blank = {' '};
  EXPECT_EQ(shown(end + (end - 70) * 2),
            slice(text, 0, 70) + blank + pass + blank + pass + blank + pass);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, EndCodeAtByte70,
    testing::Values(EndAt70Case{"AndAnotherLater", letters(70) + std::vector<uint8_t>{0} +
                                                       letters(30, 'F') + std::vector<uint8_t>{0}},
                    EndAt70Case{"AndNoOther", letters(70) + std::vector<uint8_t>{0} +
                                                  letters(scroll_text_size - 71, 'F')}),
    [](const auto& info) { return std::string(info.param.name); });

// The font file as load_scroller_files holds it, over the table of lengths the kit's reader runs
// too: the first 23040 bytes, zeros behind a short file.
TEST(ScrollerFiles, FontOfAnyLengthIsHeldAsTheKitReadsIt) {
  for (const FontFileCase& c : font_file_cases()) {
    SCOPED_TRACE(testing::Message() << c.length << " bytes");
    auto data = std::make_shared<platform::MemoryDataSource>();
    data->add("font32.fnt", c.file);
    data->add("text1.cod", encode_text(letters(100) + std::vector<uint8_t>{0}));
    platform::Machine machine({platform::AdapterKind::vga, data});
    Program program(machine);
    load_scroller_files(program);
    const auto& held = program.scroller.big_font;
    ASSERT_EQ(std::vector<uint8_t>(held.begin(), held.end()), c.held);
  }
}

}  // namespace
}  // namespace retrace
