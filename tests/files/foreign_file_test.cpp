// The file kind detector: what each kind's first bytes are taken for, and that the show's own
// files, whose raw formats take any bytes, are never taken for another kind.
#include "files/foreign_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/common/builtin_show.h"

namespace retrace::files {
namespace {

// The literal's bytes, zeros inside it included.
template <size_t N>
std::vector<uint8_t> bytes_of(const char (&text)[N], size_t padded_to = 0) {
  std::vector<uint8_t> bytes(std::max(N - 1, padded_to), 0x55);
  std::copy(text, text + N - 1, bytes.begin());
  return bytes;
}

// Two MPEG-1 layer III frames at 128 kbit/s and 44.1 kHz (417 bytes each), with no tag.
std::vector<uint8_t> bare_mp3_frames() {
  std::vector<uint8_t> bytes(417 + 4, 0x11);
  for (size_t at : {size_t{0}, size_t{417}}) {
    bytes[at] = 0xFF, bytes[at + 1] = 0xFB, bytes[at + 2] = 0x90, bytes[at + 3] = 0x64;
  }
  return bytes;
}

std::vector<uint8_t> one_mp3_frame() {
  std::vector<uint8_t> bytes = bare_mp3_frames();
  bytes.resize(417);
  return bytes;
}

TEST(FileContents, TellsEachKindFromItsFirstBytes) {
  struct Case {
    const char* name;
    std::vector<uint8_t> start;
    std::optional<FileKind> kind;
  };
  const Case cases[] = {
      {"PNG", bytes_of("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 64), FileKind::png},
      {"JPEG", bytes_of("\xFF\xD8\xFF\xE0\0\x10JFIF", 64), FileKind::jpeg},
      {"GIF", bytes_of("GIF89a", 64), FileKind::gif},
      {"WebP", bytes_of("RIFF\x24\0\0\0WEBPVP8 ", 64), FileKind::webp},
      {"WAV", bytes_of("RIFF\x24\0\0\0WAVEfmt ", 64), FileKind::wav},
      {"AIFF",
       bytes_of("FORM\0\0\0\x20"
                "AIFF",
                64),
       FileKind::aiff},
      {"Ogg", bytes_of("OggS\0\2", 64), FileKind::ogg},
      {"FLAC", bytes_of("fLaC\0\0\0\x22", 64), FileKind::flac},
      {"MP3 with its tag", bytes_of("ID3\x04\0\0\0\0\0\0", 64), FileKind::mp3},
      {"MP3 without a tag", bare_mp3_frames(), FileKind::mp3},
      {"ZIP", bytes_of("PK\x03\x04\x14\0", 64), FileKind::zip},
      {"HTML after a byte order mark", bytes_of("\xEF\xBB\xBF\n  <!DOCTYPE html><html>"),
       FileKind::html},
      {"HTML without a doctype", bytes_of("<HTML><head><title>x</title>"), FileKind::html},
      {"plain text", bytes_of("A few words typed in a plain editor, and a line end.\n"),
       FileKind::text},
      // One frame header alone is any two loud bytes of a sample.
      {"one MP3 frame header", one_mp3_frame(), std::nullopt},
      {"zeros", std::vector<uint8_t>(512, 0), std::nullopt},
      {"a constant loud byte", std::vector<uint8_t>(512, 0xFF), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(detect_file_kind(c.start, std::nullopt), c.kind);
  }
}

TEST(FileContents, AFontFileIsToldOnlyByItsExactSize) {
  const std::vector<uint8_t> zeros(512, 0);
  EXPECT_EQ(detect_file_kind(zeros, 23040), FileKind::font);
  EXPECT_EQ(detect_file_kind(zeros, 23041), std::nullopt);
  EXPECT_EQ(detect_file_kind(zeros, std::nullopt), std::nullopt);
}

TEST(FileContents, TheBuiltInShowsFilesPassAsWhatTheyAre) {
  const InputKind roles[] = {InputKind::font, InputKind::scroll_text, InputKind::wave_text,
                             InputKind::picture, InputKind::sample};
  const auto show = builtin_show_files();
  ASSERT_EQ(show.size(), std::size(roles));
  for (size_t i = 0; i < show.size(); ++i) {
    SCOPED_TRACE(show[i].name);
    EXPECT_EQ(describe_wrong_kind(roles[i], show[i].name, show[i].bytes, show[i].bytes.size()),
              std::nullopt);
  }
  // Both stored texts are known for what they are, so that a converter can name them.
  EXPECT_EQ(detect_file_kind(show[1].bytes, show[1].bytes.size()), FileKind::show_text);
  EXPECT_EQ(detect_file_kind(show[2].bytes, show[2].bytes.size()), FileKind::show_text);
}

TEST(FileContents, NamesTheKindAndTheConvertingCommand) {
  const auto png = bytes_of("\x89PNG\r\n\x1a\n", 64);
  EXPECT_EQ(describe_wrong_kind(InputKind::font, "sheet.png", png, 64)->text(),
            "is a PNG image, not a big font file; to make one from it: retrace-kit font from-sheet "
            "sheet.png font32.fnt");
  const auto wav = bytes_of("RIFF\x24\0\0\0WAVE", 64);
  EXPECT_EQ(describe_wrong_kind(InputKind::png_image, "a.wav", wav, 64)->text(),
            "is a WAV sound, not a PNG image; to make a sample file from it: retrace-kit sample "
            "encode a.wav sp.smp");
  // The command never writes over the file it reads: a placeholder stands in for it.
  EXPECT_EQ(describe_wrong_kind(InputKind::picture, "show/BILD.PCM", png, 64)->advice,
            "to make one from it: retrace-kit picture encode IMAGE.png bild.pcm");
  EXPECT_EQ(describe_wrong_kind(InputKind::png_image, "p.png", png, 64), std::nullopt);
}

}  // namespace
}  // namespace retrace::files
