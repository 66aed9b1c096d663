#include "support/wave_text_cases.h"

#include "program/formats.h"
#include "program/text_encoding.h"
#include "support/fixture_show.h"

namespace retrace::test_support {
namespace {

// The file for `codes` from offset 1 on, byte 0 stored as `first` (the player never reads it).
std::vector<uint8_t> wave_file(const std::vector<uint8_t>& codes, uint8_t first) {
  std::vector<uint8_t> file = encode_text(codes, 1);
  file.insert(file.begin(), first);
  return file;
}

std::vector<uint8_t> with_end(std::vector<uint8_t> codes) {
  codes.push_back(wave_code_end);
  return codes;
}

std::vector<uint8_t> printable(size_t count) {
  std::vector<uint8_t> codes(count);
  for (size_t i = 0; i < count; ++i) codes[i] = static_cast<uint8_t>('!' + i % 94);
  return codes;
}

}  // namespace

std::vector<WaveTextCase> wave_text_file_cases() {
  const std::vector<uint8_t> every_kind = {'H', 'i', 1, 2, 3, 31, 127, 128, 200, 255, ' '};
  const uint8_t key_0 = text_key_at(0);

  // A file that stops short: the zeros behind it decode under their own keys until the one whose
  // key is 0 (offset 160) decodes to the end.
  std::vector<uint8_t> short_codes = {'O', 'K'};
  for (uint32_t offset = 3; decode_text_byte(0, text_key_at(offset)) != wave_code_end; ++offset)
    short_codes.push_back(decode_text_byte(0, text_key_at(offset)));

  return {{"EveryKindOfCode", wave_file(with_end(every_kind), 0x20), with_end(every_kind)},
          // Byte 0 never counts, even when it would decode to the end or to a control code.
          {"FirstByteWouldEnd", wave_file(with_end(every_kind), encode_text_byte(0, key_0)),
           with_end(every_kind)},
          {"FirstByteWouldReveal",
           wave_file(with_end(every_kind), encode_text_byte(wave_code_reveal, key_0)),
           with_end(every_kind)},
          {"FirstEndCounts", wave_file({'A', 'B', 0, 'C', 'D', 0}, 0x20), {'A', 'B', 0}},
          {"ShortFileEndsInTheZerosBehindIt", wave_file({'O', 'K'}, 0x20), with_end(short_codes)},
          // The end at offset 3249, the last place where it still fits the decoded buffer.
          {"LongestThatFits", wave_file(with_end(printable(wave_text_max_characters - 1)), 0x20),
           with_end(printable(wave_text_max_characters - 1))}};
}

void PrintTo(const WaveTextCase& c, std::ostream* os) {
  *os << c.name;
}

}  // namespace retrace::test_support
