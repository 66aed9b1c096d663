/*
 * Builds a small, repeatable set of the program's five data files. The texts stay decoded codes
 * until files() encodes them and pairs each content with its file name. memory() and write_to()
 * both go through files(), so they deliver the same bytes, and a changed member counts only if it
 * was changed before the call.
 */
#include "support/fixture_show.h"

#include <fstream>
#include <random>
#include <stdexcept>

#include "effects/big_scroller.h"
#include "kit/picture_codec.h"
#include "program/text_encoding.h"

namespace retrace::test_support {

Bytes encode_text(const std::vector<uint8_t>& codes, size_t first_offset) {
  Bytes stored(codes.size());
  for (size_t n = 0; n < codes.size(); ++n) {
    // The key follows the file offset, so a piece meant for offset 100 must be encoded with
    // first_offset 100.
    stored[n] = encode_text_byte(codes[n], text_key_at(static_cast<uint32_t>(first_offset + n)));
  }
  return stored;
}

std::vector<uint8_t> letters(size_t count, char first) {
  std::vector<uint8_t> codes(count);
  // `first` must be a capital letter: from 'Y' the third sum, 24 + 2, wraps to 0, giving Y, Z, A.
  for (size_t i = 0; i < count; ++i) codes[i] = static_cast<uint8_t>('A' + (first - 'A' + i) % 26);
  return codes;
}

Bytes pattern_font() {
  Bytes font(big_font_size);
  for (size_t i = 0; i < font.size(); ++i) {
    const size_t bank = i / big_font_bank_size;
    const size_t glyph = i % big_font_bank_size / big_glyph_bytes;
    const size_t row = i % big_glyph_bytes / 4;
    // Byte 1 of row 1 in glyph 0, bank 0 is 11 + 1 = 12, which the OR turns into 0x8D; no byte can
    // be zero.
    font[i] = static_cast<uint8_t>((glyph * 37 + row * 11 + bank * 85 + i % 4) | 0x81);
  }
  return font;
}

Bytes band_picture() {
  kit::PicturePlanes planes{};
  for (int plane = 0; plane < retrace::picture_plane_count; ++plane) {
    for (size_t i = 0; i < retrace::picture_plane_size; ++i) {
      const size_t band = i / kit::picture_row_bytes / 12;  // eight bands of 12 rows, then 4
      // Each plane holds one bit of the band number: band 5 (binary 101) fills planes 0 and 2 and
      // leaves plane 1 clear.
      planes[plane][i] = (band >> plane) & 1 ? 0xFF : 0x00;
    }
  }
  Bytes stream;
  for (const auto& plane : planes) {
    if (!kit::plane_end_codable(plane)) throw std::logic_error("band picture cannot be coded");
    const Bytes coded = kit::encode_plane(plane);
    stream.insert(stream.end(), coded.begin(), coded.end());
  }
  return stream;
}

Bytes saw_sample() {
  Bytes sample(3000);
  for (size_t i = 0; i < sample.size(); ++i) sample[i] = static_cast<uint8_t>(i * 7);
  return sample;
}

FixtureShow::FixtureShow() {
  scroll_codes = letters(fixture_restart_offset);
  scroll_codes[fixture_pause_offset] = scroll_pause;
  scroll_codes.push_back(scroll_restart);

  // Offset 0 is the program's own; characters 1..59 are letters, with the reveal at 30.
  wave_codes = letters(59);
  // The vector starts at character 1, so character 30 is index 29.
  wave_codes[fixture_reveal_character - 1] = wave_reveal;
  wave_codes.push_back(wave_end);
}

FixtureShow FixtureShow::looping() {
  FixtureShow show;
  // The seed is fixed and the font and picture share one sequence, so drawing more font bytes
  // would change the picture too.
  std::mt19937 random(4);
  show.font.assign(big_font_size, 0);
  for (auto& b : show.font) b = static_cast<uint8_t>(random());

  std::string scroll;
  while (scroll.size() < 200) scroll += "THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG 0123456789 ";
  show.scroll_codes.assign(scroll.begin(), scroll.end());
  show.scroll_codes.push_back(scroll_restart);
  // The reveal code shows the picture once it reaches the line's last cell.
  const std::string wave =
      "A WAVE OF LETTERS ROLLS BY \x02"
      "AGAIN AND AGAIN ";
  // The literal is split after \x02 because a hex escape takes in every hex digit that follows,
  // and the A of AGAIN is one.
  show.wave_codes.assign(wave.begin(), wave.end());
  show.wave_codes.push_back(wave_end);

  // Runs of two different bytes, so each pair stands for itself.
  show.picture.clear();
  while (show.picture.size() < 14000) {
    const uint8_t a = static_cast<uint8_t>(random());
    show.picture.push_back(a);
    show.picture.push_back(static_cast<uint8_t>(a ^ 0x5A));
  }

  show.sample.resize(4000);
  // Every 40 samples climb from 128 to 206 (128 + 39 * 2) and drop back, 100 times in 4000 bytes.
  for (size_t i = 0; i < show.sample.size(); ++i)
    show.sample[i] = static_cast<uint8_t>(128 + (i % 40) * 2);
  return show;
}

std::map<std::string, Bytes> FixtureShow::files(const std::string& left_out) const {
  // This byte fills offset 0, so that wave_codes[0] is encoded with the key of offset 1.
  std::vector<uint8_t> wave = {0x20};
  wave.insert(wave.end(), wave_codes.begin(), wave_codes.end());
  std::map<std::string, Bytes> all = {{"font32.fnt", font},
                                      {"text1.cod", encode_text(scroll_codes)},
                                      {"text2.cod", encode_text(wave)},
                                      {"bild.pcm", picture},
                                      {"sp.smp", sample}};
  all.erase(left_out);
  return all;
}

std::shared_ptr<platform::MemoryDataSource> FixtureShow::memory(const std::string& left_out) const {
  auto source = std::make_shared<platform::MemoryDataSource>();
  source->set_description("the fixture show");
  for (auto& [name, bytes] : files(left_out)) source->add(name, bytes);
  return source;
}

void FixtureShow::write_to(const std::string& folder, const std::string& left_out) const {
  // `left_out` only skips a write: a copy already in the folder stays there.
  for (const auto& [name, bytes] : files(left_out)) {
    std::ofstream out(folder + "/" + name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write the fixture file " + name);
  }
}

}  // namespace retrace::test_support
