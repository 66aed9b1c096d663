// Writes the fuzzers' seed corpora from the built-in show: the show input itself (silent and with
// sound, VGA and EGA), and each file alone for the fuzzer of its format.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/builtin_show.h"
#include "files/png_io.h"
#include "kit/big_font.h"
#include "kit/big_font_sheet.h"
#include "kit/sample_file.h"
#include "show_input.h"

namespace fs = std::filesystem;

static void write(const fs::path& path, const std::vector<uint8_t>& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_seeds CORPUS_FOLDER\n");
    return 2;
  }
  const fs::path root = argv[1];
  retrace::fuzz::ShowInput show;
  for (const retrace::BuiltinFile& file : retrace::builtin_show_files()) {
    show.files.emplace_back(file.name, file.bytes);
    const std::string target = file.name == "bild.pcm"     ? "picture"
                               : file.name == "font32.fnt" ? "font"
                               : file.name == "sp.smp"     ? "sample"
                                                           : "text";
    write(root / target / file.name, file.bytes);
  }
  // A font sheet for the PNG reader, and the sample as a WAV for the sound reader.
  for (const auto& [name, bytes] : show.files) {
    std::string error;
    if (name == "font32.fnt") {
      fs::create_directories(root / "image");
      retrace::files::write_png(
          (root / "image" / "sheet.png").string(),
          retrace::kit::draw_font_sheet(retrace::kit::big_font_from_bytes(bytes)), error);
    }
    if (name == "sp.smp") {
      fs::create_directories(root / "sample");
      retrace::kit::SampleReport report;
      retrace::kit::decode_sample((root / "sample" / "sp.smp").string(),
                                  (root / "sample" / "sp.wav").string(), 16, report, error);
    }
  }
  int n = 0;
  for (bool ega : {false, true}) {
    for (uint8_t answer : {uint8_t{'n'}, uint8_t{'y'}}) {
      show.ega = ega;
      show.keys = {answer};
      write(root / "show" / ("builtin-" + std::to_string(n++)),
            retrace::fuzz::serialise_show_input(show));
    }
  }
  write(root / "text" / "markup.txt", std::vector<uint8_t>{'H', 'I', ' ', '{', 'p', 'a', 'u', 's',
                                                           'e', '}', ' ', '{', 'e', 'n', 'd', '}'});
  return 0;
}
