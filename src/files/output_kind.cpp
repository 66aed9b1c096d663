/*
 * Tells a file's kind from its name, gives kinds their wording and extensions, and judges whether
 * an output's name suits what will be written to it. One constant table serves both directions,
 * from extension to kind and from kind to text. The check turns the name into a kind, holds it
 * against the kinds the output may have, and builds a message when none fits. It works on strings
 * alone, so the disk is not touched and no state is kept between calls.
 */
#include "files/output_kind.h"

#include <algorithm>

#include "program/formats.h"

namespace retrace::files {
namespace {

struct KindEntry {
  FileKind kind;
  std::string_view description;
  std::array<std::string_view, 2> extensions;  // the usual one first; "" for none
};

// The first row must stay `unknown`, since entry_of falls back to it. Extensions are written in
// lower case with their dot, the form extension_of returns. The two texts have none because `.cod`
// cannot tell them apart.
constexpr KindEntry kind_table[] = {
    {FileKind::unknown, "a file of no known kind", {}},
    {FileKind::png, "a PNG image", {".png"}},
    {FileKind::wav, "a WAV sound", {".wav"}},
    {FileKind::html, "a web page", {".html", ".htm"}},
    {FileKind::gpl, "a palette file", {".gpl"}},
    {FileKind::text, "plain text", {".txt"}},
    {FileKind::jsonl, "JSON Lines text", {".jsonl"}},
    {FileKind::mkv, "a Matroska video", {".mkv"}},
    {FileKind::mp4, "an MP4 video", {".mp4"}},
    {FileKind::raw, "raw bytes", {".bin", ".raw"}},
    {FileKind::font, "a big font file", {".fnt"}},
    {FileKind::show_text, "a show text", {".cod"}},
    {FileKind::scroll_text, "a scroll text", {}},
    {FileKind::wave_text, "a wave text", {}},
    {FileKind::picture, "a picture file", {".pcm"}},
    {FileKind::sample, "a sample file", {".smp"}},
    {FileKind::jpeg, "a JPEG image", {".jpg", ".jpeg"}},
    {FileKind::gif, "a GIF image", {".gif"}},
    {FileKind::webp, "a WebP image", {".webp"}},
    {FileKind::bmp, "a BMP image", {".bmp"}},
    {FileKind::mp3, "an MP3 sound", {".mp3"}},
    {FileKind::ogg, "an Ogg sound", {".ogg", ".oga"}},
    {FileKind::flac, "a FLAC sound", {".flac"}},
    {FileKind::aiff, "an AIFF sound", {".aiff", ".aif"}},
    {FileKind::outline_font, "a TrueType/OpenType font", {".ttf", ".otf"}},
    {FileKind::zip, "a ZIP archive", {".zip"}},
    {FileKind::avi, "an AVI video", {".avi"}},
    {FileKind::mov, "a QuickTime video", {".mov"}},
    {FileKind::webm, "a WebM video", {".webm"}},
};

// The show files' kinds, in the order of ShowFileId.
constexpr FileKind show_file_kinds[] = {FileKind::font, FileKind::scroll_text, FileKind::wave_text,
                                        FileKind::picture, FileKind::sample};

const KindEntry& entry_of(FileKind kind) {
  for (const KindEntry& entry : kind_table)
    if (entry.kind == kind) return entry;
  return kind_table[0];
}

// The result is a view into `path`, so the caller's string must outlive it.
std::string_view name_of(std::string_view path) {
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Changes ASCII letters alone, byte for byte: the length stays the same, which suggested_name
// relies on when it cuts an extension off the original name.
std::string lower_case(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  return lower;
}

// ".png" of "Shot.PNG"; "" for a name without one (a leading dot only hides a file).
std::string extension_of(std::string_view name) {
  // The last dot counts: "a.tar.gz" gives ".gz", and ".png" alone gives "".
  const size_t dot = name.rfind('.');
  return dot == std::string_view::npos || dot == 0 ? std::string() : lower_case(name.substr(dot));
}

bool is_show_kind(FileKind kind) {
  return std::find(std::begin(show_file_kinds), std::end(show_file_kinds), kind) !=
         std::end(show_file_kinds);
}

// Kinds whose files are known by what they hold, not by their names: any name that claims no
// other kind will do.
bool takes_any_name(FileKind kind) {
  return is_show_kind(kind) || kind == FileKind::text || kind == FileKind::jsonl ||
         kind == FileKind::raw;
}

std::string_view usual_extension(FileKind kind) {
  // Both texts borrow the `show_text` row, as their own rows would give an empty extension.
  if (kind == FileKind::scroll_text || kind == FileKind::wave_text) kind = FileKind::show_text;
  return entry_of(kind).extensions[0];
}

// A name for an output of `written` close to the one given: the show's own name where one of
// the show's names was given, else the given name with the kind's extension.
std::string suggested_name(const std::string& path, FileKind written) {
  const std::string_view name = name_of(path);
  const std::string folder = path.substr(0, path.size() - name.size());
  const bool show_name = std::find(show_file_names.begin(), show_file_names.end(),
                                   lower_case(name)) != show_file_names.end();
  // A show name given to the wrong show output is answered with the right one, found by index:
  // show_file_kinds and show_file_names must keep the same order.
  if (show_name && is_show_kind(written)) {
    for (size_t i = 0; i < show_file_names.size(); ++i)
      if (show_file_kinds[i] == written) return folder + show_file_names[i];
  }
  // For a font, "out/Shot.PNG" splits into "out/", "Shot" and ".png", and becomes "out/Shot.fnt".
  const std::string extension = extension_of(name);
  const std::string_view stem =
      extension.empty() ? name : name.substr(0, name.size() - extension.size());
  return folder + std::string(stem) + std::string(usual_extension(written));
}

// Whether an output written as `written` may be named as `named` says.
bool name_fits(FileKind named, FileKind written) {
  if (named == written) return true;
  // A name such as "notes" or "notes.xyz" claims nothing, which will do for plain text but not for
  // a PNG image.
  if (named == FileKind::unknown) return takes_any_name(written);
  // A .cod name is either text; a trace and a port log are both plain text.
  if (named == FileKind::show_text)
    return written == FileKind::scroll_text || written == FileKind::wave_text;
  const auto is_text = [](FileKind kind) {
    return kind == FileKind::text || kind == FileKind::jsonl;
  };
  return is_text(named) && is_text(written);
}

std::string joined(const std::vector<FileKind>& kinds, std::string_view (*part)(FileKind)) {
  std::string text;
  for (size_t i = 0; i < kinds.size(); ++i)
    text.append(i == 0 ? "" : " or ").append(part(kinds[i]));
  return text;
}

}  // namespace

FileKind kind_from_name(std::string_view path) {
  const std::string name = lower_case(name_of(path));
  // Full names go before extensions: this loop is the one place that can answer `scroll_text` or
  // `wave_text`.
  for (size_t i = 0; i < show_file_names.size(); ++i)
    if (name == show_file_names[i]) return show_file_kinds[i];
  const std::string extension = extension_of(name);
  if (extension.empty()) return FileKind::unknown;
  for (const KindEntry& entry : kind_table) {
    for (const std::string_view known : entry.extensions)
      if (!known.empty() && known == extension) return entry.kind;
  }
  return FileKind::unknown;
}

std::string_view describe_kind(FileKind kind) {
  return entry_of(kind).description;
}

std::optional<std::string> output_name_problem(const std::string& label, const std::string& path,
                                               const std::vector<FileKind>& written) {
  const FileKind named = kind_from_name(path);
  // One fitting kind is enough, and an output with no kinds listed is not judged.
  if (written.empty() || std::any_of(written.begin(), written.end(),
                                     [named](FileKind kind) { return name_fits(named, kind); })) {
    return std::nullopt;
  }
  const FileKind first = written.front();
  std::string problem = label + ": this output is " + joined(written, describe_kind);
  if (named != FileKind::unknown) problem += ", not " + std::string(describe_kind(named));
  // Where many names would do, one is proposed: JSON Lines text sent to "song.wav" gets "name it
  // song.jsonl". Otherwise the endings are listed, as in ".mkv or .mp4". The first kind decides
  // which advice is given.
  if (takes_any_name(first)) return problem + "; name it " + suggested_name(path, first);
  return problem + "; the name must end in " + joined(written, usual_extension);
}

}  // namespace retrace::files
