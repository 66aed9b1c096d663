#include "files/foreign_file.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <vector>

#include "files/output_file.h"
#include "program/text_encoding.h"

namespace retrace::files {
namespace {

// The length is passed because a magic may hold zero bytes; the size is tested first, so a short
// file is not read past its end.
bool starts_with(std::span<const uint8_t> bytes, const char* magic, size_t length, size_t at = 0) {
  return bytes.size() >= at + length && std::memcmp(bytes.data() + at, magic, length) == 0;
}

// Printable ASCII and line ends only, with spaces between words: a show file never looks like
// this (the texts are keyed, a sample this quiet never has the loud value 32, a font or picture
// holds zeros).
bool is_plain_text(std::span<const uint8_t> bytes) {
  constexpr size_t shortest = 16;
  const size_t looked_at = std::min(bytes.size(), foreign_file_sniff_size);
  if (looked_at < shortest) return false;
  size_t spaces = 0, letters = 0;
  for (size_t i = 0; i < looked_at; ++i) {
    const uint8_t c = bytes[i];
    if (c == ' ') ++spaces;
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) ++letters;
    if (c >= 0x80 && i + 1 >= looked_at) continue;  // a UTF-8 character cut at the end
    // From 0xC2 up a byte passes as a UTF-8 lead byte; 0x80 to 0xBF pass only after another high
    // byte, below. Zeros and other control characters end the test.
    const bool allowed =
        (c >= 0x20 && c < 0x7F) || c == '\n' || c == '\r' || c == '\t' || c >= 0xC2;
    if (!allowed) {
      // UTF-8 continuation bytes follow a lead byte.
      if (c >= 0x80 && c < 0xC0 && i > 0 && bytes[i - 1] >= 0x80) continue;
      return false;
    }
  }
  // Only ASCII letters count, and they must make up half of the bytes: HELLO WORLD 1234 passes
  // with 10 of 16, while a table of numbers fails.
  return spaces > 0 && letters * 2 >= looked_at;
}

// A stored show text decodes, byte by byte under the texts' key, to printable characters and the
// few control codes, up to its end code. Byte 0 is skipped: the wave text's is never read. Random
// or constant bytes fail within a few codes; 16 in a row in the texts' alphabet make it plain.
bool is_stored_text(std::span<const uint8_t> bytes) {
  constexpr size_t shortest = 16;
  const size_t looked_at = std::min(bytes.size(), foreign_file_sniff_size);
  size_t codes = 0;
  for (size_t offset = 1; offset < looked_at; ++offset) {
    const uint8_t code =
        decode_text_byte(bytes[offset], text_key_at(static_cast<uint32_t>(offset)));
    if (code == 0) return codes >= shortest;
    if (!(code == 1 || code == 2 || (code >= 0x20 && code < 0x7F))) return false;
    ++codes;
  }
  return codes >= shortest;
}

// A font file's table directory: a version tag, a table count, and table records whose tags are
// four printable characters.
bool looks_like_font_tables(std::span<const uint8_t> bytes) {
  if (!(starts_with(bytes, "\x00\x01\x00\x00", 4) || starts_with(bytes, "OTTO", 4) ||
        starts_with(bytes, "true", 4))) {
    return false;
  }
  // A 12-byte header and one 16-byte record, so the reads below stay inside the span.
  if (bytes.size() < 12 + 16) return false;
  // Big-endian: bytes 0x00 0x0C mean 12 tables. Of the records, only the first one's tag is looked
  // at.
  const unsigned tables = unsigned{bytes[4]} << 8 | bytes[5];
  if (tables == 0 || tables > 64) return false;
  return std::all_of(bytes.begin() + 12, bytes.begin() + 16,
                     [](uint8_t c) { return c >= 0x20 && c < 0x7F; });
}

// The length of the MPEG audio layer III frame whose header starts at `at`; 0 when none does.
size_t mp3_frame_length(std::span<const uint8_t> bytes, size_t at) {
  if (bytes.size() < at + 4 || bytes[at] != 0xFF || (bytes[at + 1] & 0xE0) != 0xE0) return 0;
  const unsigned version = (bytes[at + 1] >> 3) & 3;  // 0: 2.5, 2: 2, 3: 1
  const unsigned layer = (bytes[at + 1] >> 1) & 3;    // 1: layer III
  const unsigned bitrate_index = bytes[at + 2] >> 4;
  const unsigned rate_index = (bytes[at + 2] >> 2) & 3;
  if (version == 1 || layer != 1 || bitrate_index == 0 || bitrate_index == 15 || rate_index == 3)
    return 0;
  static constexpr std::array<unsigned, 15> mpeg1_kbps = {0,   32,  40,  48,  56,  64,  80, 96,
                                                          112, 128, 160, 192, 224, 256, 320};
  static constexpr std::array<unsigned, 15> mpeg2_kbps = {0,  8,  16, 24,  32,  40,  48, 56,
                                                          64, 80, 96, 112, 128, 144, 160};
  static constexpr std::array<unsigned, 3> mpeg1_rates = {44100, 48000, 32000};
  const bool mpeg1 = version == 3;
  const unsigned rate = mpeg1_rates[rate_index] >> (mpeg1 ? 0 : version == 2 ? 1 : 2);
  const unsigned kbps = (mpeg1 ? mpeg1_kbps : mpeg2_kbps)[bitrate_index];
  const unsigned padding = (bytes[at + 2] >> 1) & 1;
  return (mpeg1 ? 144 : 72) * kbps * 1000 / rate + padding;
}

// An MP3 opens with its tag, or with a frame whose length leads to the next frame's header: one
// header alone could be any two bytes of a sample.
bool is_mp3(std::span<const uint8_t> bytes) {
  if (starts_with(bytes, "ID3", 3) && bytes.size() > 3 && bytes[3] < 5) return true;
  const size_t length = mp3_frame_length(bytes, 0);
  return length > 0 && mp3_frame_length(bytes, length) > 0;
}

bool is_html(std::span<const uint8_t> bytes) {
  size_t at = starts_with(bytes, "\xEF\xBB\xBF", 3) ? 3 : 0;
  while (at < bytes.size() &&
         (bytes[at] == ' ' || bytes[at] == '\t' || bytes[at] == '\r' || bytes[at] == '\n')) {
    ++at;
  }
  auto opens_with = [&](std::string_view tag) {
    if (bytes.size() < at + tag.size()) return false;
    for (size_t i = 0; i < tag.size(); ++i) {
      const char c = static_cast<char>(bytes[at + i]);
      if (std::tolower(static_cast<unsigned char>(c)) != tag[i]) return false;
    }
    return true;
  };
  return opens_with("<!doctype html") || opens_with("<html");
}

// The kit command that makes a file the kit reads from a file of each kind the detector tells (a
// kind that makes two has a row for each, the more common first), or else what to do with it
// first. The kinds' names are the shared table's (output_kind.cpp).
struct KindRow {
  FileKind kind;
  std::optional<InputKind> makes;
  const char* command;      // {in} stands for the input
  const char* output;       // what the command writes
  const char* placeholder;  // the input named where the file's own name is the output
  const char* advice;       // for a kind no kit command converts
};

constexpr const char* to_png_first = "save it as a PNG image first";

constexpr KindRow kind_rows[] = {
    {FileKind::png, InputKind::picture, "picture encode {in} bild.pcm", "bild.pcm", "IMAGE.png",
     nullptr},
    {FileKind::png, InputKind::font, "font from-sheet {in} font32.fnt", "font32.fnt", "SHEET.png",
     nullptr},
    {FileKind::jpeg, {}, nullptr, nullptr, nullptr, to_png_first},
    {FileKind::gif, {}, nullptr, nullptr, nullptr, to_png_first},
    {FileKind::webp, {}, nullptr, nullptr, nullptr, to_png_first},
    {FileKind::wav, InputKind::sample, "sample encode {in} sp.smp", "sp.smp", "SOUND.wav", nullptr},
    {FileKind::aiff, InputKind::sample, "sample encode {in} sp.smp", "sp.smp", "SOUND.aiff",
     nullptr},
    {FileKind::ogg, InputKind::sample, "sample encode {in} sp.smp", "sp.smp", "SOUND.ogg", nullptr},
    {FileKind::flac, InputKind::sample, "sample encode {in} sp.smp", "sp.smp", "SOUND.flac",
     nullptr},
    {FileKind::mp3, InputKind::sample, "sample encode {in} sp.smp", "sp.smp", "SOUND.mp3", nullptr},
    {FileKind::outline_font, InputKind::font, "font build {in} font32.fnt", "font32.fnt",
     "FONT.ttf", nullptr},
    {FileKind::html, {}, nullptr, nullptr, nullptr, nullptr},
    {FileKind::zip, {}, nullptr, nullptr, nullptr, "unpack it first"},
    {FileKind::text, InputKind::scroll_text, "text encode {in} text1.cod --scroll", "text1.cod",
     "TEXT.txt", nullptr},
    {FileKind::text, InputKind::wave_text, "text encode {in} text2.cod --wave", "text2.cod",
     "TEXT.txt", nullptr},
    {FileKind::font, InputKind::png_image, "font sheet {in} sheet.png", "sheet.png", "font32.fnt",
     nullptr},
    {FileKind::show_text, InputKind::markup_text, "text decode {in} --scroll -o text.txt",
     "text.txt", "text1.cod", nullptr},
};

std::string expected_name(InputKind kind) {
  switch (kind) {
    case InputKind::font:
      return std::string(describe_kind(FileKind::font));
    case InputKind::scroll_text:
      return std::string(describe_kind(FileKind::scroll_text));
    case InputKind::wave_text:
      return std::string(describe_kind(FileKind::wave_text));
    case InputKind::picture:
      return std::string(describe_kind(FileKind::picture));
    case InputKind::sample:
      return std::string(describe_kind(FileKind::sample));
    case InputKind::png_image:
      return std::string(describe_kind(FileKind::png));
    case InputKind::sound:
      return "a sound (WAV, FLAC, Ogg or MP3)";
    case InputKind::markup_text:
      return std::string(describe_kind(FileKind::text));
    case InputKind::outline_font:
      return std::string(describe_kind(FileKind::outline_font));
  }
  return "";
}

// Whether a file of `kind` may be what `expected` names. The show's raw formats take any bytes, so
// a kind told only by size or statistics never refuses one of them where it could be valid.
bool may_be(InputKind expected, FileKind kind) {
  switch (expected) {
    case InputKind::png_image:
      return kind == FileKind::png;
    case InputKind::sound:
      return kind == FileKind::wav || kind == FileKind::aiff || kind == FileKind::ogg ||
             kind == FileKind::flac || kind == FileKind::mp3;
    case InputKind::markup_text:
      return kind == FileKind::text;
    case InputKind::outline_font:
      return kind == FileKind::outline_font;
    case InputKind::scroll_text:
    case InputKind::wave_text:
      return kind == FileKind::show_text || kind == FileKind::font;
    case InputKind::font:
    case InputKind::picture:
    case InputKind::sample:
      return kind == FileKind::font;
  }
  return true;
}

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// "to make one from it: retrace-kit ...", or what to do first; empty when nothing converts it.
std::string advice_for(FileKind kind, InputKind expected, const std::string& path) {
  const KindRow* chosen = nullptr;
  for (const KindRow& row : kind_rows) {
    if (row.kind != kind) continue;
    if (!row.makes) return row.advice ? row.advice : "";
    if (row.makes == expected) {
      chosen = &row;
      break;
    }
    if (!chosen) chosen = &row;
  }
  if (!chosen) return "";
  const std::string file_name = std::filesystem::path(path).filename().string();
  const std::string input = lower(file_name) == chosen->output ? chosen->placeholder : path;
  std::string command = chosen->command;
  command.replace(command.find("{in}"), 4, input);
  const std::string what = chosen->makes == expected ? "one" : expected_name(*chosen->makes);
  return "to make " + what + " from it: retrace-kit " + command;
}

}  // namespace

