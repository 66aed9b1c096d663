/*
 * Tells from its first bytes whether a file is of some other common kind, and words the advice for
 * it. kind_of tries fixed signatures first and the looser plain-text test last; the kind found and
 * the role the file was given under then choose the message and the command. With no kind
 * recognised there is no message, which does not mean that the file is a valid one.
 */
#include "files/foreign_file.h"

#include <algorithm>
#include <cstring>

namespace retrace::files {
namespace {

enum class Kind { png, wav, ogg, flac, truetype, plain_text };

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

std::optional<Kind> kind_of(std::span<const uint8_t> bytes) {
  if (starts_with(bytes, "\x89PNG\r\n\x1a\n", 8)) return Kind::png;
  // RIFX and FORM files are reported as WAV too, whatever they contain, since only the first four
  // bytes are compared.
  if (starts_with(bytes, "RIFF", 4) || starts_with(bytes, "RIFX", 4) ||
      starts_with(bytes, "FORM", 4)) {
    return Kind::wav;
  }
  if (starts_with(bytes, "OggS", 4)) return Kind::ogg;
  if (starts_with(bytes, "fLaC", 4)) return Kind::flac;
  if (starts_with(bytes, "ttcf", 4) || looks_like_font_tables(bytes)) return Kind::truetype;
  if (is_plain_text(bytes)) return Kind::plain_text;
  return std::nullopt;
}

const char* kind_name(Kind kind) {
  switch (kind) {
    case Kind::png:
      return "a PNG image";
    case Kind::wav:
      return "a WAV (RIFF) sound";
    case Kind::ogg:
      return "an Ogg sound";
    case Kind::flac:
      return "a FLAC sound";
    case Kind::truetype:
      return "a TrueType/OpenType font";
    case Kind::plain_text:
      return "plain text";
  }
  return "";
}

const char* what_the_name_holds(ShowFileRole id) {
  switch (id) {
    case ShowFileRole::font:
      return "the big letters' font file";
    case ShowFileRole::scroll_text:
      return "a stored scroll text";
    case ShowFileRole::wave_text:
      return "a stored wave text";
    case ShowFileRole::picture:
      return "a coded picture";
    case ShowFileRole::sample:
      return "a sample file";
  }
  return "";
}

// The kit command that makes a file of `id` from a file of `kind`; empty when none does.
std::string making_command(ShowFileRole id, Kind kind) {
  // Indexed by ShowFileRole, so the order must match its enumerators.
  static constexpr const char* names[] = {"font32.fnt", "text1.cod", "text2.cod", "bild.pcm",
                                          "sp.smp"};
  const std::string name = names[static_cast<size_t>(id)];
  switch (kind) {
    case Kind::png:
      // Only the font role changes the advice for a PNG; under the other names it gets the command
      // for bild.pcm.
      if (id == ShowFileRole::font) {
        return "a font sheet becomes font32.fnt with `retrace-kit font from-sheet SHEET.png "
               "font32.fnt`";
      }
      return "make bild.pcm from an image with `retrace-kit picture encode IMAGE.png bild.pcm` "
             "(--fit for another size)";
    case Kind::wav:
    case Kind::ogg:
    case Kind::flac:
      return "make sp.smp from a sound with `retrace-kit sample encode SOUND sp.smp` (--loop "
             "for music)";
    case Kind::truetype:
      return "make font32.fnt from a font with `retrace-kit font build FONT.ttf font32.fnt`";
    case Kind::plain_text:
      // A text role gets the full command for its own file, with --wave and text2.cod for
      // wave_text; other roles get both options.
      if (id == ShowFileRole::scroll_text || id == ShowFileRole::wave_text) {
        return "make " + name + " from it with `retrace-kit text encode " +
               (id == ShowFileRole::scroll_text ? "--scroll" : "--wave") + " TEXT.txt " + name +
               "`";
      }
      return "texts become text1.cod and text2.cod with `retrace-kit text encode --scroll` or "
             "`--wave`";
  }
  return "";
}

}  // namespace

// A PNG given as the sample is said to look like a PNG image, not a sample file, followed by the
// command for bild.pcm.
std::optional<std::string> recognise_foreign_file(ShowFileRole id, std::span<const uint8_t> start) {
  const auto kind = kind_of(start);
  if (!kind) return std::nullopt;
  return "looks like " + std::string(kind_name(*kind)) + ", not " + what_the_name_holds(id) + ": " +
         making_command(id, *kind);
}

}  // namespace retrace::files
