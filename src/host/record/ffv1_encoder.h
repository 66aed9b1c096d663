#pragma once
// The lossless recording's own FFV1 encoder (version 3, as RFC 9043 describes it), written for
// what the recorder gives it: pictures of 0x00RRGGBB pixels, enlarged by a whole factor, with
// large flat areas and every row and column repeated by the enlargement.
//
// It codes RGB with the reversible colour transform and Golomb-Rice codes with their run mode,
// which are far cheaper than the range coder on such pictures; only the configuration record and
// the slice headers are range coded, as version 3 requires. Every frame is a keyframe of a grid of
// slices, each with its footer and CRC. The enlarged picture never exists as a whole: each slice
// enlarges the rows it codes as it reaches them, so the encoder holds a few rows of each plane
// and the packet, which grows as it is written.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace retrace::host {

// A picture to encode: `width` x `height` pixels of 0x00RRGGBB, row by row, enlarged (or reduced)
// by nearest neighbour to the encoder's size.
struct Ffv1Source {
  const uint32_t* pixels = nullptr;
  int width = 0;
  int height = 0;
};

class Ffv1Encoder {
 public:
  // The largest picture side it takes; the recorder's largest is well below it.
  static constexpr int max_side = 1 << 15;

  // Pictures of `width` x `height`, shown with the pixel aspect sar_num:sar_den (0:0 unknown).
  // A size outside 1...max_side makes an encoder whose encode() always fails.
  Ffv1Encoder(int width, int height, int sar_num, int sar_den);

  bool valid() const { return width_ > 0; }
  int slice_columns() const { return columns_; }
  int slice_rows() const { return rows_; }

  // The stream's configuration record (Matroska's CodecPrivate): version, coder, colour space,
  // slice grid, quantisation tables, and the CRC that makes the whole record's remainder 0.
  std::vector<uint8_t> configuration_record() const;

  // One frame of `source` into `packet` (its old bytes replaced); false, with `packet` empty, for
  // a source without pixels or an encoder of no valid size.
  bool encode(const Ffv1Source& source, std::vector<uint8_t>& packet);

  // The adaptive state of one context of the Golomb-Rice coder.
  struct CodeState {
    int drift = 0;
    int error_sum = 4;
    int bias = 0;
    int count = 1;
  };

 private:
  bool encode_slice(const Ffv1Source& source, int column, int row, std::vector<uint8_t>& packet,
                    size_t& used);
  void source_row(const Ffv1Source& source, int y, int x0, int count);

  int width_ = 0, height_ = 0;
  int sar_num_ = 0, sar_den_ = 0;
  int columns_ = 1, rows_ = 1;
  // Scratch for one slice at a time: the enlarged row, and for each of Y, Cb and Cr the row being
  // coded and the one above it, each with a sample of border on either side.
  std::vector<uint32_t> rgb_;
  std::vector<int> column_source_;
  std::vector<int> plane_rows_[3][2];
  std::vector<CodeState> states_[2];  // Y's contexts, and those Cb and Cr share
};

}  // namespace retrace::host
