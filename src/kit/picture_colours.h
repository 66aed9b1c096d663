#pragma once
// The picture's eight colours, and how an image's colours are matched to them as the eye sees
// colours: the nearest colour by distance in OKLab (with hue and chroma weighed above lightness),
// a 4x4 ordered dither for shades between them, each pixel's error for every colour, and a
// warning when the match lost what made the source readable.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/video/picture.h"

namespace retrace::kit {

inline constexpr int picture_colour_count = 8;

// The colours of values 0..7 (plane 0 adds 1, plane 1 adds 2, plane 2 adds 4), as 0x00RRGGBB.
inline constexpr std::array<uint32_t, picture_colour_count> picture_palette = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA};

// Their names, for messages and help.
inline constexpr std::array<const char*, picture_colour_count> picture_colour_names = {
    "black", "blue", "green", "cyan", "red", "magenta", "brown", "light grey"};

// A pixel's channels, 0..255, from its 0x00RRGGBB.
inline int red_of(uint32_t rgb) {
  return static_cast<int>((rgb >> 16) & 0xFF);
}
inline int green_of(uint32_t rgb) {
  return static_cast<int>((rgb >> 8) & 0xFF);
}
inline int blue_of(uint32_t rgb) {
  return static_cast<int>(rgb & 0xFF);
}

// One colour value (0..7) per pixel, row by row.
using ColourIndices = std::vector<uint8_t>;

// Each pixel of `image` as its nearest colour, or with `dither` as the ordered dither's pick.
ColourIndices picture_colours_of(const platform::Picture& image, bool dither);

// The palette colour nearest to `rgb` as the eye sees it (by distance in a perceptual colour
// space; see picture_colours.cpp).
uint8_t nearest_picture_colour(uint32_t rgb);

// Each pixel's colour error for each of the eight colours, as the colour match measures it (the
// distance itself, not its square, so that a mean over the pixels reads as a typical error).
using PictureColourErrors = std::vector<std::array<float, picture_colour_count>>;
PictureColourErrors picture_colour_errors(const platform::Picture& image);

// The mean of those errors over a choice of colours: how far the coded picture is from the image.
double mean_colour_error(const PictureColourErrors& errors, const ColourIndices& chosen);

// How far apart two colours look, as the colour match weighs them (the square of the distance).
double colour_difference(uint32_t rgb, uint32_t other);

// What the mapping to eight colours kept of the source.
struct ColourMapping {
  std::vector<uint8_t> colours_used;     // colour values, ascending
  bool source_has_more_colours = false;  // the source holds more than two distinct colours
  double source_contrast = 0;            // standard deviation of the perceived lightness
  double coded_contrast = 0;
};

// A warning, with its fix, when the mapped picture kept one or two colours of a richer source or
// lost most of its contrast; none when it looks like its source.
std::optional<std::string> colour_mapping_warning(const ColourMapping& mapping, bool dithered);

// What the mapping of `source` to `indices` kept.
ColourMapping colour_mapping_of(const platform::Picture& source, const ColourIndices& indices);

}  // namespace retrace::kit
