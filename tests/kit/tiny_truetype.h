#pragma once
// A minimal TrueType font built in memory, for tests that need a font lacking most characters:
// 'A' is a filled square, 'B' a filled triangle, and nothing else is mapped.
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

// One contour of on-curve points, font units, clockwise (TrueType's outer direction).
inline std::vector<uint8_t> simple_glyph(const std::vector<std::pair<int, int>>& points) {
  ByteWriter glyph;
  int x_min = points[0].first, x_max = x_min, y_min = points[0].second, y_max = y_min;
  for (const auto& [x, y] : points) {
    x_min = std::min(x_min, x), x_max = std::max(x_max, x);
    y_min = std::min(y_min, y), y_max = std::max(y_max, y);
  }
  glyph.u16(1);  // contours
  glyph.u16(x_min), glyph.u16(y_min), glyph.u16(x_max), glyph.u16(y_max);
  glyph.u16(static_cast<int>(points.size()) - 1);  // last point of the contour
  glyph.u16(0);                                    // no instructions
  for (size_t i = 0; i < points.size(); ++i) glyph.bytes.push_back(0x01);  // on curve, 16-bit
  int previous = 0;
  for (const auto& point : points) glyph.u16(point.first - previous), previous = point.first;
  previous = 0;
  for (const auto& point : points) glyph.u16(point.second - previous), previous = point.second;
  if (glyph.bytes.size() % 2) glyph.bytes.push_back(0);
  return glyph.bytes;
}

inline std::vector<uint8_t> tiny_truetype_font() {
  const int units_per_em = 1000;
  const std::vector<std::vector<uint8_t>> glyphs = {
      {},                                                          // .notdef, empty
      simple_glyph({{100, 0}, {100, 700}, {600, 700}, {600, 0}}),  // 'A'
      simple_glyph({{100, 0}, {350, 700}, {600, 0}}),              // 'B'
  };
  const int glyph_count = static_cast<int>(glyphs.size());
  std::map<std::string, std::vector<uint8_t>> tables;

  ByteWriter head;
  head.u32(0x00010000), head.u32(0x00010000), head.u32(0), head.u32(0x5F0F3CF5);
  head.u16(0), head.u16(units_per_em);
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
  maxp.u32(0x00010000), maxp.u16(glyph_count), maxp.u16(4), maxp.u16(1), maxp.u16(0);
  maxp.u16(0), maxp.u16(2);
  for (int i = 0; i < 8; ++i) maxp.u16(0);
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

  ByteWriter cmap;  // Windows Unicode, format 4: 'A'..'B' to glyphs 1..2, then the end segment
  cmap.u16(0), cmap.u16(1), cmap.u16(3), cmap.u16(1), cmap.u32(12);
  cmap.u16(4), cmap.u16(16 + 2 * 8), cmap.u16(0);
  cmap.u16(4), cmap.u16(4), cmap.u16(1), cmap.u16(0);  // 2 segments
  cmap.u16('B'), cmap.u16(0xFFFF), cmap.u16(0);        // end codes, pad
  cmap.u16('A'), cmap.u16(0xFFFF);                     // start codes
  cmap.u16((1 - 'A') & 0xFFFF), cmap.u16(1);           // deltas
  cmap.u16(0), cmap.u16(0);                            // range offsets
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
