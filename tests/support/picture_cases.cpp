#include "support/picture_cases.h"

#include <algorithm>

namespace retrace::test_support {

Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

Bytes picture_pair(uint8_t a, uint8_t b) {
  return {a, b};
}

Bytes picture_run(uint8_t value, uint8_t count) {
  return {value, value, count};
}

Bytes picture_runs(uint8_t value, size_t count) {
  Bytes stream;
  while (count > 0) {
    const auto n = static_cast<uint8_t>(std::min<size_t>(count, 255));
    stream.insert(stream.end(), {value, value, n});
    count -= n;
  }
  return stream;
}

Bytes repeat_bytes(const Bytes& unit, size_t bytes) {
  Bytes out;
  while (out.size() < bytes) out.push_back(unit[out.size() % unit.size()]);
  return out;
}

std::vector<PictureTokenCase> picture_token_cases() {
  return {{"LiteralPairThenRunOfZeros",
           {0x12, 0x34, 0x00, 0x00, 0x05},
           {0x12, 0x34, 0x00, 0x00, 0x00, 0x00, 0x00}},
          {"RunOfNoneTakesThreeBytes", picture_run(0x77, 0), {}},
          {"RunOfOne", picture_run(0x77, 1), {0x77}},
          {"EqualBytesAreNeverALiteralPair", picture_run(0x77, 2), {0x77, 0x77}},
          {"RunOf255", picture_run(0x77, 255), Bytes(255, 0x77)},
          {"RunCountEqualToItsByte", picture_run(0x05, 5), Bytes(5, 0x05)},
          {"OddRunMovesTheTokensBehindIt",
           picture_run(0x66, 3) + picture_pair(0x12, 0x34),
           {0x66, 0x66, 0x66, 0x12, 0x34}},
          {"OddRunOfAnotherByteMovesThemToo",
           picture_run(0x55, 3) + picture_pair(0x12, 0x34),
           {0x55, 0x55, 0x55, 0x12, 0x34}},
          {"PairOpensTheNextTokenBehindIt",
           picture_pair(0x01, 0x02) + picture_run(0x03, 4),
           {0x01, 0x02, 0x03, 0x03, 0x03, 0x03}},
          {"ZeroRunWithCount", picture_run(0x00, 200) + picture_pair(0x01, 0x00),
           Bytes(200, 0x00) + Bytes{0x01, 0x00}}};
}

std::vector<PicturePlaneEndCase> picture_plane_end_cases() {
  return {// The last two bytes stay zero and a token meant for them would open plane 1.
          {"Exactly7998LeavesTheLastTwoBytesZero", 7998, {}, {}},
          {"PairEndingAt7998", 7996, picture_pair(0x44, 0x55), {0x44, 0x55}},
          {"PairOverByte7998", 7997, picture_pair(0x44, 0x55), {0x44, 0x55}},
          {"RunCoveringTheLastThreeBytes", 7997, picture_run(0x66, 3), {0x66, 0x66, 0x66}},
          {"ZeroRunAtTheEndDoesNotEndThePlane",
           7997,
           picture_run(0x66, 0) + picture_pair(0x44, 0x55),
           {0x44, 0x55}},
          // The overrun lands behind the plane, up to byte 8251, and the next plane is untouched.
          {"RunPastTheEndLandsBehindThePlane", 7997, picture_run(0x66, 255), Bytes(255, 0x66)}};
}

Bytes plane_end_stream(const PicturePlaneEndCase& c) {
  return picture_runs(plane_end_fill, c.filled) + c.last + next_plane_opening;
}

namespace {

// A well-formed stream of three planes of 55h, cut after `keep` bytes.
Bytes three_planes_cut(size_t keep) {
  Bytes stream = picture_runs(0x55, 8000) + picture_runs(0x55, 8000) + picture_runs(0x55, 8000);
  stream.resize(keep);
  return stream;
}

}  // namespace

std::vector<PictureFileCase> picture_file_cases() {
  return {
      {"Empty", {}, {}},
      {"AllZero", Bytes(9999, 0x00), {}},
      // FFh FFh FFh is a run of 255: 32 of them end each plane at byte 8160.
      {"AllFF", Bytes(9999, 0xFF), {Bytes(8160, 0xFF), Bytes(8160, 0xFF), Bytes(8160, 0xFF)}},
      // Runs of length 0 that fill the whole buffer never end a plane.
      {"NeverEndsAPlane", repeat_bytes(picture_run(0x07, 0), 9999), {}},
      {"LongerThanRead", repeat_bytes(picture_run(0x07, 0), 9999) + Bytes(5000, 0xFF), {}},
      // The buffer's zeros behind a short file end inside a token: one byte or two left.
      {"BufferEndsAfterATokensFirstByte", picture_pair(0x01, 0x02), {Bytes{0x01, 0x02}, {}, {}}},
      {"BufferEndsBeforeARunsCount",
       picture_pair(0x01, 0x02) + picture_pair(0x03, 0x04),
       {Bytes{0x01, 0x02, 0x03, 0x04}, {}, {}}},
      // 96 bytes code a plane of 8000. Cut inside plane 1: between a run's equal bytes and its
      // count (which then reads as 0), and after a run's first byte (which then pairs with a
      // zero).
      {"TruncatedBeforeARunsCount",
       three_planes_cut(96 + 50),
       {Bytes(8000, 0x55), Bytes(16 * 255, 0x55), {}}},
      {"TruncatedAfterARunsFirstByte",
       three_planes_cut(96 + 49),
       {Bytes(8000, 0x55), Bytes(16 * 255 + 1, 0x55), {}}}};
}

void PrintTo(const PictureTokenCase& c, std::ostream* os) {
  *os << c.name;
}
void PrintTo(const PicturePlaneEndCase& c, std::ostream* os) {
  *os << c.name;
}
void PrintTo(const PictureFileCase& c, std::ostream* os) {
  *os << c.name;
}

}  // namespace retrace::test_support
