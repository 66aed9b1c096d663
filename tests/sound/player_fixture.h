#pragma once
// What the sample player's tests share: a sample file whose bytes say where they come from, the
// buffer that the three reads leave and the buffer offset each tick plays (both written out from
// the read table and the table of passes, not from the player's code), the timer handler's port
// writes grouped into ticks, and a small show to run the whole program with.
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <gtest/gtest.h>

#include "support/fixture_show.h"

namespace retrace::test_support {

inline constexpr size_t buffer_size = 196576;
inline constexpr uint32_t tick_clocks = 72;
inline constexpr size_t first_pass_ticks = 155965;
inline constexpr size_t later_pass_ticks = 155666;
inline constexpr size_t file_capacity = 155964;  // fills all three reads exactly

// --- a sample file that tells which byte was played

// File byte n is 4 x (s[n] + 1) + (n mod 4), where s is a de Bruijn sequence over 63 symbols: any
// three neighbouring counts (sample >> 2, 1..63) occur at one file offset only, so three ticks in
// a row tell which file bytes they played. A count of 0 can only be a byte no read filled. The
// low bits make 200 and 201 (count 50 both) appear, one on each side of the drive light's limit.
inline std::vector<uint8_t> position_coded_samples(size_t length) {
  constexpr int symbols = 63;
  std::vector<int> sequence;
  std::vector<int> a(4, 0);
  // Fredricksen-Maiorana: the Lyndon words of length dividing 3, in order.
  auto generate = [&](auto&& self, int t, int p) -> void {
    if (t > 3) {
      if (3 % p == 0)
        for (int j = 1; j <= p; ++j) sequence.push_back(a[j]);
      return;
    }
    a[t] = a[t - p];
    self(self, t + 1, p);
    for (int j = a[t - p] + 1; j < symbols; ++j) {
      a[t] = j;
      self(self, t + 1, t);
    }
  };
  generate(generate, 1, 1);
  std::vector<uint8_t> file(length);
  for (size_t n = 0; n < length; ++n)
    file[n] = static_cast<uint8_t>(4 * (sequence[n % sequence.size()] + 1) + (n & 3));
  return file;
}

inline uint32_t triple_key(int a, int b, int c) {
  return static_cast<uint32_t>(a << 16 | b << 8 | c);
}

// Finds the file offset of three neighbouring counts of a position-coded file.
class FileLocator {
 public:
  explicit FileLocator(const std::vector<uint8_t>& file) {
    for (size_t n = 0; n + 2 < file.size(); ++n)
      at_[triple_key(file[n] >> 2, file[n + 1] >> 2, file[n + 2] >> 2)] = n;
  }
  std::optional<size_t> find(int a, int b, int c) const {
    const auto found = at_.find(triple_key(a, b, c));
    if (found == at_.end()) return std::nullopt;
    return found->second;
  }

