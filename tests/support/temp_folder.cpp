#include "support/temp_folder.h"

#include <stdlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace retrace::test_support {
namespace fs = std::filesystem;

TempFolder::TempFolder() {
  // mkdtemp picks a name nobody else holds, so no other run's folder is ever cleared to make room.
  const fs::path parent = fs::temp_directory_path();
  std::string pattern = (parent / "retrace-test-XXXXXX").string();
  if (!::mkdtemp(pattern.data()))
    throw std::runtime_error("cannot make a folder in " + parent.string() + ": " +
                             std::strerror(errno));
  path_ = pattern;
  fs_path_ = pattern;
}

TempFolder::~TempFolder() {
  std::error_code ec;
  // A test may have taken the folder's own write permission away; without it nothing inside goes.
  fs::permissions(fs_path_, fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(fs_path_, ec);
}

std::vector<std::string> TempFolder::entries() const {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(fs_path_))
    names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace retrace::test_support
