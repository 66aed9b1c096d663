/*
 * Fills a fresh in-memory source with each embedded show file under its own name for the machine.
 */
#include "app/common/builtin_show.h"

namespace retrace {

std::shared_ptr<platform::MemoryDataSource> builtin_data_source() {
  auto source = std::make_shared<platform::MemoryDataSource>();
  for (BuiltinFile& file : builtin_show_files()) source->add(file.name, std::move(file.bytes));
  return source;
}

}  // namespace retrace
