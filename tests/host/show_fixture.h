#pragma once
// A small show of our own for tests that run the player: the five files written into a folder.
// The scroll text loops for ever, so the show runs until Esc or a closed window.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "support/fixture_show.h"

namespace retrace::test_support {

inline void write_fixture_file(const std::filesystem::path& path,
                               const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// Codes to file bytes with the text files' keyed encoding.
inline std::vector<uint8_t> codes_of(const std::string& text, uint8_t end_code) {
  std::vector<uint8_t> codes(text.begin(), text.end());
  codes.push_back(end_code);
  return codes;
}

inline void write_fixture_show(const std::filesystem::path& folder) {
  std::mt19937 random(4);
  std::vector<uint8_t> font(23040);
  for (auto& b : font) b = static_cast<uint8_t>(random());
  write_fixture_file(folder / "font32.fnt", font);

  std::string scroll;
  while (scroll.size() < 200) scroll += "THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG 0123456789 ";
  write_fixture_file(folder / "text1.cod", encode_text(codes_of(scroll, 0)));
  // The reveal code (2) shows the picture once it reaches the line's last cell.
  write_fixture_file(folder / "text2.cod", encode_text(codes_of(" A WAVE OF LETTERS ROLLS BY \x02"
                                                                "AGAIN AND AGAIN ",
                                                                0)));

  // Picture: runs of two different bytes, so each pair stands for itself.
  std::vector<uint8_t> picture;
  while (picture.size() < 14000) {
    const uint8_t a = static_cast<uint8_t>(random());
    picture.push_back(a);
    picture.push_back(static_cast<uint8_t>(a ^ 0x5A));
  }
  write_fixture_file(folder / "bild.pcm", picture);

  std::vector<uint8_t> sample(4000);
  for (size_t i = 0; i < sample.size(); ++i) sample[i] = static_cast<uint8_t>(128 + (i % 40) * 2);
  write_fixture_file(folder / "sp.smp", sample);
}

}  // namespace retrace::test_support
