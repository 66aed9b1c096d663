#include "host/record/ffv1_encoder.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "host/record/enlargement.h"

namespace retrace::host {
namespace {

// --- The format's constants.

constexpr int version = 3;
constexpr int micro_version = 4;  // version 3's first stable variant
constexpr int coder_golomb_rice = 0;
constexpr int colorspace_rct = 1;
constexpr int bits_per_raw_sample = 8;
// The transform's Cb and Cr take one bit more than the 8 of a component, and all three planes are
// coded with that many.
constexpr int sample_bits = bits_per_raw_sample + 1;
constexpr int chroma_offset = 1 << bits_per_raw_sample;
constexpr int picture_structure_progressive = 3;
constexpr int ec_slice_crc = 1;
constexpr int intra_keyframes_only = 1;
constexpr int context_size = 32;  // range coder states of one scalar field
// Golomb-Rice prefixes of this many zeros are an escape to the sample's raw bits.
constexpr int golomb_limit = 12;
// A slice's size is written in 24 bits.
constexpr size_t max_slice_bytes = (size_t{1} << 24) - 1;
// At most this many pixels a slice: even random noise (some 9 bytes a pixel at worst) stays within
// the 24 bits of a slice's size.
constexpr int64_t max_slice_pixels = int64_t{1} << 20;
constexpr int max_slice_grid = 16;

// The range coder's state transitions after a 1 (RFC 9043's default table); after a 0 they are
// the mirror image.
constexpr std::array<uint8_t, 256> one_state = {
    0,   0,   0,   0,   0,   0,   0,   0,   20,  21,  22,  23,  24,  25,  26,  27,  28,  29,  30,
    31,  32,  33,  34,  35,  36,  37,  37,  38,  39,  40,  41,  42,  43,  44,  45,  46,  47,  48,
    49,  50,  51,  52,  53,  54,  55,  56,  56,  57,  58,  59,  60,  61,  62,  63,  64,  65,  66,
    67,  68,  69,  70,  71,  72,  73,  74,  75,  75,  76,  77,  78,  79,  80,  81,  82,  83,  84,
    85,  86,  87,  88,  89,  90,  91,  92,  93,  94,  94,  95,  96,  97,  98,  99,  100, 101, 102,
    103, 104, 105, 106, 107, 108, 109, 110, 111, 112, 113, 114, 114, 115, 116, 117, 118, 119, 120,
    121, 122, 123, 124, 125, 126, 127, 128, 129, 130, 131, 132, 133, 133, 134, 135, 136, 137, 138,
    139, 140, 141, 142, 143, 144, 145, 146, 147, 148, 149, 150, 151, 152, 152, 153, 154, 155, 156,
    157, 158, 159, 160, 161, 162, 163, 164, 165, 166, 167, 168, 169, 170, 171, 171, 172, 173, 174,
    175, 176, 177, 178, 179, 180, 181, 182, 183, 184, 185, 186, 187, 188, 189, 190, 190, 191, 192,
    194, 194, 195, 196, 197, 198, 199, 200, 201, 202, 202, 204, 205, 206, 207, 208, 209, 209, 210,
    211, 212, 213, 215, 215, 216, 217, 218, 219, 220, 220, 222, 223, 224, 225, 226, 227, 227, 229,
    229, 230, 231, 232, 234, 234, 235, 236, 237, 238, 239, 240, 241, 242, 243, 244, 245, 246, 247,
    248, 248, 0,   0,   0,   0,   0,   0,   0};

constexpr std::array<uint8_t, 256> make_zero_state() {
  std::array<uint8_t, 256> zero{};
  for (int i = 1; i < 256; ++i) zero[i] = static_cast<uint8_t>(256 - one_state[256 - i]);
  return zero;
}
constexpr std::array<uint8_t, 256> zero_state = make_zero_state();

// Run lengths: a run-mode 1 bit stands for 2^log2_run[run_index] samples of no difference.
constexpr std::array<uint8_t, 41> log2_run = {
    0, 0, 0, 0, 1, 1,  1,  1,  2,  2,  2,  2,  3,  3,  3,  3,  4,  4,  5,  5, 6,
    6, 7, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24};

// The quantisation of the three differences that make a sample's context (left less top-left,
// top-left less top, top less top-right): the lengths of the runs of equal steps over the
// differences 0...127, the rest mirrored. Small differences are told apart, large ones not.
// The last two of the format's five inputs (the samples two to the left and two above) are not
// used: one step each.
const std::vector<int> quant_runs[5] = {
    {1, 1, 1, 2, 4, 12, 107}, {1, 1, 1, 2, 4, 12, 107}, {1, 2, 6, 119}, {128}, {128}};

struct QuantTables {
  std::array<std::array<int16_t, 256>, 3> table{};
  int context_count = 0;
};

QuantTables make_quant_tables() {
  QuantTables q;
  int scale = 1;
  for (int j = 0; j < 5; ++j) {
    std::array<int16_t, 256> t{};
    int k = 0, v = 0;
    for (const int run : quant_runs[j]) {
      for (int n = 0; n < run; ++n) t[k++] = static_cast<int16_t>(scale * v);
      ++v;
    }
    for (k = 1; k < 128; ++k) t[256 - k] = static_cast<int16_t>(-t[k]);
    t[128] = static_cast<int16_t>(-t[127]);
    if (j < 3) q.table[j] = t;
    scale *= 2 * v - 1;
  }
  q.context_count = (scale + 1) / 2;
  return q;
}

const QuantTables& quant_tables() {
  static const QuantTables tables = make_quant_tables();
  return tables;
}

// CRC-32 with the IEEE polynomial, most significant bit first, starting from 0: the check the
// format keeps over its configuration record and over each slice.
const std::array<uint32_t, 256>& crc_table() {
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i << 24;
      for (int b = 0; b < 8; ++b) c = (c & 0x80000000u) ? (c << 1) ^ 0x04C11DB7u : c << 1;
      t[i] = c;
    }
    return t;
  }();
  return table;
}

