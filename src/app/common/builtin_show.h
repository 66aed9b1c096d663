#pragma once
// The built-in show: its five data files, embedded in the binaries at build time.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/dos/data_source.h"

namespace retrace {

struct BuiltinFile {
  std::string name;
  std::vector<uint8_t> bytes;
};

std::vector<BuiltinFile> builtin_show_files();

// The built-in show as the machine reads it.
std::shared_ptr<platform::MemoryDataSource> builtin_data_source();

}  // namespace retrace
