#pragma once
// A folder of a test's own, gone with everything in it when the test is done.
#include <filesystem>
#include <string>
#include <vector>

namespace retrace::test_support {

// A fresh, empty folder, removed with everything in it when the object goes.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& path() const { return path_; }
  const std::filesystem::path& fs_path() const { return fs_path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  // Names of the entries in the folder, sorted.
  std::vector<std::string> entries() const;

 private:
  std::string path_;
  std::filesystem::path fs_path_;
};

}  // namespace retrace::test_support
