// Writes the fuzzers' seed corpora: the built-in show as the show input (silent and with sound,
// VGA and EGA) and each of its files alone for the fuzzer of its format; PNG files of every colour
// layout; short sounds in every container the sound reader knows; the TrueType files named on the
// command line and a tiny font of our own.
#include <png.h>
#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/common/builtin_show.h"
#include "check/big_font.h"
#include "files/png_io.h"
#include "kit/big_font_sheet.h"
#include "kit/picture_codec.h"
#include "kit/tiny_truetype.h"
#include "show_input.h"

namespace fs = std::filesystem;

namespace {

// Makes the missing parent folders first, so a caller may name any path below the corpus root. The
// stream is a temporary that truncates an old file and closes at the end of the statement, so a
// second run replaces seeds instead of adding to them.
void write(const fs::path& path, const std::vector<uint8_t>& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

// A 24x10 picture in `colour_type` at `bit_depth`, written by libpng itself.
void write_png_layout(const fs::path& path, int colour_type, int bit_depth, bool interlaced) {
  // 24 pixels fill whole bytes at every depth used here: at 1 bit a row takes 3 bytes.
  constexpr int width = 24, height = 10;
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, file);
  png_set_IHDR(png, info, width, height, bit_depth, colour_type,
               interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (colour_type == PNG_COLOR_TYPE_PALETTE) {
    png_color palette[256];
    png_byte opacity[256];
    // The casts keep the low eight bits. Entries 0 to 15 have reds 0 to 240 and opacities 0 to
    // 255, from clear to solid; from entry 16 on both wrap, so entry 16 has red 0 and opacity 16.
    for (int i = 0; i < 256; ++i) {
      palette[i] = {static_cast<png_byte>(i * 16), static_cast<png_byte>(255 - i),
                    static_cast<png_byte>(i * 5)};
      opacity[i] = static_cast<png_byte>(i * 17);
    }
    // A palette may not hold more entries than the depth can number: 16 at 4 bits, 256 at 8.
    // Filling it to that limit also makes any byte of the row pattern below a valid index. Both
    // calls must come before png_write_info(), which writes these chunks.
    png_set_PLTE(png, info, palette, 1 << bit_depth);
    png_set_tRNS(png, info, opacity, 1 << bit_depth, nullptr);
  }
  png_write_info(png, info);
  // Grey and palette pixels both hold a single sample, so they share the last case.
  const int channels = colour_type == PNG_COLOR_TYPE_RGB          ? 3
                       : colour_type == PNG_COLOR_TYPE_RGB_ALPHA  ? 4
                       : colour_type == PNG_COLOR_TYPE_GRAY_ALPHA ? 2
                                                                  : 1;
  // Rounded up to whole bytes, since samples under 8 bits are packed: 12 bytes for a 4-bit palette
  // row, 144 for 16-bit RGB.
  const size_t row_bytes = (static_cast<size_t>(width) * channels * bit_depth + 7) / 8;
  std::vector<std::vector<png_byte>> rows(height, std::vector<png_byte>(row_bytes));
  std::vector<png_bytep> pointers;
  for (int y = 0; y < height; ++y) {
    // A pattern of raw bytes, whatever samples they make up; the row's term shifts it so that
    // neighbouring rows differ.
    for (size_t i = 0; i < row_bytes; ++i) rows[y][i] = static_cast<png_byte>(i * 37 + y * 11);
    pointers.push_back(rows[y].data());
  }
  // Takes all rows at once because libpng goes over them several times when interlacing. The
  // pointers lead into `rows`, which must not be resized before this call.
  png_write_image(png, pointers.data());
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  // libpng does not own a file given to png_init_io(), so it is closed here, after png_write_end()
  // has written the last chunk.
  std::fclose(file);
}

// A short rising tone in `format`, a few kilobytes at most.
void write_sound(const fs::path& path, int format, int rate, int channels, int frames) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = channels;
  info.format = format;
  SNDFILE* sound = sf_open(path.c_str(), SFM_WRITE, &info);
  // A libsndfile built without some codec refuses that format: the seed is left out with a message
  // and the others are still written. With no handle to ask, sf_strerror(nullptr) tells why the
  // last open failed.
  if (!sound) {
    std::fprintf(stderr, "make_seeds: no seed %s: %s\n", path.c_str(), sf_strerror(nullptr));
    return;
  }
  std::vector<float> data(static_cast<size_t>(frames) * channels);
  // The phase grows with the square of i, so the pitch rises until the remainder wraps, first at i
  // = 100 (10000 becomes 27). The peak of 0.6 stays clear of full scale.
  for (size_t i = 0; i < data.size(); ++i)
    data[i] = static_cast<float>(0.6 * std::sin(0.02 * static_cast<double>(i * i % 9973)));
  // Counts frames, not samples: 441 stereo frames use all 882 interleaved floats.
  sf_writef_float(sound, data.data(), frames);
  sf_close(sound);
}

// Sheet fuzzer inputs: options, the pixels painted over the sheet, then the font's bytes.
void write_sheet_seeds(const fs::path& folder, const std::vector<uint8_t>& font) {
  // x, y (16 bits, low byte first), colour choice, change: light grey in the space's cell, a
  // near-grey in the cell of 'A', the gutter's grey over a gutter and over the space's cell.
  const std::vector<uint8_t> paints = {5, 0, 5, 0, 0x07, 0, 110, 0, 110, 0, 0x97, 1,
                                       1, 0, 1, 0, 0x08, 0, 10,  0, 10,  0, 0x08, 0};
  // Keeps the painted seeds small; `font` must hold at least 2048 bytes.
  const std::vector<uint8_t> short_font(font.begin(), font.begin() + 2048);
  struct Seed {
    const char* name;
    uint8_t options;
    bool painted;
    const std::vector<uint8_t>& font;
  };
  // The options as the sheet fuzzer reads them: bit 0 snaps, bits 1 to 3 all set (0x0E) draw at
  // scale 2, and 0x30 asks for a picture of the wrong size. That last one takes its offsets from
  // the count and the first paint byte, here 4 pixels wider and 5 higher than a sheet.
  const Seed seeds[] = {
      {"plain", 0x00, false, font},        {"painted", 0x00, true, short_font},
      {"snapped", 0x01, true, short_font}, {"scaled", 0x0E, true, short_font},
      {"misfit", 0x30, true, short_font},
  };
  for (const Seed& seed : seeds) {
    // The 4 is the number of six-byte records in `paints` and must change with it: the fuzzer
    // takes whatever follows that many records as font bytes.
    std::vector<uint8_t> bytes = {seed.options, static_cast<uint8_t>(seed.painted ? 4 : 0)};
    if (seed.painted) bytes.insert(bytes.end(), paints.begin(), paints.end());
    bytes.insert(bytes.end(), seed.font.begin(), seed.font.end());
    write(folder / seed.name, bytes);
  }
}

// Picture coder inputs: options (low bits set: code a whole picture, 0x0F: dithered), then the
// planes' runs or the picture's colours (a count, three bytes each) and runs (length, colour's
// number).
void write_picture_seeds(const fs::path& folder) {
  const std::vector<uint8_t> picture = {5,    0x00, 0x00, 0x00, 0xAA, 0xAA, 0xAA, 0x80, 0x40,
                                        0x20, 0xFF, 0xC0, 0x80, 0x12, 0x34, 0x56, 0x10, 0,
                                        0x03, 1,    0x40, 2,    0x07, 3,    0x20, 4,    0x01};
  // The fuzzer codes a picture when the two lowest bits are set, and dithers when 0x0C is set as
  // well.
  for (const auto& [name, options] : {std::pair{"colours", 0x03}, {"dithered", 0x0F}}) {
    std::vector<uint8_t> bytes = {static_cast<uint8_t>(options)};
    bytes.insert(bytes.end(), picture.begin(), picture.end());
    write(folder / name, bytes);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: make_seeds CORPUS_FOLDER [FONT_FILE...]\n");
    return 2;
  }
  using namespace retrace;
  const fs::path root = argv[1];
  // Gathers every built-in file during the loop, so the show seeds can only be written after it.
  fuzz::ShowInput show;
  for (const BuiltinFile& file : builtin_show_files()) {
    show.files.emplace_back(file.name, file.bytes);
    if (file.name == "bild.pcm") {
      write(root / "picture_decode" / file.name, file.bytes);
      write(root / "picture_encode" / file.name, file.bytes);
      write_picture_seeds(root / "picture_encode");
      write(root / "picture_paths" / file.name, file.bytes);
      const kit::DecodedPicture decoded = kit::decode_picture(file.bytes);
      std::string error;
      // write() makes its own folders, but this PNG does not go through it. The layouts written
      // later need the folder too, as fopen() creates none.
      fs::create_directories(root / "image");
      files::write_png((root / "image" / "picture.png").string(),
                       kit::image_from_planes(decoded.planes), error);
    } else if (file.name == "font32.fnt") {
      write_sheet_seeds(root / "font_sheet", file.bytes);
      const kit::BigFont font = kit::big_font_from_bytes(file.bytes);
      std::string error;
      fs::create_directories(root / "image");
      files::write_png((root / "image" / "sheet.png").string(), kit::draw_font_sheet(font), error);
      files::write_png((root / "image" / "sheet-2.png").string(), kit::draw_font_sheet(font, 2),
                       error);
    } else if (file.name == "sp.smp") {
      // A sample file's start: the sample fuzzer runs on small inputs.
      write(root / "sample" / file.name,
            std::vector<uint8_t>(file.bytes.begin(), file.bytes.begin() + 2048));
    } else {
      // Any name not matched above lands here, so a new built-in file that is not text needs its
      // own branch.
      write(root / "text" / file.name, file.bytes);
    }
  }
  // Four seeds from one show, with only the adapter and the answer key replaced: builtin-0 is VGA
  // with 'n', builtin-1 VGA with 'y', and 2 and 3 the same for EGA.
  int n = 0;
  for (bool ega : {false, true}) {
    for (uint8_t answer : {uint8_t{'n'}, uint8_t{'y'}}) {
      show.ega = ega;
      show.keys = {answer};
      write(root / "show" / ("builtin-" + std::to_string(n++)), fuzz::serialise_show_input(show));
    }
  }
  const std::string markup = "HI {pause} {blank}{code 7}{{ {hold} {reveal} {end}";
  write(root / "text" / "markup.txt", std::vector<uint8_t>(markup.begin(), markup.end()));

  // Only pairs that PNG allows: palettes stop at 8 bits, and RGB and the alpha types take 8 or 16.
  const struct {
    const char* name;
    int colour_type, bit_depth;
    bool interlaced;
  } layouts[] = {
      {"grey-1.png", PNG_COLOR_TYPE_GRAY, 1, false},
      {"grey-16-interlaced.png", PNG_COLOR_TYPE_GRAY, 16, true},
      {"grey-alpha-8.png", PNG_COLOR_TYPE_GRAY_ALPHA, 8, false},
      {"palette-4-interlaced.png", PNG_COLOR_TYPE_PALETTE, 4, true},
      {"palette-8.png", PNG_COLOR_TYPE_PALETTE, 8, false},
      {"rgb-16.png", PNG_COLOR_TYPE_RGB, 16, false},
      {"rgba-8-interlaced.png", PNG_COLOR_TYPE_RGB_ALPHA, 8, true},
  };
  for (const auto& layout : layouts)
    write_png_layout(root / "image" / layout.name, layout.colour_type, layout.bit_depth,
                     layout.interlaced);

  const struct {
    const char* name;
    int format, rate, channels, frames;
  } sounds[] = {
      {"pcm-u8.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 8000, 1, 800},
      {"pcm-16-stereo.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 441},
      {"float.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 22050, 1, 400},
      {"adpcm.wav", SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM, 11025, 1, 1000},
      {"pcm-24.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_24, 48000, 1, 300},
      {"ulaw.au", SF_FORMAT_AU | SF_FORMAT_ULAW, 8000, 1, 800},
      {"pcm-16.caf", SF_FORMAT_CAF | SF_FORMAT_PCM_16, 16000, 1, 500},
      {"pcm-16.w64", SF_FORMAT_W64 | SF_FORMAT_PCM_16, 16572, 1, 500},
      {"pcm-16.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, 1, 2000},
      {"vorbis.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 22050, 1, 2000},
  };
  // sf_open() does not create folders.
  fs::create_directories(root / "sample");
  for (const auto& sound : sounds)
    write_sound(root / "sample" / sound.name, sound.format, sound.rate, sound.channels,
                sound.frames);

  // Gives the font fuzzer a seed even when no font is named on the command line.
  write(root / "font" / "tiny.ttf", test_support::tiny_truetype_font());
  for (int i = 2; i < argc; ++i) {
    std::error_code ec;
    // Fonts are stored under their bare file names, so of two with the same name the later one
    // stays. The error code keeps a failed copy from throwing, and the remaining fonts are still
    // copied.
    fs::copy_file(argv[i], root / "font" / fs::path(argv[i]).filename(),
                  fs::copy_options::overwrite_existing, ec);
    if (ec) std::fprintf(stderr, "make_seeds: no seed %s: %s\n", argv[i], ec.message().c_str());
  }
  return 0;
}
