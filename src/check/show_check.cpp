#include "check/show_check.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "check/big_font.h"
#include "check/picture_stream.h"
#include "check/picture_strip.h"
#include "check/sample_length.h"
#include "check/text_files.h"
#include "check/text_markup.h"
#include "files/foreign_file.h"
#include "files/output_file.h"
#include "platform/dos/data_source.h"
#include "program/text_encoding.h"

namespace retrace::kit {

namespace {

using Severity = ShowFinding::Severity;

constexpr size_t text_warnings_listed = 8;

std::string bytes_text(uint64_t count) {
  return std::to_string(count) + (count == 1 ? " byte" : " bytes");
}

class Findings {
 public:
  explicit Findings(std::vector<ShowFinding>& list) : list_(list) {}
  void error(ShowFileId file, std::string message, std::optional<size_t> offset = std::nullopt) {
    list_.push_back({file, Severity::error, offset, std::move(message)});
  }
  void warning(ShowFileId file, std::string message, std::optional<size_t> offset = std::nullopt) {
    list_.push_back({file, Severity::warning, offset, std::move(message)});
  }

 private:
  std::vector<ShowFinding>& list_;
};

void report_missing(ShowFileId id, Findings& findings) {
  if (id == ShowFileId::sample) {
    findings.warning(id, "missing: the show plays in silence");
    return;
  }
  findings.error(id, "missing: the player ends at once without it");
}

// Codes the scroller shows with a glyph of their own, the space aside.
std::vector<int> scroll_text_letters(const ShowFile& scroll_text) {
  if (!scroll_text.bytes) return {};
  const DecodedTextFile decoded = decode_text_file(TextKind::scroll, *scroll_text.bytes);
  std::vector<int> letters;
  for (uint8_t code : decoded.codes) {
    if (code > big_font_first_code && code < big_font_first_code + big_font_glyph_count)
      letters.push_back(code);
  }
  std::sort(letters.begin(), letters.end());
  letters.erase(std::unique(letters.begin(), letters.end()), letters.end());
  return letters;
}

void check_font(const ShowFile& file, const ShowFile& scroll_text, Findings& findings) {
  constexpr ShowFileId id = ShowFileId::font;
  const auto size = static_cast<uint64_t>(big_font_size);
  if (file.size < size) {
    findings.error(id, "is " + bytes_text(file.size) + ", short of " + std::to_string(size) +
                           ": the glyph rows it lacks show blank; build it again with "
                           "`retrace-kit font build` or `font from-sheet`");
  } else if (file.size > size) {
    findings.warning(id, "is " + bytes_text(file.size) + "; the player reads only the first " +
                             std::to_string(size) + ", so the last " +
                             bytes_text(file.size - size) + " are never used");
  }
  const BigFont font = big_font_from_bytes(*file.bytes);
  std::string blank;
  size_t blank_count = 0;
  for (int code : scroll_text_letters(scroll_text)) {
    if (!glyph_is_blank(font, code - big_font_first_code)) continue;
    if (blank_count++ < 8) blank += (blank.empty() ? "" : ", ") + describe_big_font_code(code);
  }
  if (blank_count) {
    findings.warning(id, "the scroll text uses " + std::to_string(blank_count) + " letter" +
                             (blank_count == 1 ? "" : "s") + " whose glyph is blank (" + blank +
                             (blank_count > 8 ? ", ..." : "") +
                             "): draw them, or leave them out of the text");
  }
}

void add_text_findings(ShowFileId id, TextKind kind, const std::vector<TextFinding>& text_findings,
                       Findings& findings) {
  for (const TextFinding& finding : text_findings) {
    std::optional<size_t> offset;
    if (finding.character) offset = text_file_offset(kind, *finding.character);
    if (finding.severity == TextFinding::Severity::refusal) {
      findings.error(id, finding.message, offset);
    } else {
      findings.warning(id, finding.message, offset);
    }
  }
}

// Decodes a text as the player does and checks it by the rules its encoder applies.
std::vector<uint8_t> check_text(ShowFileId id, TextKind kind, const ShowFile& file,
                                Findings& findings) {
  const DecodedTextFile decoded = decode_text_file(kind, *file.bytes);
  if (decoded.codes.empty()) {
    add_text_findings(id, kind, decoded.findings, findings);
    return {};
  }
  // An end that only the zeros behind a short file give is no end the author wrote: what comes
  // before it is whatever those zeros decode to.
  const size_t end_offset = text_file_offset(kind, decoded.codes.size() - 1);
  if (end_offset >= file.size) {
    std::vector<TextFinding> promoted = decoded.findings;
    for (TextFinding& finding : promoted) finding.severity = TextFinding::Severity::refusal;
    add_text_findings(id, kind, promoted, findings);
    return {};
  }
  add_text_findings(id, kind, decoded.findings, findings);
  std::vector<TextFinding> layout = check_text_layout(kind, decoded.codes);
  // A damaged file can have a hundred codes without a glyph; the first few tell the story.
  size_t warnings = 0;
  std::erase_if(layout, [&warnings](const TextFinding& finding) {
    return finding.severity == TextFinding::Severity::warning && ++warnings > text_warnings_listed;
  });
  add_text_findings(id, kind, layout, findings);
  if (warnings > text_warnings_listed) {
    findings.warning(id, std::to_string(warnings - text_warnings_listed) +
                             " more warnings like these; `retrace-kit text decode` shows the "
                             "whole text");
  }
  return decoded.codes;
}

void check_wave_text(const ShowFile& file, Findings& findings) {
  constexpr ShowFileId id = ShowFileId::wave_text;
  const std::vector<uint8_t> codes = check_text(id, TextKind::wave, file, findings);
  if (codes.empty()) return;
  if (const auto finding = missing_reveal_finding(codes)) findings.warning(id, finding->message);
}

void check_picture(const ShowFile& file, Findings& findings) {
  constexpr ShowFileId id = ShowFileId::picture;
  const DecodedPicture decoded = decode_picture(*file.bytes);
  const uint64_t read = std::min<uint64_t>(file.size, picture_read_length);
  if (!decoded.complete) {
    findings.error(id, "the coded stream finishes only " + std::to_string(decoded.planes_done) +
                           " of its " + std::to_string(picture_plane_count) + " planes in the " +
                           std::to_string(picture_read_length) +
                           " bytes the player reads; code the picture again with `retrace-kit "
                           "picture encode`");
    return;
  }
  if (decoded.stream_length > picture_read_length) {
    findings.error(id, "the coded stream runs " +
                           bytes_text(decoded.stream_length - picture_read_length) + " past the " +
                           std::to_string(picture_read_length) +
                           " bytes the player reads, which takes zeros in their place; make the "
                           "picture simpler, so that it codes to " +
                           std::to_string(picture_read_length) + " bytes or fewer");
    return;
  }
  if (decoded.stream_length > read) {
    findings.error(id, "the coded stream runs " + bytes_text(decoded.stream_length - read) +
                           " past the end of the file, where the player reads zeros: the file "
                           "looks cut short; code the picture again");
  } else if (file.size > decoded.stream_length) {
    findings.warning(id, bytes_text(file.size - decoded.stream_length) +
                             " after the coded stream are never used");
  }
  if (const std::string strip = bottom_strip_warning(decoded.planes); !strip.empty()) {
    findings.warning(id, strip);
  }
}

void check_sample(const ShowFile& file, Findings& findings) {
  constexpr ShowFileId id = ShowFileId::sample;
  if (file.size == 0) {
    findings.warning(id, "empty: the show plays in silence");
  } else if (file.size > sample_file_capacity) {
    findings.warning(id, "is " + bytes_text(file.size) +
                             "; the player never plays beyond its first " +
                             std::to_string(sample_file_capacity) + ", so the last " +
                             bytes_text(file.size - sample_file_capacity) +
                             " are dropped: cut the sound to fit (`sample encode --cut`)");
  } else if (file.size < sample_file_capacity) {
    findings.warning(
        id, "is " + bytes_text(file.size) + ", short of " + std::to_string(sample_file_capacity) +
                ": each " + sample_seconds_text(sample_file_capacity, true) +
                " pass of the player falls silent after " + sample_seconds_text(file.size, true) +
                " (`sample encode --loop` fills a pass)");
  }
}

}  // namespace

ShowFile show_file_from_bytes(std::vector<uint8_t> bytes) {
  ShowFile file;
  file.size = bytes.size();
  file.bytes = std::move(bytes);
  return file;
}

size_t show_file_read_limit(ShowFileId id) {
  switch (id) {
    case ShowFileId::font:
      return big_font_size;
    case ShowFileId::scroll_text:
      return scroll_text_size;
    case ShowFileId::wave_text:
      return wave_text_raw_size;
    case ShowFileId::picture:
      return picture_read_length;
    case ShowFileId::sample:
      return sample_file_capacity;
  }
  return 0;
}

bool any_show_error(const std::vector<ShowFinding>& findings) {
  return std::any_of(findings.begin(), findings.end(),
                     [](const ShowFinding& f) { return f.severity == Severity::error; });
}

std::vector<ShowFinding> check_show(const ShowFiles& files) {
  std::vector<ShowFinding> list;
  Findings findings(list);
  for (const ShowFileId id : show_file_ids) {
    const ShowFile& file = files[show_file_index(id)];
    if (!file.bytes) {
      if (!file.unreadable) report_missing(id, findings);
      continue;
    }
    // A file of another kind under this name would only add noise to the checks below.
    if (const auto foreign = files::recognise_foreign_file(id, *file.bytes, file.size)) {
      findings.error(id, *foreign);
      continue;
    }
    switch (id) {
      case ShowFileId::font:
        check_font(file, files[show_file_index(ShowFileId::scroll_text)], findings);
        break;
      case ShowFileId::scroll_text:
        check_text(id, TextKind::scroll, file, findings);
        break;
      case ShowFileId::wave_text:
        check_wave_text(file, findings);
        break;
      case ShowFileId::picture:
        check_picture(file, findings);
        break;
      case ShowFileId::sample:
        check_sample(file, findings);
        break;
    }
  }
  return list;
}

bool read_show_folder(const std::string& folder, ShowFiles& files, std::vector<ShowFinding>& list,
                      std::string& error) {
  namespace fs = std::filesystem;
  files = {};
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) {
    error = folder + " is not a folder";
    return false;
  }
  std::array<std::vector<std::string>, show_file_count> matches;
  // Every kind of entry counts, as for the player: it opens the first regular file of a name,
  // else whatever else answers to it (and refuses that: a folder, a FIFO, a device).
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    std::error_code type_ec;
    const bool regular = entry.is_regular_file(type_ec);
    const std::string name = entry.path().filename().string();
    for (size_t i = 0; i < show_file_count; ++i) {
      if (platform::dos_name_key(name) != platform::dos_name_key(show_file_names[i])) continue;
      const size_t regular_before = static_cast<size_t>(
          std::count_if(matches[i].begin(), matches[i].end(), [&](const std::string& other) {
            return fs::is_regular_file(fs::path(folder) / other, type_ec);
          }));
      if (regular) {
        matches[i].insert(matches[i].begin() + static_cast<std::ptrdiff_t>(regular_before), name);
      } else {
        matches[i].push_back(name);
      }
    }
  }
  if (ec) {
    error = "cannot list " + folder + ": " + ec.message();
    return false;
  }
  Findings findings(list);
  for (size_t i = 0; i < show_file_count; ++i) {
    const auto id = static_cast<ShowFileId>(i);
    if (matches[i].empty()) continue;
    // The first one listed is the one the player opens.
    if (matches[i].size() > 1) {
      findings.warning(id, "several files answer to this name (" + matches[i][0] + ", " +
                               matches[i][1] + (matches[i].size() > 2 ? ", ..." : "") +
                               "), since the player ignores case; keep one of them");
    }
    const fs::path path = fs::path(folder) / matches[i][0];
    std::vector<uint8_t> bytes;
    std::string reason;
    if (!files::read_file_start(path.string(), show_file_read_limit(id), bytes, reason)) {
      // The reader's message names the path; the finding names the file already.
      const size_t colon = reason.find(": ");
      findings.error(id, "cannot be read" +
                             (colon == std::string::npos ? std::string() : reason.substr(colon)));
      files[i].unreadable = true;
      continue;
    }
    const uint64_t size = fs::file_size(path, ec);
    if (ec) {
      findings.error(id, "cannot be read: " + ec.message());
      files[i].unreadable = true;
      continue;
    }
    files[i].bytes = std::move(bytes);
    files[i].size = size;
  }
  return true;
}

std::string describe_show_finding(const ShowFinding& finding) {
  std::string text = show_file_name(finding.file);
  if (finding.offset) text += ": offset " + std::to_string(*finding.offset);
  text += finding.severity == Severity::error ? ": error: " : ": warning: ";
  return text + finding.message;
}

}  // namespace retrace::kit