uint32_t crc32(const uint8_t* bytes, size_t count) {
  const auto& table = crc_table();
  uint32_t crc = 0;
  for (size_t i = 0; i < count; ++i) crc = (crc << 8) ^ table[(crc >> 24) ^ bytes[i]];
  return crc;
}

// --- The output: a byte vector that grows as it is written, `used` bytes of it so far.

struct ByteOut {
  std::vector<uint8_t>& bytes;
  size_t& used;

  uint8_t* room(size_t count) {
    if (used + count > bytes.size()) bytes.resize(std::max(bytes.size() * 2, used + count + 4096));
    return bytes.data() + used;
  }
  void put(uint8_t byte) {
    *room(1) = byte;
    ++used;
  }
  void put_repeated(uint8_t byte, int count) {
    if (count <= 0) return;  // an empty output has no bytes to point at yet
    std::memset(room(static_cast<size_t>(count)), byte, static_cast<size_t>(count));
    used += static_cast<size_t>(count);
  }
  void put_be(uint32_t value, int count) {
    for (int i = count - 1; i >= 0; --i) put(static_cast<uint8_t>(value >> (8 * i)));
  }
};

// The range coder of the headers. The interval [low, low + range) is kept in a 16-bit window
// (low's bit 16 a carry into the bytes before); each time the range falls below 256 the window's
// top byte leaves. A byte that may still take a carry waits, with the 0xFF bytes after it.
class RangeEncoder {
 public:
  explicit RangeEncoder(ByteOut& out) : out_(out) {}

  void put_bit(uint8_t& state, bool bit) {
    const uint32_t part = range_ * state >> 8;
    if (!bit) {
      range_ -= part;
      state = zero_state[state];
    } else {
      low_ += range_ - part;
      range_ = part;
      state = one_state[state];
    }
    while (range_ < 0x100) shift();
  }

  // A scalar: whether it is 0, its exponent in unary, its mantissa and its sign.
  void put_symbol(uint8_t* state, int value, bool is_signed) {
    put_bit(state[0], value == 0);
    if (value == 0) return;
    const int a = value < 0 ? -value : value;
    int e = 0;
    while ((a >> (e + 1)) != 0) ++e;
    for (int i = 0; i < e; ++i) put_bit(state[1 + std::min(i, 9)], true);
    put_bit(state[1 + std::min(e, 9)], false);
    for (int i = e - 1; i >= 0; --i) put_bit(state[22 + std::min(i, 9)], (a >> i) & 1);
    if (is_signed) put_bit(state[11 + std::min(e, 10)], value < 0);
  }