 private:
  std::unordered_map<uint32_t, size_t> at_;
};

// --- what the player should do

// sample_buffer after the three reads: 65535 bytes to offset 0, the next 65535 to 65520, the next
// to 171682 up to the buffer's end; zero wherever the file ran out or no read aims.
inline std::vector<uint8_t> buffer_after_reads(const std::vector<uint8_t>& file) {
  std::vector<uint8_t> buffer(buffer_size, 0);
  size_t from = 0;
  for (size_t target : {size_t{0}, size_t{65520}, size_t{171682}}) {
    for (size_t i = 0; i < 65535 && from < file.size(); ++i, ++from) {
      if (target + i < buffer_size) buffer[target + i] = file[from];
    }
  }
  return buffer;
}

// The buffer offset that each tick plays (element t - 1 for tick t), from the table of passes.
inline std::vector<uint32_t> buffer_offsets_played(size_t ticks) {
  struct Stretch {
    uint32_t first, last;
  };
  constexpr Stretch first_pass[] = {{1, 65535}, {65520, 131055}, {171682, 196575}};
  constexpr Stretch later_pass[] = {{268, 65503}, {65488, 131023}, {171650, 196543}};
  std::vector<uint32_t> offsets;
  offsets.reserve(ticks);
  for (int pass = 0; offsets.size() < ticks; ++pass) {
    for (const Stretch& s : pass == 0 ? first_pass : later_pass) {
      for (uint32_t b = s.first; b <= s.last && offsets.size() < ticks; ++b) offsets.push_back(b);
    }
  }
  return offsets;
}

inline uint8_t count_of(uint8_t sample) {
  return static_cast<uint8_t>(sample >> 2);
}
inline uint8_t drive_light_of(uint8_t sample) {
  return sample > 200 ? 0x10 : 0x00;
}
// Timer clocks of a tick that the speaker line is held low: a count of 0 counts 65536 clocks,
// longer than the tick.
inline uint32_t low_clocks_of_count(uint8_t count) {
  return count == 0 ? tick_clocks : count;
}

// --- the port writes

struct ClockedPortWrite {
  uint64_t clock;
  uint16_t port;
  uint8_t value;
};

struct Tick {
  uint64_t clock;
  uint8_t count;
  uint8_t drive_light;
};

// Groups the timer handler's writes into ticks: 42h count, 42h 00h, 3F2h value, 20h 20h, all at
// one clock. Any other write to port 42h, 3F2h or 20h, or a tick broken off, is reported in
// `error` (the first one only) and ends the grouping.
inline std::vector<Tick> ticks_from_writes(const std::vector<ClockedPortWrite>& writes,
                                           std::string& error) {
  std::vector<Tick> ticks;
  for (size_t i = 0; i < writes.size(); ++i) {
    const ClockedPortWrite& w = writes[i];
    if (w.port != 0x42 && w.port != 0x3F2 && w.port != 0x20) continue;
    const bool whole = i + 3 < writes.size() && w.port == 0x42 && writes[i + 1].port == 0x42 &&
                       writes[i + 1].value == 0x00 && writes[i + 2].port == 0x3F2 &&
                       writes[i + 3].port == 0x20 && writes[i + 3].value == 0x20 &&
                       writes[i + 3].clock == w.clock && writes[i + 2].clock == w.clock &&
                       writes[i + 1].clock == w.clock;
    if (!whole) {
      error = "write " + std::to_string(i) + " at clock " + std::to_string(w.clock) +
              " is not the start of a whole tick (42h count, 42h 00h, 3F2h, 20h 20h)";
      return ticks;
    }
    ticks.push_back({w.clock, w.value, writes[i + 2].value});
    i += 3;
  }
  return ticks;
}

// --- what was heard

// Where the reads put file byte `file`, unless read 2 wrote over it.
inline std::optional<uint32_t> buffer_offset_of_file(size_t file) {
  if (file < 65520) return static_cast<uint32_t>(file);
  if (file < 65535) return std::nullopt;
  if (file < 131070) return static_cast<uint32_t>(file - 15);
  return static_cast<uint32_t>(file + 40612);
}

// The buffer offset that tick `tick` (1, 2, ...) played, told from the counts alone: the first
// count at or after it that a read filled, with its next two, names a file byte.
inline std::optional<uint32_t> buffer_offset_heard(const std::vector<Tick>& ticks, size_t tick,
                                                   const FileLocator& locator) {
  size_t u = tick - 1;
  while (u + 2 < ticks.size() && ticks[u].count == 0) ++u;
  if (u + 2 >= ticks.size()) return std::nullopt;
  const auto file = locator.find(ticks[u].count, ticks[u + 1].count, ticks[u + 2].count);
  const auto buffer = file ? buffer_offset_of_file(*file) : std::nullopt;
  if (!buffer) return std::nullopt;
  return *buffer - static_cast<uint32_t>(u - (tick - 1));
}

// Every tick plays the count and drive light of the buffer offset that the table of passes gives.
inline void expect_table_of_passes(const std::vector<Tick>& ticks,
                                   const std::vector<uint8_t>& file) {
  const std::vector<uint8_t> buffer = buffer_after_reads(file);
  const std::vector<uint32_t> offsets = buffer_offsets_played(ticks.size());
  for (size_t t = 0; t < ticks.size(); ++t) {
    const uint8_t sample = buffer[offsets[t]];
    ASSERT_EQ(ticks[t].count, count_of(sample))
        << "tick " << t + 1 << " should play buffer offset " << offsets[t];
    ASSERT_EQ(ticks[t].drive_light, drive_light_of(sample))
        << "tick " << t + 1 << " should play buffer offset " << offsets[t];
  }
}

// --- a show to run the whole program with

// Letters without a pause code (so every frame is a normal one), an empty font and picture (a
// short file leaves its buffer zero); the sample is the test's to set or leave out.
inline FixtureShow letters_show() {
  FixtureShow show;
  show.scroll_codes.assign(100, 'A');
  show.scroll_codes.push_back(scroll_restart);  // back to character 70
  // The program blanks the wave text's first byte: 49 more letters after it.
  show.wave_codes.assign(49, 'B');
  show.wave_codes.push_back(wave_end);  // the line starts again
  show.font.clear();
  show.picture.clear();
  show.sample.clear();
  return show;
}

}  // namespace retrace::test_support
