#pragma once
// What kind of file a file is, told from its first bytes: an image, a sound, a font, a page, an
// archive, a plain text, or one of the show's own files where its bytes make that plain. Every
// input of the kit and every data file of the player is looked at here, so that a file of the
// wrong kind is named for what it is, with the kit command that makes the right file from it.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "files/output_kind.h"
#include "platform/dos/data_source.h"
#include "program/formats.h"

namespace retrace::files {

// What a command reads: one of the five show files (in ShowFileId's order), or a source the kit
// makes them from.
enum class InputKind {
  font,
  scroll_text,
  wave_text,
  picture,
  sample,
  png_image,     // a picture or a font sheet
  sound,         // what the sound reader takes: WAV, FLAC, Ogg, MP3, AIFF
  markup_text,   // a text with markup, UTF-8
  outline_font,  // TrueType/OpenType
};

// How many bytes of a file's start the detector looks at, at most.
inline constexpr size_t foreign_file_sniff_size = 512;

// The kind of a file whose first bytes are `start` and whose whole size is `size` (unknown for a
// stream); nothing when the bytes do not make it plain. Of the show's own kinds only two can be
// told: `font` by its exact size (23040 bytes) alone, and `show_text` (either text) by decoding,
// under the texts' key, to printable codes up to the end code.
std::optional<FileKind> detect_file_kind(std::span<const uint8_t> start,
                                         std::optional<uint64_t> size);

// A file plainly not of the kind a command reads: `what` is "is a PNG image, not a font file",
// `advice` "to make one from it: retrace-kit font from-sheet sheet.png font32.fnt" (or what to do
// first; empty when nothing converts it).
struct WrongKind {
  std::string what;
  std::string advice;
  std::string text() const { return advice.empty() ? what : what + "; " + advice; }
};

// When a file of this start is plainly not of the `expected` kind. `path` is the name the
// converting command is given (a placeholder stands in where the command would write over it).
// Nothing when the file may be what is expected, or cannot be told.
std::optional<WrongKind> describe_wrong_kind(InputKind expected, const std::string& path,
                                             std::span<const uint8_t> start,
                                             std::optional<uint64_t> size);

// The same for a file on disk, read here: "PATH is ..."; a file that cannot be opened is left to
// its reader, which says why.
std::optional<std::string> wrong_kind_of_file(InputKind expected, const std::string& path);

// The kind a show file must be.
InputKind input_kind_of(ShowFileId file);

// The check's words for a show file under its role's name.
std::optional<std::string> recognise_foreign_file(ShowFileId file, std::span<const uint8_t> start,
                                                  std::optional<uint64_t> size = std::nullopt);

// The show files of `data` that are plainly of another kind, in the check's order; `folder` is
// put before their names in what is said of them.
struct ForeignShowFile {
  std::string path;
  WrongKind wrong;
};
std::vector<ForeignShowFile> find_foreign_show_files(platform::DataSource& data,
                                                     const std::string& folder);

}  // namespace retrace::files
