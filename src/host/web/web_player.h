#pragma once
// The page's player: what the page has handed in, for the parts of the page built beside it.
#include <cstdint>
#include <string>
#include <vector>

namespace retrace::host {

struct GivenFile {
  std::string name;
  std::vector<uint8_t> bytes;  // the file's start: as much of it as the player reads
  uint64_t size = 0;           // the whole file's length
};

// The show's files as the page gave them (web_add_file), in that order.
const std::vector<GivenFile>& given_files();

}  // namespace retrace::host