  // Ends the coder with the window's value at low + 255, inside the interval whatever follows.
  // `whole`: both of the window's bytes, for the configuration record; otherwise only the top
  // one, as a slice's header ends: the decoder has then read one byte ahead, into the slice's
  // Golomb-Rice bits, which its last decision did not depend on.
  void finish(bool whole) {
    low_ += 0xFF;
    emit(low_ >> 8);
    if (whole) emit(low_ & 0xFF);
    flush_waiting();
  }

 private:
  void shift() {
    emit(low_ >> 8);
    low_ = (low_ & 0xFF) << 8;
    range_ <<= 8;
  }

  void emit(uint32_t byte) {
    if (byte < 0xFF) {
      flush_waiting();
      waiting_ = static_cast<int>(byte);
    } else if (byte == 0xFF) {
      ++waiting_ff_;
    } else {
      // A carry: the waiting byte goes up by one and the 0xFF bytes after it roll over to 0.
      out_.put(static_cast<uint8_t>(waiting_ + 1));
      out_.put_repeated(0x00, waiting_ff_);
      waiting_ff_ = 0;
      waiting_ = static_cast<int>(byte & 0xFF);
    }
  }

  void flush_waiting() {
    if (waiting_ >= 0) out_.put(static_cast<uint8_t>(waiting_));
    out_.put_repeated(0xFF, waiting_ff_);
    waiting_ = -1;
    waiting_ff_ = 0;
  }

  ByteOut& out_;
  uint32_t low_ = 0;
  uint32_t range_ = 0xFF00;
  int waiting_ = -1;  // none yet
  int waiting_ff_ = 0;
};

// The Golomb-Rice bits, most significant first.
class BitWriter {
 public:
  explicit BitWriter(ByteOut& out) : out_(out) {}

  // `count` (at most 32) low bits of `value`.
  void put(int count, uint32_t value) {
    bits_ = (bits_ << count) | value;
    filled_ += count;
    if (filled_ >= 32) {
      filled_ -= 32;
      const auto word = static_cast<uint32_t>(bits_ >> filled_);
      uint8_t* at = out_.room(4);
      at[0] = static_cast<uint8_t>(word >> 24);
      at[1] = static_cast<uint8_t>(word >> 16);
      at[2] = static_cast<uint8_t>(word >> 8);
      at[3] = static_cast<uint8_t>(word);
      out_.used += 4;
    }
  }

  // The last bits, padded with 0 to a whole byte.
  void finish() {
    while (filled_ >= 8) {
      filled_ -= 8;
      out_.put(static_cast<uint8_t>(bits_ >> filled_));
    }
    if (filled_ > 0) out_.put(static_cast<uint8_t>(bits_ << (8 - filled_)));
    filled_ = 0;
  }

 private:
  ByteOut& out_;
  uint64_t bits_ = 0;
  int filled_ = 0;
};

// A difference reduced to the coded sample's bits, as a signed number.
inline int fold(int diff) {
  constexpr int half = 1 << (sample_bits - 1);
  return ((diff + half) & ((1 << sample_bits) - 1)) - half;
}

inline int median(int a, int b, int c) {
  if (a > b) std::swap(a, b);
  return std::max(a, std::min(b, c));
}