std::optional<FileKind> detect_file_kind(std::span<const uint8_t> bytes,
                                         std::optional<uint64_t> size) {
  if (starts_with(bytes, "\x89PNG\r\n\x1a\n", 8)) return FileKind::png;
  if (starts_with(bytes, "\xFF\xD8\xFF", 3)) return FileKind::jpeg;
  if (starts_with(bytes, "GIF87a", 6) || starts_with(bytes, "GIF89a", 6)) return FileKind::gif;
  if (starts_with(bytes, "RIFF", 4) && starts_with(bytes, "WEBP", 4, 8)) return FileKind::webp;
  if (starts_with(bytes, "RIFF", 4) || starts_with(bytes, "RIFX", 4)) return FileKind::wav;
  if (starts_with(bytes, "FORM", 4)) return FileKind::aiff;
  if (starts_with(bytes, "OggS", 4)) return FileKind::ogg;
  if (starts_with(bytes, "fLaC", 4)) return FileKind::flac;
  if (starts_with(bytes, "ttcf", 4) || looks_like_font_tables(bytes)) return FileKind::outline_font;
  if (starts_with(bytes, "PK\x03\x04", 4) || starts_with(bytes, "PK\x05\x06", 4))
    return FileKind::zip;
  if (is_mp3(bytes)) return FileKind::mp3;
  if (is_html(bytes)) return FileKind::html;
  if (is_stored_text(bytes)) return FileKind::show_text;
  if (is_plain_text(bytes)) return FileKind::text;
  if (size == big_font_size) return FileKind::font;
  return std::nullopt;
}

