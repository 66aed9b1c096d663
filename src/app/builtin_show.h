#pragma once
// The built-in show: its five data files, embedded in the binaries at build time.
#include <cstdint>
#include <string>
#include <vector>

namespace retrace {

struct BuiltinFile {
  std::string name;
  std::vector<uint8_t> bytes;
};

std::vector<BuiltinFile> builtin_show_files();

}  // namespace retrace
