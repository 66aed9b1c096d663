#pragma once
// A minimal TrueType font built in memory, for tests that need a font lacking most characters:
// by default 'A' is a filled square, 'B' a filled triangle, and nothing else is mapped. A test
// can design its own glyphs, em size and glyph programs (hinting instructions).
#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace retrace::test_support {

class ByteWriter {
 public:
  void u16(int value) {
    bytes.push_back(static_cast<uint8_t>(value >> 8));
    bytes.push_back(static_cast<uint8_t>(value));
  }
  void u32(uint32_t value) {
    u16(static_cast<int>(value >> 16));
    u16(static_cast<int>(value & 0xFFFF));
  }
  void pad_to_4() {
    while (bytes.size() % 4) bytes.push_back(0);
  }
  std::vector<uint8_t> bytes;
};

using GlyphPoints = std::vector<std::pair<int, int>>;

// One contour of on-curve points, font units, clockwise (TrueType's outer direction), and the
// glyph's own hinting program. Neighbouring points may lie at most 32767 units apart.
inline std::vector<uint8_t> simple_glyph(const GlyphPoints& points,
                                         const std::vector<uint8_t>& instructions = {}) {
  ByteWriter glyph;
  int x_min = points[0].first, x_max = x_min, y_min = points[0].second, y_max = y_min;
  for (const auto& [x, y] : points) {
    x_min = std::min(x_min, x), x_max = std::max(x_max, x);
    y_min = std::min(y_min, y), y_max = std::max(y_max, y);
  }
  glyph.u16(1);  // contours
  glyph.u16(x_min), glyph.u16(y_min), glyph.u16(x_max), glyph.u16(y_max);
  glyph.u16(static_cast<int>(points.size()) - 1);  // last point of the contour
  glyph.u16(static_cast<int>(instructions.size()));
  glyph.bytes.insert(glyph.bytes.end(), instructions.begin(), instructions.end());
  for (size_t i = 0; i < points.size(); ++i) glyph.bytes.push_back(0x01);  // on curve, 16-bit
  int previous = 0;
  for (const auto& point : points) glyph.u16(point.first - previous), previous = point.first;
  previous = 0;
  for (const auto& point : points) glyph.u16(point.second - previous), previous = point.second;
  if (glyph.bytes.size() % 2) glyph.bytes.push_back(0);
  return glyph.bytes;
}

struct TinyGlyph {
  char code;
  GlyphPoints points;
  std::vector<uint8_t> instructions;
};

struct TinyFontDesign {
  int units_per_em = 1000;
  std::vector<TinyGlyph> glyphs = {
      {'A', {{100, 0}, {100, 700}, {600, 700}, {600, 0}}, {}},  // a square
      {'B', {{100, 0}, {350, 700}, {600, 0}}, {}},              // a triangle
  };
  std::string family;  // the 'name' table's family name, in Mac Roman; none when empty
};

