#pragma once
// The small show of the tests: the five data files with chosen contents, in memory or written to
// a folder; its variants change one file or start from FixtureShow::looping(). The texts are given
// as the codes the program decodes, so a test can put a pause, a restart or the wave text's reveal
// exactly where it wants them.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/dos/data_source.h"

namespace retrace::test_support {

using Bytes = std::vector<uint8_t>;

// Text file bytes whose byte n decodes, under the key of file offset first_offset + n, to
// codes[n]. Every test that writes a text file from its codes writes it with this.
Bytes encode_text(const std::vector<uint8_t>& codes, size_t first_offset = 0);

// Letters A, B, C, ... (cycling through A..Z) as codes.
std::vector<uint8_t> letters(size_t count, char first = 'A');

// A big font in which every glyph row of every bank differs from its neighbours.
Bytes pattern_font();
// A picture stream of horizontal bands in all eight colours.
Bytes band_picture();
// A short sample with loud and quiet bytes.
Bytes saw_sample();

inline constexpr uint8_t scroll_pause = 1;
inline constexpr uint8_t scroll_restart = 0;
inline constexpr uint8_t wave_reveal = 2;
inline constexpr uint8_t wave_end = 0;

struct FixtureShow {
  // The scroll text as decoded codes; the default has 80 letters with a pause code at offset 40
  // and the restart code at offset 80.
  std::vector<uint8_t> scroll_codes;
  // The wave text as decoded codes from offset 1 on (the program puts its own byte at offset 0);
  // the default has the reveal code at character 30.
  std::vector<uint8_t> wave_codes;
  Bytes font = pattern_font();
  Bytes picture = band_picture();
  Bytes sample = saw_sample();

  FixtureShow();
  // A show that plays until Esc or a closed window, for tests of the running player: a scroll
  // text of 200 and more characters that loops for ever, a wave text that reveals the picture,
  // a font of random bytes, a picture of byte pairs and a rising sample.
  static FixtureShow looping();

  // The five files by name; `left_out` names one that is not there.
  std::map<std::string, Bytes> files(const std::string& left_out = "") const;
  std::shared_ptr<platform::MemoryDataSource> memory(const std::string& left_out = "") const;
  void write_to(const std::string& folder, const std::string& left_out = "") const;
};

// Offsets of the default scroll text.
inline constexpr size_t fixture_pause_offset = 40;
inline constexpr size_t fixture_restart_offset = 80;
// The wave text's reveal code stands at character 30 (decoded text index 60).
inline constexpr size_t fixture_reveal_character = 30;

}  // namespace retrace::test_support