// The first sample from `x` on whose prediction may not be the sample itself (`c` the line, `t`
// the line above). The prediction is the sample where it equals the sample above and so does its
// left neighbour, or the left neighbour equals the sample (copied down); or where it equals its
// left neighbour and the sample above equals the one above that (copied across). Flat areas and
// the rows and columns the enlargement repeats are such runs: they go on whatever the context.
int predicted_run_end(const int* c, const int* t, int x, int w) {
  while (x < w) {
    if (c[x] == t[x] && (c[x - 1] == t[x - 1] || c[x - 1] == c[x])) {
      // Copied down: every following sample equal to the one above it continues.
      ++x;
      while (x + 8 <= w) {
        int differs = 0;
        for (int i = 0; i < 8; ++i) differs |= c[x + i] ^ t[x + i];
        if (differs) break;
        x += 8;
      }
      while (x < w && c[x] == t[x]) ++x;
    } else if (c[x] == c[x - 1] && t[x] == t[x - 1]) {
      ++x;
      while (x < w && c[x] == c[x - 1] && t[x] == t[x - 1]) ++x;
    } else {
      break;
    }
  }
  return x;
}

// --- The steps of a slice.

// The slice's header, range coded: the frame's keyframe flag before the first slice's, the
// slice's place in the grid, its tables and the picture's aspect.
void write_slice_header(ByteOut& out, int column, int row, int sar_num, int sar_den) {
  RangeEncoder coder(out);
  if (column == 0 && row == 0) {
    uint8_t keyframe_state = 128;
    coder.put_bit(keyframe_state, true);
  }
  uint8_t state[context_size];
  std::memset(state, 128, sizeof state);
  coder.put_symbol(state, column, false);
  coder.put_symbol(state, row, false);
  coder.put_symbol(state, 0, false);  // one cell across
  coder.put_symbol(state, 0, false);  // and down
  coder.put_symbol(state, 0, false);  // Y's quantisation table set
  coder.put_symbol(state, 0, false);  // Cb's and Cr's
  coder.put_symbol(state, picture_structure_progressive, false);
  coder.put_symbol(state, sar_num, false);
  coder.put_symbol(state, sar_den, false);
  // The range coder's end before Golomb-Rice bits: a bit of state 129.
  uint8_t end_state = 129;
  coder.put_bit(end_state, false);
  coder.finish(false);
}

// The slice's footer, after its bytes from `start` on: its size, its error status and the
// parity that makes its CRC 0. False when the size does not fit its field.
bool write_slice_footer(ByteOut& out, size_t start) {
  const size_t size = out.used - start;
  if (size > max_slice_bytes) return false;
  out.put_be(static_cast<uint32_t>(size), 3);
  out.put(0);
  out.put_be(crc32(out.bytes.data() + start, out.used - start), 4);
  return true;
}

// One row of RGB pixels into Y, Cb and Cr by the reversible colour transform.
void colour_transform(const uint32_t* rgb, int w, const std::array<int*, 3>& planes) {
  for (int x = 0; x < w; ++x) {
    const uint32_t pixel = rgb[x];
    const int b = static_cast<int>(pixel & 0xFF);
    const int g = static_cast<int>((pixel >> 8) & 0xFF);
    const int r = static_cast<int>((pixel >> 16) & 0xFF);
    const int cb = b - g;
    const int cr = r - g;
    planes[0][x] = g + ((cb + cr) >> 2);
    planes[1][x] = cb + chroma_offset;
    planes[2][x] = cr + chroma_offset;
  }
}

// A run's whole steps as 1 bits, the run index climbing with each; what is left of the run stays
// in `run_count`.
inline void put_run_steps(BitWriter& bits, int& run_count, int& run_index) {
  while (run_count >= (1 << log2_run[run_index])) {
    run_count -= 1 << log2_run[run_index];
    ++run_index;
    bits.put(1, 1);
  }
}

// A difference, with its context's bias taken off, Rice coded with a parameter from the
// context's mean error; then the context learns from it.
inline void code_difference(BitWriter& bits, Ffv1Encoder::CodeState& s, int diff) {
  const int v = fold(diff - s.bias);
  int k = 0;
  for (int i = s.count; i < s.error_sum; i += i) ++k;
  const int code = v ^ ((2 * s.drift + s.count) >> 31);
  const auto u = static_cast<uint32_t>((code << 1) ^ (code >> 31));
  const uint32_t prefix = u >> k;
  if (prefix < golomb_limit) {
    bits.put(static_cast<int>(prefix) + 1 + k, (1u << k) | (u & ((1u << k) - 1)));
  } else {
    bits.put(golomb_limit + sample_bits, u - (golomb_limit - 1));
  }
  s.drift += v;
  s.error_sum += v < 0 ? -v : v;
  if (s.count == 128) {
    s.count >>= 1;
    s.drift >>= 1;
    s.error_sum >>= 1;
  }
  ++s.count;
  if (s.drift <= -s.count) {
    if (s.bias > -128) --s.bias;
    s.drift += s.count;
    if (s.drift <= -s.count) s.drift = -s.count + 1;
  } else if (s.drift > 0) {
    if (s.bias < 127) ++s.bias;
    s.drift -= s.count;
    if (s.drift > 0) s.drift = 0;
  }
}

