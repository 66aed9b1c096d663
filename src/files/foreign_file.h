#pragma once
// Files of another kind put in under a show file's name: an image, a sound, a font or a plain
// text copied in instead of being converted. Told from the first bytes, with the kit command that
// makes the right file from it.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace retrace::files {

// The five show files, in the order the kit's check lists them.
enum class ShowFileRole { font, scroll_text, wave_text, picture, sample };

// How many bytes of a file's start recognise_foreign_file looks at, at most.
inline constexpr size_t foreign_file_sniff_size = 512;

// "looks like a PNG image, not a picture file: make bild.pcm from it with `...`" when `start`
// (the file's first bytes) is plainly a file of another kind; nothing otherwise.
std::optional<std::string> recognise_foreign_file(ShowFileRole role,
                                                  std::span<const uint8_t> start);

}  // namespace retrace::files
