#include "app/player_data.h"

#include "app/builtin_show.h"
#include "kit/show_check.h"

namespace retrace::app {

std::shared_ptr<platform::MemoryDataSource> builtin_data_source() {
  auto source = std::make_shared<platform::MemoryDataSource>();
  for (BuiltinFile& file : builtin_show_files()) source->add(file.name, std::move(file.bytes));
  return source;
}

std::shared_ptr<platform::DataSource> choose_data_source(const std::string& data_folder,
                                                         bool builtin, std::string& note) {
  if (builtin) return builtin_data_source();
  if (!data_folder.empty()) return std::make_shared<platform::DirectoryDataSource>(data_folder);
  auto here = std::make_shared<platform::DirectoryDataSource>(".");
  for (const char* name : kit::show_file_names) {
    if (here->contains(name)) return here;
  }
  note = "no show files in the current folder: playing the built-in show";
  return builtin_data_source();
}

}  // namespace retrace::app