// One line of one plane (`c`, with `t` the line above), each sample predicted from its
// neighbours and its difference coded in its context; where the context is flat the coder
// counts a run of samples that equal their prediction instead.
void code_line(BitWriter& bits, int* t, int* c, int w, Ffv1Encoder::CodeState* states,
               int& run_index) {
  const auto& q = quant_tables();
  // The borders: left of the line the sample above its first; right of the line above, its last
  // sample again.
  c[-1] = t[0];
  t[w] = t[w - 1];
  bool run_mode = false;
  int run_count = 0;
  for (int x = 0; x < w; ++x) {
    if (run_mode) {
      const int from = x;
      x = predicted_run_end(c, t, x, w);
      run_count += x - from;
      if (x == w) break;
    }
    const int left = c[x - 1];
    const int top_left = t[x - 1];
    const int top = t[x];
    int context = q.table[0][(left - top_left) & 0xFF] + q.table[1][(top_left - top) & 0xFF] +
                  q.table[2][(top - t[x + 1]) & 0xFF];
    int diff = c[x] - median(left, top, left + top - top_left);
    if (context < 0) {
      context = -context;
      diff = -diff;
    }
    diff = fold(diff);
    if (context == 0) run_mode = true;
    if (run_mode) {
      if (diff == 0) {
        ++run_count;
        continue;
      }
      // The run ends here: its whole steps, then a 0 and the rest.
      put_run_steps(bits, run_count, run_index);
      bits.put(1 + log2_run[run_index], static_cast<uint32_t>(run_count));
      if (run_index) --run_index;
      run_count = 0;
      run_mode = false;
      if (diff > 0) --diff;  // a run ends with a difference, never with 0
    }
    code_difference(bits, states[context], diff);
  }
  if (run_mode) {
    // A run to the line's end: its whole steps, and a last 1 for the rest.
    put_run_steps(bits, run_count, run_index);
    if (run_count) bits.put(1, 1);
  }
}

}  // namespace

Ffv1Encoder::Ffv1Encoder(int width, int height, int sar_num, int sar_den) {
  if (width < 1 || height < 1 || width > max_side || height > max_side) return;
  width_ = width;
  height_ = height;
  if (sar_num > 0 && sar_den > 0) {
    sar_num_ = sar_num;
    sar_den_ = sar_den;
  }
  // A 4x4 grid as a rule (a slice a cell); more cells when a slice would grow too large, and
  // fewer when the picture has fewer pixels than cells across or down.
  int grid = 4;
  while (grid < max_slice_grid &&
         (static_cast<int64_t>(width) / grid + 1) * (height / grid + 1) > max_slice_pixels)
    ++grid;
  columns_ = std::min(grid, width);
  rows_ = std::min(grid, height);
  const auto& q = quant_tables();
  for (auto& states : states_) states.resize(static_cast<size_t>(q.context_count));
}