std::optional<WrongKind> describe_wrong_kind(InputKind expected, const std::string& path,
                                             std::span<const uint8_t> start,
                                             std::optional<uint64_t> size) {
  const auto kind = detect_file_kind(start, size);
  if (!kind || may_be(expected, *kind)) return std::nullopt;
  return WrongKind{"is " + std::string(describe_kind(*kind)) + ", not " + expected_name(expected),
                   advice_for(*kind, expected, path)};
}

std::optional<std::string> wrong_kind_of_file(InputKind expected, const std::string& path) {
  std::vector<uint8_t> start;
  std::string error;
  if (!read_file_start(path, foreign_file_sniff_size, start, error)) return std::nullopt;
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  const auto wrong =
      describe_wrong_kind(expected, path, start, ec ? std::nullopt : std::optional<uint64_t>(size));
  if (!wrong) return std::nullopt;
  return path + " " + wrong->text();
}

InputKind input_kind_of(ShowFileId file) {
  switch (file) {
    case ShowFileId::font:
      return InputKind::font;
    case ShowFileId::scroll_text:
      return InputKind::scroll_text;
    case ShowFileId::wave_text:
      return InputKind::wave_text;
    case ShowFileId::picture:
      return InputKind::picture;
    case ShowFileId::sample:
      return InputKind::sample;
  }
  return InputKind::font;
}

std::optional<std::string> recognise_foreign_file(ShowFileId file, std::span<const uint8_t> start,
                                                  std::optional<uint64_t> size) {
  const auto wrong = describe_wrong_kind(input_kind_of(file), show_file_name(file), start, size);
  if (!wrong) return std::nullopt;
  return wrong->text();
}

std::vector<ForeignShowFile> find_foreign_show_files(platform::DataSource& data,
                                                     const std::string& folder) {
  std::vector<ForeignShowFile> found;
  for (const ShowFileId id : show_file_ids) {
    const std::string name = show_file_name(id);
    platform::OpenError open_error = platform::OpenError::none;
    std::string reason;
    const auto file = data.contains(name) ? data.open(name, open_error, reason) : nullptr;
    if (!file) continue;
    std::vector<uint8_t> start(foreign_file_sniff_size);
    size_t got = 0;
    if (!file->read(start, got, reason)) continue;
    start.resize(got);
    const std::string path =
        folder.empty() ? name : (std::filesystem::path(folder) / name).string();
    if (auto wrong = describe_wrong_kind(input_kind_of(id), path, start, std::nullopt))
      found.push_back({path, std::move(*wrong)});
  }
  return found;
}

}  // namespace retrace::files
