#pragma once
// Wave text files (text2.cod) and the codes the player takes from each, as one table that the
// kit's decoder and the program's loader both run, so the kit's reading of a file is checked
// against the loader's case by case.
#include <cstdint>
#include <ostream>
#include <vector>

namespace retrace::test_support {

struct WaveTextCase {
  const char* name;
  std::vector<uint8_t> file;
  // The text proper, from file offset 1 on, with the end code 0 that ends it.
  std::vector<uint8_t> codes;
};
std::vector<WaveTextCase> wave_text_file_cases();
void PrintTo(const WaveTextCase& c, std::ostream* os);

}  // namespace retrace::test_support