std::vector<uint8_t> Ffv1Encoder::configuration_record() const {
  std::vector<uint8_t> record;
  size_t used = 0;
  ByteOut out{record, used};
  RangeEncoder coder(out);
  uint8_t state[context_size];
  std::memset(state, 128, sizeof state);
  coder.put_symbol(state, version, false);
  coder.put_symbol(state, micro_version, false);
  coder.put_symbol(state, coder_golomb_rice, false);
  coder.put_symbol(state, colorspace_rct, false);
  coder.put_symbol(state, bits_per_raw_sample, false);
  coder.put_bit(state[0], true);      // chroma planes: Cb and Cr
  coder.put_symbol(state, 0, false);  // no chroma subsampling across
  coder.put_symbol(state, 0, false);  // nor down
  coder.put_bit(state[0], false);     // no alpha plane
  coder.put_symbol(state, columns_ - 1, false);
  coder.put_symbol(state, rows_ - 1, false);
  coder.put_symbol(state, 1, false);  // one set of quantisation tables, for every plane
  for (const auto& runs : quant_runs) {
    // Each of the set's tables with its own states.
    uint8_t table_state[context_size];
    std::memset(table_state, 128, sizeof table_state);
    for (const int run : runs) coder.put_symbol(table_state, run - 1, false);
  }
  coder.put_bit(state[0], false);  // the contexts start from the default states
  coder.put_symbol(state, ec_slice_crc, false);
  coder.put_symbol(state, intra_keyframes_only, false);
  coder.finish(true);
  out.put_be(crc32(record.data(), used), 4);
  record.resize(used);
  return record;
}

void Ffv1Encoder::source_row(const Ffv1Source& source, int y, int x0, int count) {
  const int source_y = enlarged_source(y, source.height, height_);
  const uint32_t* row = source.pixels + static_cast<size_t>(source_y) * source.width;
  uint32_t* out = rgb_.data();
  if (source.width == width_) {
    std::memcpy(out, row + x0, static_cast<size_t>(count) * 4);
    return;
  }
  for (int i = 0; i < count; ++i) out[i] = row[column_source_[x0 + i]];
}

bool Ffv1Encoder::encode(const Ffv1Source& source, std::vector<uint8_t>& packet) {
  packet.clear();
  if (!valid() || !source.pixels || source.width < 1 || source.height < 1) return false;
  fit_source_columns(column_source_, source.width, width_);
  size_t used = 0;
  for (int row = 0; row < rows_; ++row)
    for (int column = 0; column < columns_; ++column)
      if (!encode_slice(source, column, row, packet, used)) {
        packet.clear();
        return false;
      }
  packet.resize(used);
  return true;
}

bool Ffv1Encoder::encode_slice(const Ffv1Source& source, int column, int row,
                               std::vector<uint8_t>& packet, size_t& used) {
  const size_t start = used;
  ByteOut out{packet, used};
  const int x0 = static_cast<int>(static_cast<int64_t>(column) * width_ / columns_);
  const int x1 = static_cast<int>(static_cast<int64_t>(column + 1) * width_ / columns_);
  const int y0 = static_cast<int>(static_cast<int64_t>(row) * height_ / rows_);
  const int y1 = static_cast<int>(static_cast<int64_t>(row + 1) * height_ / rows_);
  const int w = x1 - x0;

  write_slice_header(out, column, row, sar_num_, sar_den_);

  // The samples, Golomb-Rice coded, line by line and within a line Y, Cb, Cr.
  for (auto& states : states_) std::fill(states.begin(), states.end(), CodeState{});
  rgb_.resize(static_cast<size_t>(w));
  std::array<int*, 3> above{}, current{};
  for (int p = 0; p < 3; ++p) {
    for (auto& line : plane_rows_[p]) line.assign(static_cast<size_t>(w) + 2, 0);
    above[p] = plane_rows_[p][0].data() + 1;
    current[p] = plane_rows_[p][1].data() + 1;
  }
  BitWriter bits(out);
  int run_index = 0;
  int previous_source_y = -1;
  for (int y = y0; y < y1; ++y) {
    std::swap(above, current);
    const int source_y = enlarged_source(y, source.height, height_);
    if (source_y == previous_source_y) {
      // The enlargement repeats the row: its samples are those of the row above.
      for (int p = 0; p < 3; ++p)
        std::memcpy(current[p], above[p], static_cast<size_t>(w) * sizeof(int));
    } else {
      source_row(source, y, x0, w);
      colour_transform(rgb_.data(), w, current);
      previous_source_y = source_y;
    }
    for (int p = 0; p < 3; ++p)
      code_line(bits, above[p], current[p], w, states_[p == 0 ? 0 : 1].data(), run_index);
  }
  bits.finish();
  return write_slice_footer(out, start);
}

}  // namespace retrace::host
