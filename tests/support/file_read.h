#pragma once
// What a test reads back from a file a program wrote: the whole of it, as text or as bytes, or
// its lines. Each is empty when the file cannot be read.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace retrace::test_support {

std::string read_text(const std::filesystem::path& path);
std::vector<uint8_t> read_bytes(const std::filesystem::path& path);
std::vector<std::string> read_lines(const std::filesystem::path& path);

}  // namespace retrace::test_support