// The design's glyphs, each mapped from its code; the codes must rise.
inline std::vector<uint8_t> tiny_truetype_font(const TinyFontDesign& design = {}) {
  std::vector<std::vector<uint8_t>> glyphs = {{}};  // .notdef, empty
  size_t longest_program = 0, most_points = 0;
  for (const TinyGlyph& glyph : design.glyphs) {
    glyphs.push_back(simple_glyph(glyph.points, glyph.instructions));
    longest_program = std::max(longest_program, glyph.instructions.size());
    most_points = std::max(most_points, glyph.points.size());
  }
  const int glyph_count = static_cast<int>(glyphs.size());
  std::map<std::string, std::vector<uint8_t>> tables;

  ByteWriter head;
  head.u32(0x00010000), head.u32(0x00010000), head.u32(0), head.u32(0x5F0F3CF5);
  head.u16(0), head.u16(design.units_per_em);
  for (int i = 0; i < 4; ++i) head.u32(0);  // created, modified
  head.u16(0), head.u16(0), head.u16(700), head.u16(700);
  head.u16(0), head.u16(8), head.u16(2), head.u16(0), head.u16(0);  // short loca offsets
  tables["head"] = head.bytes;

  ByteWriter hhea;
  hhea.u32(0x00010000), hhea.u16(800), hhea.u16(-200 & 0xFFFF), hhea.u16(0), hhea.u16(700);
  hhea.u16(0), hhea.u16(0), hhea.u16(600), hhea.u16(1), hhea.u16(0), hhea.u16(0);
  for (int i = 0; i < 4; ++i) hhea.u16(0);
  hhea.u16(0), hhea.u16(glyph_count);
  tables["hhea"] = hhea.bytes;

  ByteWriter maxp;
  maxp.u32(0x00010000), maxp.u16(glyph_count), maxp.u16(static_cast<int>(most_points));
  maxp.u16(1), maxp.u16(0), maxp.u16(0), maxp.u16(2);
  maxp.u16(0), maxp.u16(0), maxp.u16(0), maxp.u16(0);  // twilight points, storage, definitions
  maxp.u16(longest_program ? 32 : 0), maxp.u16(static_cast<int>(longest_program));  // stack
  maxp.u16(0), maxp.u16(0);
  tables["maxp"] = maxp.bytes;

  ByteWriter hmtx, loca, glyf;
  for (const auto& glyph : glyphs) {
    hmtx.u16(700), hmtx.u16(100);
    loca.u16(static_cast<int>(glyf.bytes.size() / 2));
    glyf.bytes.insert(glyf.bytes.end(), glyph.begin(), glyph.end());
  }
  loca.u16(static_cast<int>(glyf.bytes.size() / 2));
  tables["hmtx"] = hmtx.bytes;
  tables["loca"] = loca.bytes;
  tables["glyf"] = glyf.bytes;
  if (!design.family.empty()) {
    ByteWriter name;  // one record: Macintosh, Roman, English, family
    name.u16(0), name.u16(1), name.u16(6 + 12);
    name.u16(1), name.u16(0), name.u16(0), name.u16(1);
    name.u16(static_cast<int>(design.family.size())), name.u16(0);
    name.bytes.insert(name.bytes.end(), design.family.begin(), design.family.end());
    tables["name"] = name.bytes;
  }

  // Windows Unicode, format 4: a segment per glyph, then the end segment.
  const int segments = glyph_count;
  ByteWriter cmap;
  cmap.u16(0), cmap.u16(1), cmap.u16(3), cmap.u16(1), cmap.u32(12);
  cmap.u16(4), cmap.u16(16 + 8 * segments), cmap.u16(0);
  int search_range = 2, entry_selector = 0;
  while (search_range * 2 <= 2 * segments) search_range *= 2, ++entry_selector;
  cmap.u16(2 * segments), cmap.u16(search_range), cmap.u16(entry_selector);
  cmap.u16(2 * segments - search_range);
  for (const TinyGlyph& glyph : design.glyphs) cmap.u16(glyph.code);  // end codes
  cmap.u16(0xFFFF), cmap.u16(0);                                      // and the pad
  for (const TinyGlyph& glyph : design.glyphs) cmap.u16(glyph.code);  // start codes
  cmap.u16(0xFFFF);
  for (int glyph = 1; glyph < glyph_count; ++glyph) {  // deltas
    cmap.u16((glyph - design.glyphs[glyph - 1].code) & 0xFFFF);
  }
  cmap.u16(1);
  for (int segment = 0; segment < segments; ++segment) cmap.u16(0);  // range offsets
  tables["cmap"] = cmap.bytes;

  ByteWriter font;
  const int table_count = static_cast<int>(tables.size());
  font.u32(0x00010000), font.u16(table_count), font.u16(64), font.u16(2);  // for 7 tables
  font.u16(table_count * 16 - 64);
  uint32_t offset = 12 + 16 * table_count;
  for (const auto& [tag, data] : tables) {  // std::map keeps the tags sorted, as they must be
    for (char c : tag) font.bytes.push_back(static_cast<uint8_t>(c));
    font.u32(0), font.u32(offset), font.u32(static_cast<uint32_t>(data.size()));
    offset += static_cast<uint32_t>((data.size() + 3) / 4 * 4);
  }
  for (const auto& [tag, data] : tables) {
    font.bytes.insert(font.bytes.end(), data.begin(), data.end());
    font.pad_to_4();
  }
  return font.bytes;
}

}  // namespace retrace::test_support
