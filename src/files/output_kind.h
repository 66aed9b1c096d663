#pragma once
// What kind of file a name claims to be, from the name alone, and whether an output may carry a
// name. One table for both programs, so that `.PNG` is `.png` everywhere and a recording, a
// screenshot and a palette are all told their kind by the same rule.
//
// A name claims a kind by one of the show's five names (whatever their case: the player matches
// them as DOS does) or by its extension (also whatever its case). An output whose format has an
// extension of its own (an image, a sound, a page, a palette, a video) must carry it: a PNG under
// `shot.jpg` or `shot` is a lie the next program believes. An output of the show's own formats,
// or of text or raw bytes, may carry any name that does not claim another kind: authors name
// their show files freely, and a trace called `run.log` is plainly text.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace retrace::files {

enum class FileKind {
  unknown,  // no extension, or one that claims nothing
  // What the player and the kit write.
  png,
  wav,
  html,
  gpl,    // a palette for paint programs
  text,   // plain text: markup, a port log
  jsonl,  // JSON Lines text: the trace
  mkv,
  mp4,
  raw,  // bytes of no file format: video memory dumps
  // The show's five files. `show_text` is a `.cod` name that is neither text1.cod nor text2.cod.
  font,
  show_text,
  scroll_text,
  wave_text,
  picture,
  sample,
  // Kinds that neither program writes, known so that a slip is told as what it is.
  jpeg,
  gif,
  webp,
  bmp,
  mp3,
  ogg,
  flac,
  aiff,
  outline_font,  // TrueType/OpenType
  zip,
  avi,
  mov,
  webm,
};

// The kind `path` claims by its last component's name.
FileKind kind_from_name(std::string_view path);

// "a PNG image", "a scroll text", "JSON Lines text".
std::string_view describe_kind(FileKind kind);

// Why `path` cannot name an output that is written as one of `written` (the name chooses which,
// when there are several); nothing when it can. `label` is how the message names the output
// ("the output p.png", "--trace t.jsonl").
std::optional<std::string> output_name_problem(const std::string& label, const std::string& path,
                                               const std::vector<FileKind>& written);

}  // namespace retrace::files
