#pragma once
// The show fuzzer's input: one byte of flags (bit 0: EGA), one byte giving the number of typed
// keys and the keys' characters, then for each of the five files a presence byte, a 24-bit
// little-endian length and that many bytes. The sample is the exception: of its length only the
// first sample_pattern_bytes are given, and the file repeats them to its length, so that a full
// sample file costs the mutator a kilobyte instead of 150. The seed corpus is the built-in show in
// this form.
#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "program/formats.h"

namespace retrace::fuzz {

inline constexpr std::string_view repeated_file_name = show_file_name(ShowFileId::sample);
inline constexpr size_t sample_pattern_bytes = 1024;

struct ShowInput {
  bool ega = false;
  std::vector<uint8_t> keys;
  std::vector<std::pair<std::string, std::vector<uint8_t>>> files;
};

inline ShowInput parse_show_input(std::span<const uint8_t> data) {
  ShowInput input;
  size_t at = 0;
  auto take = [&](size_t n) {
    const size_t got = std::min(n, data.size() - at);
    std::vector<uint8_t> bytes(data.begin() + at, data.begin() + at + got);
    at += got;
    return bytes;
  };
  auto byte = [&]() -> int { return at < data.size() ? data[at++] : 0; };
  input.ega = byte() & 1;
  input.keys = take(static_cast<size_t>(byte() & 7));
  for (const char* name : show_file_names) {
    const bool present = byte() & 1;
    const size_t length = static_cast<size_t>(byte()) | static_cast<size_t>(byte()) << 8 |
                          static_cast<size_t>(byte()) << 16;
    const bool repeated = name == repeated_file_name;
    std::vector<uint8_t> bytes = take(repeated ? std::min(length, sample_pattern_bytes) : length);
    if (repeated && !bytes.empty()) {
      const size_t pattern = bytes.size();
      bytes.resize(length);
      // Doubling copies: the fuzzer's instrumentation makes a loop per byte cost more than the
      // show.
      for (size_t done = pattern; done < length; done *= 2)
        std::copy_n(bytes.begin(), std::min(done, length - done),
                    bytes.begin() + static_cast<ptrdiff_t>(done));
    }
    if (present) input.files.emplace_back(name, std::move(bytes));
  }
  return input;
}

inline std::vector<uint8_t> serialise_show_input(const ShowInput& input) {
  std::vector<uint8_t> out{static_cast<uint8_t>(input.ega),
                           static_cast<uint8_t>(input.keys.size())};
  out.insert(out.end(), input.keys.begin(), input.keys.end());
  for (const char* name : show_file_names) {
    const std::vector<uint8_t>* bytes = nullptr;
    for (const auto& [file_name, file_bytes] : input.files)
      if (file_name == name) bytes = &file_bytes;
    const size_t length = bytes ? bytes->size() : 0;
    out.insert(out.end(), {static_cast<uint8_t>(bytes != nullptr), static_cast<uint8_t>(length),
                           static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length >> 16)});
    if (!bytes) continue;
    const size_t given =
        name == repeated_file_name ? std::min(length, sample_pattern_bytes) : length;
    out.insert(out.end(), bytes->begin(), bytes->begin() + static_cast<ptrdiff_t>(given));
  }
  return out;
}

}  // namespace retrace::fuzz
