/*
 * Tests the coding of a 640x100, eight-colour picture as three bit planes of 8000 bytes. In the
 * stream two different bytes stand for themselves, while two equal bytes take a third as their
 * repeat count. Hand-built streams pin down the decoder first, because the encoding tests then use
 * it to prove that a stream reads back as the image the encoder reports. A plane is over at the
 * first token that reaches byte 7998, and that rule shapes the helpers, the padding and the cases
 * about a plane's last three bytes. Random pictures come from fixed seeds, so they repeat from run
 * to run.
 */
#include "kit/picture_codec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <vector>

#include "kit/picture_fit.h"
#include "support/picture_cases.h"

namespace retrace::kit {
namespace {

using Bytes = std::vector<uint8_t>;

// The two markers must differ: a pair of equal bytes would be read as the start of a run and would
// swallow the byte behind it as a count.
constexpr uint8_t marker_a = 0xA1;
constexpr uint8_t marker_b = 0xB2;

// Runs of `value` making exactly `count` bytes.
Bytes runs(uint8_t value, size_t count) {
  // One count byte reaches 255 at most, so longer runs are split: 600 bytes become counts of 255,
  // 255 and 90. A count of 0 gives an empty stream, not a token with an empty run.
  Bytes stream;
  while (count > 0) {
    const size_t n = std::min<size_t>(count, 255);
    stream.insert(stream.end(), {value, value, static_cast<uint8_t>(n)});
    count -= n;
  }
  return stream;
}

// Joins streams in reading order, so that a test can spell out its tokens and planes from left to
// right. The left side is taken by value and extended, which leaves the caller's vector as it was.
Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A stream that takes a plane to exactly 7998 bytes, then nothing more.
Bytes full_plane(uint8_t value) {
  // 7998 is 31 * 255 + 93, so a full plane takes 32 tokens, 96 stream bytes. The run stops at 7998
  // exactly, and bytes 7998 and 7999 of the plane are not written by it.
  return runs(value, picture_plane_end_test);
}

// The defaults give the one size that encode_picture accepts; the tests for refused sizes and for
// fitting pass their own.
platform::Picture solid_image(uint32_t rgb, int width = picture_width,
                              int height = picture_height) {
  return platform::Picture{width, height,
                           std::vector<uint32_t>(static_cast<size_t>(width) * height, rgb)};
}

// Row-major access for writing. Nothing checks the range, so x and y must lie inside the image; an
// x beyond the width would land in a later row.
uint32_t& pixel(platform::Picture& image, int x, int y) {
  return image.pixels[static_cast<size_t>(y) * image.width + x];
}

// The same lookup for const images, such as the result of fit_picture.
uint32_t pixel(const platform::Picture& image, int x, int y) {
  return image.pixels[static_cast<size_t>(y) * image.width + x];
}

// ---- Decoding, as the player reads the file ----

// The tables the loader's tests run on the emulated adapter (support/picture_cases.h).
using test_support::PictureFileCase;
using test_support::PicturePlaneEndCase;
using test_support::PictureTokenCase;

// Runs once for each entry of the shared token table. Each entry brings a few tokens and the bytes
// they should make at the start of plane 0.
class PictureTokens : public testing::TestWithParam<PictureTokenCase> {};

TEST_P(PictureTokens, MakeTheirBytesAndHandOnAtTheRightPlace) {
  // The filler has to make up for what the case itself produced. With 4 bytes produced, the
  // markers sit at 4 and 5, `after` is 6 and the filler run is 7992 bytes, so plane 0 still ends
  // at 7998 and plane 1 opens with 0x11.
  const PictureTokenCase& c = GetParam();
  // A marker pair behind the tokens shows where the next token writes.
  const size_t after = c.produced.size() + 2;
  const Bytes stream = c.stream + Bytes{marker_a, marker_b} +
                       runs(0x3C, picture_plane_end_test - after) + full_plane(0x11) +
                       full_plane(0x22);
  // If a token made too many or too few bytes, the markers would be found at the wrong index, so
  // the checks below cover the length of the output as well as its values.
  const DecodedPicture decoded = decode_picture(stream);
  ASSERT_TRUE(decoded.complete);
  const PicturePlane& plane = decoded.planes[0];
  for (size_t i = 0; i < c.produced.size(); ++i) EXPECT_EQ(plane[i], c.produced[i]) << "byte " << i;
  EXPECT_EQ(plane[c.produced.size()], marker_a);
  EXPECT_EQ(plane[c.produced.size() + 1], marker_b);
  EXPECT_EQ(plane[after], 0x3C);
  EXPECT_EQ(decoded.planes[1][0], 0x11);
}

// The suffix of each test comes from the case's name. GoogleTest requires these names to be unique
// and made of letters, digits and underscores, which binds new entries in the table too.
INSTANTIATE_TEST_SUITE_P(Decode, PictureTokens,
                         testing::ValuesIn(test_support::picture_token_cases()),
                         [](const testing::TestParamInfo<PictureTokenCase>& info) {
                           return std::string(info.param.name);
                         });

// Each case fills plane 0 up to a chosen place near its end and then sends the token that should
// finish it.
class PicturePlaneEnds : public testing::TestWithParam<PicturePlaneEndCase> {};

TEST_P(PicturePlaneEnds, AtTheFirstTokenThatReaches7998) {
  const PicturePlaneEndCase& c = GetParam();
  const DecodedPicture decoded = decode_picture(test_support::plane_end_stream(c));
  // The plane holds what the tokens made up to its end; an overrun is no part of it.
  Bytes plane0 = Bytes(c.filled, test_support::plane_end_fill) + c.produced;
  // Resizing works in both directions: output past byte 8000 is cut off, and a plane that stopped
  // short is padded with the zeros the decoder leaves in bytes it never wrote.
  plane0.resize(picture_plane_size, 0);
  Bytes plane1 = test_support::next_plane_opening;
  plane1.resize(picture_plane_size, 0);
  EXPECT_EQ(Bytes(decoded.planes[0].begin(), decoded.planes[0].end()), plane0);
  EXPECT_EQ(Bytes(decoded.planes[1].begin(), decoded.planes[1].end()), plane1);
  EXPECT_EQ(decoded.planes_done, 1);  // plane 1 never ends: the buffer's zeros are empty runs
}

INSTANTIATE_TEST_SUITE_P(Plane, PicturePlaneEnds,
                         testing::ValuesIn(test_support::picture_plane_end_cases()),
                         [](const testing::TestParamInfo<PicturePlaneEndCase>& info) {
                           return std::string(info.param.name);
                         });

// Whole files with the expected bytes of all their planes, including files that do not fill every
// plane.
class PictureFiles : public testing::TestWithParam<PictureFileCase> {};

TEST_P(PictureFiles, DecodeAsTheLoaderDoes) {
  const PictureFileCase& c = GetParam();
  const DecodedPicture decoded = decode_picture(c.file);
  for (int p = 0; p < picture_plane_count; ++p) {
    // A case lists only the bytes the file produces. The rest of the plane must be zero, so the
    // expected data is padded to 8000 bytes before the whole plane is compared.
    Bytes want = c.decoded[p];
    want.resize(picture_plane_size, 0);
    EXPECT_EQ(Bytes(decoded.planes[p].begin(), decoded.planes[p].end()), want) << "plane " << p;
  }
  EXPECT_LE(decoded.stream_length, picture_buffer_size);
}

INSTANTIATE_TEST_SUITE_P(File, PictureFiles, testing::ValuesIn(test_support::picture_file_cases()),
                         [](const testing::TestParamInfo<PictureFileCase>& info) {
                           return std::string(info.param.name);
                         });

TEST(PictureDecode, PlaneOfExactly7998BytesLeavesItsLastTwoZero) {
  // The second plane starts with a literal pair, so its filler run is two bytes shorter: 2 + 7996
  // = 7998.
  const Bytes stream = full_plane(0x5A) + Bytes{0xC3, 0xD4} +
                       runs(0x66, picture_plane_end_test - 2) + full_plane(0x77);
  const DecodedPicture decoded = decode_picture(stream);
  ASSERT_TRUE(decoded.complete);
  EXPECT_EQ(decoded.planes[0][7997], 0x5A);
  EXPECT_EQ(decoded.planes[0][7998], 0x00);
  EXPECT_EQ(decoded.planes[0][7999], 0x00);
  // The pair that would have made bytes 7998 and 7999 opens the next plane instead.
  EXPECT_EQ(decoded.plane_stream_bytes[0], full_plane(0x5A).size());
  EXPECT_EQ(decoded.planes[1][0], 0xC3);
  EXPECT_EQ(decoded.planes[1][1], 0xD4);
  EXPECT_EQ(decoded.planes[1][2], 0x66);
  EXPECT_EQ(decoded.stream_length, stream.size());
}

TEST(PictureDecode, LiteralPairAt7997EndsThePlaneWithByte7999Zero) {
  // The runs stop at 7997, one byte before the end test, so one more token is still read for this
  // plane. The pair 11 22 fills 7997 and 7998 and takes the position to 7999, which ends the
  // plane; 33 44 then opens the next one.
  const Bytes stream = runs(0x5A, 7997) + Bytes{0x11, 0x22} + Bytes{0x33, 0x44} +
                       runs(0x66, picture_plane_end_test - 2) + full_plane(0x77);
  const DecodedPicture decoded = decode_picture(stream);
  ASSERT_TRUE(decoded.complete);
  EXPECT_EQ(decoded.planes[0][7997], 0x11);
  EXPECT_EQ(decoded.planes[0][7998], 0x22);
  EXPECT_EQ(decoded.planes[0][7999], 0x00);
  EXPECT_EQ(decoded.planes[1][0], 0x33);
}

TEST(PictureDecode, RunPastThePlaneEndLeavesTheNextPlaneAlone) {
  // The last run starts at 7997 with a count of 255, but only 7997, 7998 and 7999 exist. The other
  // 252 bytes must be dropped, not carried into plane 1, which has to open with 12 34.
  const Bytes stream = runs(0x5A, 7997) + Bytes{0x66, 0x66, 0xFF} + Bytes{0x12, 0x34} +
                       runs(0x00, picture_plane_end_test - 2) + full_plane(0x77);
  const DecodedPicture decoded = decode_picture(stream);
  ASSERT_TRUE(decoded.complete);
  EXPECT_EQ(decoded.planes[0][7996], 0x5A);
  for (size_t i = 7997; i < picture_plane_size; ++i) EXPECT_EQ(decoded.planes[0][i], 0x66);
  EXPECT_EQ(decoded.planes[1][0], 0x12);
  EXPECT_EQ(decoded.planes[1][1], 0x34);
  EXPECT_EQ(decoded.planes[1][2], 0x00);
  EXPECT_EQ(decoded.planes[2][0], 0x77);
}

TEST(PictureDecode, PlanesGoToColourBitsInOrder) {
  // 0x80 sets only the leftmost of the eight pixels in a byte. Pixel 0 therefore gets a bit from
  // planes 0 and 2, and pixel 1 gets none.
  const Bytes stream = full_plane(0x80) + full_plane(0x00) + full_plane(0x80);
  const platform::Picture image = image_from_planes(decode_picture(stream).planes);
  EXPECT_EQ(image.pixels[0], picture_palette[5]);  // planes 0 and 2: 1 + 4
  EXPECT_EQ(image.pixels[1], picture_palette[0]);
}

// Plane 0 in 3999 literal pairs, plane 1 in 96 bytes of runs, then plane 2 padded with empty runs
// so that its last token's count byte is the stream's byte `last_byte`.
Bytes stream_ending_at(size_t last_byte) {
  // `last_byte` must be at least 8189, since plane 0 takes 7998 stream bytes and the other two 96
  // each, and the padding must divide by 3. For 9998 the padding is 9999 - 8190 = 1809 bytes, or
  // 603 empty runs. They make no output, so they lengthen the stream without moving the position
  // in plane 2.
  Bytes stream;
  for (size_t i = 0; i < picture_plane_end_test / 2; ++i) stream.insert(stream.end(), {1, 2});
  stream = stream + full_plane(0x44);
  const Bytes last_plane = full_plane(0x55);
  const size_t padding = last_byte + 1 - stream.size() - last_plane.size();
  for (size_t i = 0; i < padding / 3; ++i) stream.insert(stream.end(), {0x99, 0x99, 0x00});
  return stream + last_plane;
}

TEST(PictureDecode, OnlyTheFirst9999BytesAreRead) {
  // This stream is exactly 9999 bytes long. The three bytes added behind it must not change the
  // result or the reported stream length.
  const Bytes fits = stream_ending_at(picture_read_length - 1);
  ASSERT_EQ(fits.size(), picture_read_length);
  const DecodedPicture whole = decode_picture(fits + Bytes{0x12, 0x34, 0x56});
  EXPECT_TRUE(whole.complete);
  EXPECT_EQ(whole.stream_length, picture_read_length);
  EXPECT_EQ(whole.planes[2][7997], 0x55);

  // Three bytes more: the last count byte is beyond the read and comes back as zero.
  const Bytes too_long = stream_ending_at(picture_read_length + 2);
  const DecodedPicture cut = decode_picture(too_long);
  EXPECT_FALSE(cut.complete);
  EXPECT_EQ(cut.planes_done, 2);
  EXPECT_LT(cut.planes[2][7997], 0x55);
  EXPECT_LE(cut.stream_length, picture_buffer_size);
}

TEST(PictureDecode, StreamOfZerosStopsAtTheBufferEnd) {
  // Zeros read as runs of value 0 and count 0: three stream bytes used, nothing produced, so no
  // plane end is ever reached and only the end of the buffer stops the decoder. In the third file
  // the lone 0x34 pairs with the zero behind it, which puts the later tokens at a different offset
  // from those in the empty file.
  for (const Bytes& file : {Bytes{}, Bytes(20000, 0x00), full_plane(0x12) + Bytes{0x34}}) {
    const DecodedPicture decoded = decode_picture(file);
    EXPECT_FALSE(decoded.complete);
    EXPECT_LE(decoded.stream_length, picture_buffer_size);
    // Tokens are up to three bytes long and need not line up with the buffer's end, so the check
    // allows for a stop just short of it.
    EXPECT_GT(decoded.stream_length, picture_buffer_size - 3);
  }
}

// ---- Encoding ----

struct TailCase {
  uint8_t b7997, b7998, b7999;
  // Whether some sequence of tokens can leave exactly these three bytes at the end of a plane.
  bool codable;
};

// A token can start at 7997 at the latest. A literal pair from there reaches 7998, so only a run
// that also covers 7997 and 7998 can write byte 7999. That is why 5 5 5 works and 7 1 1 does not:
// the run of ones would have to start at 7998, where the plane is already over. With byte 7999
// zero, a pair or a run can make whatever stands at 7997 and 7998.
TEST(PictureEncode, PlaneEndCodableOnlyWhenLastByteZeroOrLastThreeEqual) {
  const TailCase cases[] = {{0, 0, 0, true},  {5, 9, 0, true},          {5, 5, 0, true},
                            {5, 5, 5, true},  {0xFF, 0xFF, 0xFF, true}, {1, 2, 3, false},
                            {3, 3, 4, false}, {0, 0, 1, false},         {7, 1, 1, false}};
  for (const TailCase& c : cases) {
    PicturePlane plane{};
    plane[7997] = c.b7997;
    plane[7998] = c.b7998;
    plane[7999] = c.b7999;
    EXPECT_EQ(plane_end_codable(plane), c.codable)
        << int{c.b7997} << " " << int{c.b7998} << " " << int{c.b7999};
    if (c.codable) {
      // The plane is sent three times because a decode is complete only with three planes. If an
      // encoded plane ended a token too early or too late, the planes behind it would shift, and
      // the check of plane 2 would show it.
      const Bytes stream = encode_plane(plane) + encode_plane(plane) + encode_plane(plane);
      const DecodedPicture decoded = decode_picture(stream);
      EXPECT_TRUE(decoded.complete);
      EXPECT_EQ(decoded.planes[0], plane);
      EXPECT_EQ(decoded.planes[2], plane);
    } else {
      // An empty stream is how encode_plane refuses a plane; a plane it can code needs at least 96
      // bytes.
      EXPECT_TRUE(encode_plane(plane).empty());
    }
  }
}

// Walks a stream as the player does and checks each token is one the encoder should make.
void expect_no_wasted_tokens(const Bytes& stream) {
  // Steps by token, not by byte: 2 for a literal pair, 3 for a run. A fixed step would soon take a
  // count for data.
  for (size_t i = 0; i + 1 < stream.size();) {
    if (stream[i] != stream[i + 1]) {
      i += 2;
      continue;
    }
    // Guards the read of the count byte below. A failed ASSERT returns from this helper only, so
    // the calling test goes on with its own checks.
    ASSERT_LT(i + 2, stream.size());
    EXPECT_NE(stream[i + 2], 0) << "empty run at stream byte " << i;
    i += 3;
  }
}

struct PlaneSizeCase {
  const char* name;
  PicturePlane plane;
  // The exact length expected, so a longer but still correct coding fails the test as well.
  size_t stream_bytes;
};

// Sets all 8000 bytes, the last two included. That makes the last three equal, which keeps the
// plane codable for any value.
PicturePlane filled(uint8_t value) {
  PicturePlane plane;
  plane.fill(value);
  return plane;
}

// Writes blocks of `repeat` bytes in turn: a repeat of 2 gives first, first, second, second. It
// stops at 7998, so the last two bytes stay zero and the plane can be coded. `repeat` must not be
// 0, as it is a divisor.
PicturePlane pattern(uint8_t first, uint8_t second, size_t repeat) {
  PicturePlane plane{};
  for (size_t i = 0; i < picture_plane_end_test; ++i) {
    plane[i] = (i / repeat) % 2 ? second : first;
  }
  return plane;
}

TEST(PictureEncode, PlaneStreamsAreShortestAndReadBack) {
  // The solid planes need 32 runs, since 31 runs of 255 reach only 7905. Alternating bytes take
  // 3999 literal pairs. For the equal pairs, one run of a single byte shifts the reading by one,
  // so each later pair holds two different bytes: 3 + 7996 + 2 = 8001 stream bytes, against 3999 *
  // 3 = 11997 with a run for each pair.
  const PlaneSizeCase cases[] = {
      {"zeros", filled(0x00), 32 * 3},
      {"ones through the last byte", filled(0xFF), 32 * 3},
      {"alternating bytes", pattern(0x01, 0x02, 1), picture_plane_end_test},
      // Equal pairs 11 11 22 22 ...: a run for byte 0, then literal pairs across the pairs, the
      // last one taking byte 7998 (zero) with it.
      {"equal pairs", pattern(0x11, 0x22, 2), 3 + 3998 * 2 + 2},
  };
  for (const PlaneSizeCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes stream = encode_plane(c.plane);
    EXPECT_EQ(stream.size(), c.stream_bytes);
    expect_no_wasted_tokens(stream);
    const Bytes empty_plane = encode_plane(PicturePlane{});
    // Putting the plane between two empty ones tests both of its borders: it must start where
    // plane 0 ended and leave plane 2 untouched.
    const DecodedPicture decoded = decode_picture(empty_plane + stream + empty_plane);
    ASSERT_TRUE(decoded.complete);
    EXPECT_EQ(decoded.planes[1], c.plane);
    EXPECT_EQ(decoded.plane_stream_bytes[1], stream.size());
    EXPECT_EQ(decoded.planes[2], PicturePlane{});
  }
}

TEST(PictureEncode, RandomRunsAndEqualPairsReadBack) {
  std::mt19937 random(7);
  const Bytes empty_plane = encode_plane(PicturePlane{});
  for (int round = 0; round < 40; ++round) {
    // Short runs (many equal pairs at odd places) in the first half, long ones in the second.
    PicturePlane plane{};
    for (size_t i = 0; i < picture_plane_size;) {
      // Lengths are 1 to 3 in the first half and 1 to 600 in the second, where runs above 255 have
      // to be split over several tokens.
      const size_t longest = i < picture_plane_size / 2 ? 3 : 600;
      // Cut to what is left of the plane, so that fill_n never writes past its end. With only four
      // values, neighbouring runs can also join into a longer one.
      const size_t length = std::min<size_t>(1 + random() % longest, picture_plane_size - i);
      std::fill_n(plane.begin() + static_cast<std::ptrdiff_t>(i), length,
                  static_cast<uint8_t>(random() % 4));
      i += length;
    }
    // A zero in byte 7999 makes any plane codable, so random data needs no other repair at its
    // end.
    if (!plane_end_codable(plane)) plane[7999] = 0;
    const Bytes part = encode_plane(plane);
    expect_no_wasted_tokens(part);
    const Bytes stream = part + empty_plane + empty_plane;
    // The decoder reads no more than 9999 bytes. A longer stream would fail below for that reason
    // and not because of a coding error.
    ASSERT_LE(stream.size(), picture_read_length);
    const DecodedPicture decoded = decode_picture(stream);
    ASSERT_TRUE(decoded.complete);
    EXPECT_EQ(decoded.planes[0], plane) << "round " << round;
    EXPECT_EQ(decoded.plane_stream_bytes[0], part.size());
  }
}

TEST(PictureEncode, RefusesAnotherSize) {
  EncodedPicture encoded;
  std::string error;
  // The message has to name both the size that was given and the size that is needed.
  EXPECT_FALSE(encode_picture(solid_image(0, 640, 200), {}, encoded, error));
  EXPECT_NE(error.find("640x200"), std::string::npos) << error;
  EXPECT_NE(error.find("640x100"), std::string::npos) << error;
}

TEST(PictureEncode, NearestColoursAndBackThroughThePlanes) {
  platform::Picture image = solid_image(0x101010);
  // Eight pixels share a byte and the colours repeat every eight, so row 10 puts all eight colours
  // into each of its bytes.
  for (int x = 0; x < picture_width; ++x) pixel(image, x, 10) = picture_palette[x % 8];
  pixel(image, 3, 20) = 0xFFFFFF;  // brighter than any colour: light grey
  pixel(image, 4, 20) = 0xB06010;  // brown, not yellow
  EncodedPicture encoded;
  std::string error;
  ASSERT_TRUE(encode_picture(image, {}, encoded, error)) << error;
  // The 0x101010 background is coded as black and still does not count as changed: the count
  // covers only pixels altered to make a plane's end codable, not the mapping to the nearest
  // colour.
  EXPECT_EQ(encoded.changed_pixels, 0);
  EXPECT_EQ(pixel(encoded.coded, 0, 0), 0x000000u);
  for (int x = 0; x < 16; ++x) EXPECT_EQ(pixel(encoded.coded, x, 10), picture_palette[x % 8]);
  EXPECT_EQ(pixel(encoded.coded, 3, 20), 0xAAAAAAu);
  EXPECT_EQ(pixel(encoded.coded, 4, 20), 0xAA5500u);
  // Ties the two outputs together: `coded` must be what a reader of `stream` gets, not just what
  // the encoder meant to write.
  EXPECT_EQ(image_from_planes(decode_picture(encoded.stream).planes).pixels, encoded.coded.pixels);
}

TEST(PictureColours, GreysStayBlackOrGreyNeverBrown) {
  // Every grey of a ramp, and the greys that nearest-in-RGB used to turn brown.
  std::vector<uint32_t> greys;
  // Multiplying by 0x010101 copies v into red, green and blue.
  for (uint32_t v = 0; v < 256; ++v) greys.push_back(v * 0x010101u);
  for (uint32_t rgb : {0x555555u, 0x646464u, 0x708090u, 0x607080u, 0x5A6470u}) greys.push_back(rgb);
  for (uint32_t rgb : greys) {
    const uint32_t mapped = picture_palette[nearest_picture_colour(rgb)];
    EXPECT_TRUE(mapped == 0x000000 || mapped == 0xAAAAAA)
        << std::hex << rgb << " maps to " << mapped;
  }
  // A ramp keeps its order: dark to black, light to grey, one edge in between.
  int edges = 0;
  for (uint32_t v = 1; v < 256; ++v) {
    // Compares each grey with the one just below it. A single change over the whole ramp rules out
    // a band of grey inside the black part, or the reverse, which the check of allowed colours
    // above would let pass.
    edges += nearest_picture_colour(v * 0x010101u) != nearest_picture_colour((v - 1) * 0x010101u);
  }
  EXPECT_EQ(edges, 1);
}

TEST(PictureColours, ColouredShadesKeepTheirHue) {
  const struct {
    uint32_t rgb;
    // Given as a colour, not as an index, so the table does not depend on the order of the
    // palette.
    uint32_t expected;
  } cases[] = {{0xA06040, 0xAA5500}, {0x8B4513, 0xAA5500}, {0xFF0000, 0xAA0000},
               {0x0000FF, 0x0000AA}, {0x00FF00, 0x00AA00}, {0x20C0C0, 0x00AAAA},
               {0xC000C0, 0xAA00AA}, {0xFFFFFF, 0xAAAAAA}, {0x101010, 0x000000}};
  for (const auto& c : cases) {
    EXPECT_EQ(picture_palette[nearest_picture_colour(c.rgb)], c.expected) << std::hex << c.rgb;
  }
}

TEST(PictureColours, WarnsWhenTheCodingKeepsTooLittle) {
  platform::Picture dark_photo =
      solid_image(0);  // a dim scene: shades the eight colours cannot tell apart
  for (int y = 0; y < picture_height; ++y) {
    for (int x = 0; x < picture_width; ++x) {
      // Red and green run from 16 to 55 and blue stays at 24. There is plenty of shading, yet all
      // of it maps to black without a dither.
      pixel(dark_photo, x, y) = static_cast<uint32_t>(0x10 + (x + y) % 40) * 0x010100u + 0x18;
    }
  }
  platform::Picture night = solid_image(0);  // so dark that a dither finds only a few grey dots
  for (int x = 0; x < picture_width; ++x) {
    for (int y = 0; y < picture_height; ++y) pixel(night, x, y) = (4 + x % 4) * 0x010101u;
  }
  platform::Picture grey_wash =
      solid_image(0);  // soft greys all on one side of the black-grey edge
  for (int x = 0; x < picture_width; ++x) {
    // Greys from 0x70 to 0x9F, all of which map to light grey, so the shading is lost at the
    // bright end as it is in the dark photo at the other.
    for (int y = 0; y < picture_height; ++y) pixel(grey_wash, x, y) = (0x70 + x % 0x30) * 0x010101u;
  }
  platform::Picture colourful = solid_image(0);
  for (int x = 0; x < picture_width; ++x) {
    // Eight bars of 80 pixels, one for each palette colour.
    for (int y = 0; y < picture_height; ++y) pixel(colourful, x, y) = picture_palette[(x / 80) % 8];
  }
  platform::Picture two_colour_logo = solid_image(0);  // two colours by design: nothing lost
  // Uses as few colours as the warned cases do, but its source has no others, so the low count
  // alone must not cause a warning.
  for (int x = 200; x < 400; ++x) pixel(two_colour_logo, x, 50) = 0xAAAAAA;
  const struct {
    const char* name;
    const platform::Picture* image;
    bool dither;
    const char* says;  // nullptr: no warning
  } cases[] = {
      {"DarkPhoto", &dark_photo, false, "uses only 1 of the 8 colours (black): try --dither"},
      {"DarkPhotoDithered", &dark_photo, true, nullptr},  // the mixed colours bring it back
      {"NightDithered", &night, true,
       "uses only 2 of the 8 colours (black and light grey): use a brighter"},
      {"GreyWash", &grey_wash, false, "uses only 1 of the 8 colours (light grey)"},
      {"Colourful", &colourful, false, nullptr},
      {"TwoColourLogo", &two_colour_logo, false, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EncodedPicture encoded;
    std::string error;
    // A dithered dim scene is too busy to fit; what the mapping kept is known all the same.
    ASSERT_TRUE(encode_picture(*c.image, {.dither = c.dither}, encoded, error) ||
                encoded.stream_too_long)
        << error;
    const auto warning = colour_mapping_warning(encoded.mapping, c.dither);
    if (!c.says) {
      // The streamed text is evaluated only when the check fails, that is when a warning exists,
      // so the dereference never meets an empty value.
      EXPECT_FALSE(warning) << *warning;
    } else {
      ASSERT_TRUE(warning);
      EXPECT_NE(warning->find(c.says), std::string::npos) << *warning;
      // Someone who already dithers must not be told to try it; the advice has to be something
      // else, such as a brighter picture.
      if (c.dither) {
        EXPECT_EQ(warning->find("--dither"), std::string::npos) << *warning;
      }
    }
  }
}

TEST(PictureColours, LostContrastIsNamed) {
  // Three colours kept, but the lightness spread down to a fifth of the source's.
  ColourMapping mapping;
  // The mapping is filled in by hand, so the ratio is exact: 0.06 of 0.3 is the 20% in the
  // message. Three colours in use keep the complaint about too few colours from hiding the one
  // about contrast.
  mapping.colours_used = {0, 1, 2};
  mapping.source_has_more_colours = true;
  mapping.source_contrast = 0.3;
  mapping.coded_contrast = 0.06;
  const auto warning = colour_mapping_warning(mapping, false);
  ASSERT_TRUE(warning);
  EXPECT_NE(warning->find("keeps only 20% of the source's contrast"), std::string::npos)
      << *warning;
  // 0.2 of 0.3 is about 67%, enough to pass without a warning.
  mapping.coded_contrast = 0.2;
  EXPECT_FALSE(colour_mapping_warning(mapping, false));
}

struct EndPixelsCase {
  const char* name;
  int first_x, last_x;  // row 99 pixels first_x..last_x get `colour`, the rest stays black
  uint32_t colour;
  // Counts pixels, not bits or planes: a pixel altered in several planes counts once.
  int changed;
  uint32_t coded_last_pixel;
};
// The case by its name in the listing of tests.
void PrintTo(const EndPixelsCase& c, std::ostream* os) {
  *os << c.name;
}

// Each case draws one stretch of colour into the bottom row, where the last 24 pixels make up
// bytes 7997 to 7999 of every plane.
class PictureEndPixels : public testing::TestWithParam<EndPixelsCase> {};

TEST_P(PictureEndPixels, ChangeTheFewestPixelsOfRow99) {
  const EndPixelsCase& c = GetParam();
  platform::Picture image = solid_image(0);
  for (int x = c.first_x; x <= c.last_x; ++x) pixel(image, x, 99) = c.colour;
  EncodedPicture encoded;
  std::string error;
  ASSERT_TRUE(encode_picture(image, {}, encoded, error)) << error;
  EXPECT_EQ(encoded.changed_pixels, c.changed);
  int differing = 0;
  for (size_t i = 0; i < image.pixels.size(); ++i) {
    // The source uses palette colours only, so the nearest-colour step alters nothing and each
    // difference found here comes from the repair of the plane ends.
    if (image.pixels[i] != encoded.coded.pixels[i]) {
      ++differing;
      EXPECT_GE(i, image.pixels.size() - 24) << "changed pixel outside the plane ends";
    }
  }
  EXPECT_EQ(differing, c.changed);
  EXPECT_EQ(pixel(encoded.coded, 639, 99), c.coded_last_pixel);
  const DecodedPicture decoded = decode_picture(encoded.stream);
  EXPECT_TRUE(decoded.complete);
  EXPECT_EQ(image_from_planes(decoded.planes).pixels, encoded.coded.pixels);
}

// The repair either clears the last 8 pixels or makes the last three bytes equal, whichever alters
// fewer pixels. For the stretch 620 to 639, filling 616 to 619 costs 4 and clearing costs 8, so it
// is filled. For 632 to 639, filling would cost 16 and clearing 8, so it is cleared. The stretch
// 600 to 631 leaves the last byte zero and needs no repair.
INSTANTIATE_TEST_SUITE_P(
    Encode, PictureEndPixels,
    testing::Values(EndPixelsCase{"LastPixelBlue", 639, 639, 0x0000AA, 1, 0x000000},
                    // One pixel counts once, however many of its planes change.
                    EndPixelsCase{"LastPixelGrey", 639, 639, 0xAAAAAA, 1, 0x000000},
                    // Filling the one gap is cheaper than clearing the last byte.
                    EndPixelsCase{"GapAtTheEnd", 616, 638, 0x0000AA, 1, 0x0000AA},
                    EndPixelsCase{"Last24Equal", 616, 639, 0xAA0000, 0, 0xAA0000},
                    EndPixelsCase{"Last20Green", 620, 639, 0x00AA00, 4, 0x00AA00},
                    EndPixelsCase{"Last8Red", 632, 639, 0xAA0000, 8, 0x000000},
                    EndPixelsCase{"EndsBeforeTheLastByte", 600, 631, 0xAA00AA, 0, 0x000000}),
    [](const testing::TestParamInfo<EndPixelsCase>& info) { return std::string(info.param.name); });

TEST(PictureEncode, DitherMixesColoursForShadesBetween) {
  // Blue 0x60 is 96 of the palette blue's 170, a little over half. A dither should therefore mix
  // blue and black in similar shares, which the wide limits of a quarter and three quarters allow
  // for.
  const platform::Picture dark_blue = solid_image(0x000060);
  EncodedPicture plain, dithered;
  std::string error;
  ASSERT_TRUE(encode_picture(dark_blue, {}, plain, error)) << error;
  ASSERT_TRUE(encode_picture(dark_blue, {.dither = true}, dithered, error)) << error;
  auto count = [](const platform::Picture& image, uint32_t rgb) {
    return std::count(image.pixels.begin(), image.pixels.end(), rgb);
  };
  const auto all = static_cast<std::ptrdiff_t>(dark_blue.pixels.size());
  EXPECT_EQ(count(plain.coded, 0x0000AA), all);
  const auto blue = count(dithered.coded, 0x0000AA);
  EXPECT_GT(blue, all / 4);
  EXPECT_LT(blue, all * 3 / 4);
  // Blue and black together must account for the whole picture, so no third colour may creep into
  // the mix.
  EXPECT_EQ(blue + count(dithered.coded, 0x000000), all);
  EXPECT_EQ(image_from_planes(decode_picture(dithered.stream).planes).pixels,
            dithered.coded.pixels);
}

// ---- Pictures whose nearest colours take too many bytes ----

// The mean colour error of the best single colour: what a coder that gave up on detail would get.
double one_colour_error(const platform::Picture& image) {
  // The errors are worked out once per picture. Each candidate colour is then scored by giving
  // that same colour to all the pixels.
  const PictureColourErrors errors = picture_colour_errors(image);
  double best = 1e9;
  for (uint8_t c = 0; c < picture_colour_count; ++c)
    best = std::min(best, mean_colour_error(errors, ColourIndices(errors.size(), c)));
  return best;
}

TEST(PictureBudget, BusyPicturesAreColouredAgainToFit) {
  std::mt19937 random(3);
  platform::Picture noise = solid_image(0);  // every pixel its own colour: nothing repeats
  // Random palette colours have no mapping error of their own, so whatever error the result shows
  // comes from squeezing it into the budget. Uncompressed, the planes take 24000 bytes, and noise
  // offers hardly a run to shorten them.
  for (uint32_t& p : noise.pixels) p = picture_palette[random() % 8];
  platform::Picture gradient = solid_image(0);  // smooth shades, busy once mapped to eight colours
  for (int y = 0; y < picture_height; ++y) {
    for (int x = 0; x < picture_width; ++x) {
      // Red grows across the width and green down the height, both from 0 to 255, while blue wraps
      // round every 256 steps of x + 3y.
      pixel(gradient, x, y) =
          static_cast<uint32_t>((x * 255 / 639) << 16 | (y * 255 / 99) << 8 | ((x + 3 * y) % 256));
    }
  }
  const struct {
    const char* name;
    const platform::Picture* image;
    bool dither;
    size_t max_bytes;
    // At least this share of the budget is used (bytes left over are detail given away), and
    // the error is at most this share of the best single colour's (detail is kept). Noise has
    // the least to gain: any byte of it is as costly as the next.
    double budget_used, error_share;
  } cases[] = {
      {"Noise", &noise, false, picture_read_length, 0.9, 0.8},
      {"NoiseInAThird", &noise, false, 3333, 0.7, 0.95},
      {"GradientDithered", &gradient, true, picture_read_length, 0.9, 0.8},
      {"GradientInAFew", &gradient, false, 1200, 0.9, 0.8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EncodedPicture encoded;
    std::string error;
    ASSERT_TRUE(
        encode_picture(*c.image, {.dither = c.dither, .max_bytes = c.max_bytes}, encoded, error))
        << error;
    EXPECT_TRUE(encoded.fitted_to_budget);
    // Shows that the case really tests the fitting: the nearest colours alone would not have kept
    // to the limit.
    EXPECT_GT(encoded.nearest_bytes, c.max_bytes);
    EXPECT_LE(encoded.stream.size(), c.max_bytes);
    // A lower limit on the size, so that a coder that throws away more detail than it must fails
    // too. For 9999 bytes and a share of 0.9 the stream has to be longer than 8999.
    EXPECT_GT(static_cast<double>(encoded.stream.size()), c.budget_used * c.max_bytes);
    const DecodedPicture decoded = decode_picture(encoded.stream);
    ASSERT_TRUE(decoded.complete);
    EXPECT_EQ(image_from_planes(decoded.planes).pixels, encoded.coded.pixels);
    EXPECT_LT(encoded.mean_error, c.error_share * one_colour_error(*c.image));
    // Works the error out again from the planes that were delivered, so the reported figure must
    // match the final picture and not an earlier stage of the fitting.
    EXPECT_NEAR(
        encoded.mean_error,
        mean_colour_error(picture_colour_errors(*c.image), indices_from_planes(encoded.planes)),
        1e-9);
  }
}

TEST(PictureBudget, ASmallerBudgetCostsDetail) {
  std::mt19937 random(9);
  platform::Picture noise = solid_image(0);
  for (uint32_t& p : noise.pixels) p = picture_palette[random() % 8];
  double previous_error = 0;
  // The budgets must stay in falling order, because each error is compared with the one before it.
  // The start value of 0 also demands some loss at 9999 bytes, where noise cannot be kept whole.
  for (size_t budget : {9999u, 6000u, 3000u, 1000u}) {
    SCOPED_TRACE(budget);
    EncodedPicture encoded;
    std::string error;
    ASSERT_TRUE(encode_picture(noise, {.max_bytes = budget}, encoded, error)) << error;
    EXPECT_LE(encoded.stream.size(), budget);
    EXPECT_GT(encoded.mean_error, previous_error);
    previous_error = encoded.mean_error;
  }
}

TEST(PictureBudget, APictureThatFitsKeepsItsNearestColours) {
  platform::Picture stripes = solid_image(0);
  for (int y = 0; y < picture_height; ++y) {
    // Stripes of 40 pixels are 5 whole bytes wide. The planes change value every 5, 10 and 20
    // bytes, which makes at most 1600 + 800 + 400 runs of three bytes: 8400, within the default
    // limit.
    for (int x = 0; x < picture_width; ++x) pixel(stripes, x, y) = picture_palette[(x / 40) % 8];
  }
  EncodedPicture encoded;
  std::string error;
  ASSERT_TRUE(encode_picture(stripes, {}, encoded, error)) << error;
  EXPECT_FALSE(encoded.fitted_to_budget);
  EXPECT_EQ(encoded.nearest_bytes, encoded.stream.size());
  EXPECT_EQ(encoded.coded.pixels, stripes.pixels);
  EXPECT_EQ(encoded.mean_error, 0);
  // The same stream the plane coder makes of the nearest colours' planes.
  std::vector<uint8_t> planes_coded;
  // Coding the planes one by one must give the same bytes as the whole picture. The detour through
  // the indices also checks that the two conversions undo each other.
  for (const PicturePlane& plane : planes_from_indices(indices_from_planes(encoded.planes))) {
    const std::vector<uint8_t> part = encode_plane(plane);
    planes_coded.insert(planes_coded.end(), part.begin(), part.end());
  }
  EXPECT_EQ(encoded.stream, planes_coded);
}

TEST(PictureBudget, ABudgetBelowThePlainestPictureIsRefused) {
  std::mt19937 random(3);
  platform::Picture noise = solid_image(0);
  for (uint32_t& p : noise.pixels) p = picture_palette[random() % 8];
  EncodedPicture encoded;
  std::string error;
  // Even a picture of one colour needs 32 runs in each plane, 3 * 96 = 288 bytes, so no choice of
  // colours can fit into 100.
  EXPECT_FALSE(encode_picture(noise, {.max_bytes = 100}, encoded, error));
  EXPECT_NE(error.find("in 100 bytes"), std::string::npos) << error;
  EXPECT_NE(error.find("the fewest it takes is"), std::string::npos) << error;
  EXPECT_TRUE(encoded.stream_too_long);
  // On refusal no stream is handed out, so a caller cannot write a partial one by mistake.
  EXPECT_TRUE(encoded.stream.empty());
}

// ---- Fitting other sizes ----

TEST(PictureFit, SolidColourStaysSolidAtAnySize) {
  // Covers shrinking, enlarging from a single pixel, sizes one off the target, extreme shapes in
  // both directions and the target size itself.
  const std::pair<int, int> sizes[] = {{1920, 1080}, {64, 64},  {1, 1},    {641, 100},
                                       {640, 99},    {5000, 3}, {3, 5000}, {640, 100}};
  for (auto [w, h] : sizes) {
    const platform::Picture fitted = fit_picture(solid_image(0x3A7FC4, w, h));
    ASSERT_EQ(fitted.width, picture_width);
    ASSERT_EQ(fitted.height, picture_height);
    // The match is exact in every pixel, borders included, so neither the rounding of the averages
    // nor the sampling at the edges may shift the colour.
    EXPECT_EQ(std::count(fitted.pixels.begin(), fitted.pixels.end(), 0x3A7FC4u),
              static_cast<std::ptrdiff_t>(fitted.pixels.size()))
        << w << "x" << h;
  }
}

TEST(PictureFit, CropsTheCentreAndAveragesWhenShrinking) {
  // 640x200 at scale 1: rows 50..149 are kept.
  platform::Picture tall = solid_image(0, 640, 200);
  for (int y = 0; y < 200; ++y) {
    // Each pixel holds its own row number, so an output value tells directly which source row it
    // came from.
    for (int x = 0; x < 640; ++x) pixel(tall, x, y) = static_cast<uint32_t>(y);
  }
  const platform::Picture cropped = fit_picture(tall);
  EXPECT_EQ(pixel(cropped, 0, 0), 50u);
  EXPECT_EQ(pixel(cropped, 639, 99), 149u);

  // 1280x200 at scale 1/2: each output pixel is the mean of a 2x2 block.
  platform::Picture wide = solid_image(0, 1280, 200);
  for (int y = 0; y < 200; ++y) {
    // Any 2x2 block of this checkerboard holds two pixels of each colour. Averaged channel by
    // channel, red is 0xC8 / 2 = 0x64 and blue 0x64 / 2 = 0x32, hence 0x640032 everywhere.
    for (int x = 0; x < 1280; ++x) pixel(wide, x, y) = ((x + y) % 2) ? 0xC80000u : 0x000064u;
  }
  const platform::Picture halved = fit_picture(wide);
  EXPECT_EQ(pixel(halved, 0, 0), 0x640032u);
  EXPECT_EQ(pixel(halved, 321, 77), 0x640032u);
}

// ---- Real pictures from this machine ----

std::vector<std::filesystem::path> desktop_pictures() {
  std::vector<std::filesystem::path> found;
  for (const char* folder : {"/usr/share/desktop-base", "/usr/share/images/desktop-base"}) {
    // With an error_code a missing folder ends the loop at once instead of throwing, so machines
    // without these pictures simply get an empty list.
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      if (it->path().extension() == ".png" && it->is_regular_file(ec)) found.push_back(it->path());
    }
  }
  // The order of directory entries is unspecified; sorting gives the same order on each run.
  std::sort(found.begin(), found.end());
  return found;
}

TEST(PictureRealImages, EncodeThenDecodeGivesTheCodedImage) {
  const auto pictures = desktop_pictures();
  if (pictures.empty()) GTEST_SKIP() << "no desktop-base pictures on this machine";
  int coded = 0;
  for (const auto& path : pictures) {
    platform::Picture image;
    std::string error;
    ASSERT_TRUE(files::read_png(path, image, error)) << error;
    // Encoding takes 640x100 only, so pictures of other sizes must go through the fitting first.
    const platform::Picture fitted = fit_picture(image);
    for (bool dither : {false, true}) {
      SCOPED_TRACE(path.string() + (dither ? " dithered" : ""));
      EncodedPicture encoded;
      ASSERT_TRUE(encode_picture(fitted, {.dither = dither}, encoded, error)) << error;
      ++coded;
      EXPECT_LE(encoded.stream.size(), picture_read_length);
      const DecodedPicture decoded = decode_picture(encoded.stream);
      EXPECT_TRUE(decoded.complete);
      EXPECT_EQ(decoded.stream_length, encoded.stream.size());
      // Encoder and decoder each count the stream bytes per plane, and the counts must agree on
      // where one plane stops and the next begins.
      EXPECT_EQ(decoded.plane_stream_bytes, encoded.plane_stream_bytes);
      EXPECT_EQ(image_from_planes(decoded.planes).pixels, encoded.coded.pixels);
      // Nearest colours, unless they took too many bytes and were chosen again.
      if (!dither && !encoded.fitted_to_budget) {
        // Leaves out the last 24 pixels, the three bytes at the plane ends, which the encoder may
        // alter to make them codable.
        for (size_t i = 0; i + 24 < fitted.pixels.size(); ++i) {
          ASSERT_EQ(encoded.coded.pixels[i],
                    picture_palette[nearest_picture_colour(fitted.pixels[i])])
              << "pixel " << i;
        }
      }
    }
  }
  EXPECT_GT(coded, 0);
}

}  // namespace
}  // namespace retrace::kit
