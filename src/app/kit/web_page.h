#pragma once
// The web page's files (index.html, the player's wasm and script, the page's script and sound
// worklet), embedded in the kit when it was built; empty when the kit was built without them.
#include <cstdint>
#include <string>
#include <vector>

namespace retrace {

struct WebPageFile {
  std::string name;
  std::vector<uint8_t> bytes;
};

std::vector<WebPageFile> web_page_files();
// Whether web_page_files() holds the page, without copying it.
bool web_page_built_in();

}  // namespace retrace
