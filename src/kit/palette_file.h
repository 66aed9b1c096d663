#pragma once
// The eight colours of the show's picture and big letters, for people and for paint programs: a
// listing for help texts and messages, and palette files (a .gpl palette, or a PNG of swatches to
// pick the colours from).
#include <string>

namespace retrace::kit {

// "  0 black #000000   1 blue #0000AA ..." over two lines, by colour value.
std::string palette_listing();

// Writes the palette as a .gpl palette file or as a PNG of eight 32x32 swatches in a row, by the
// name's ending; refuses any other ending.
bool write_palette_file(const std::string& path, std::string& error);

}  // namespace retrace::kit
