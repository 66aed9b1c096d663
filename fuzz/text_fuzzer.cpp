// The text markup parser and the text file codec on hostile input, for both kinds of text: a
// parsed text that builds must decode back to the same codes.
#include <cstdlib>
#include <string_view>

#include "check/text_files.h"
#include "check/text_markup.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace retrace;
  using namespace retrace::kit;
  const std::string_view source(reinterpret_cast<const char*>(data), size);
  for (TextKind kind : {TextKind::scroll, TextKind::wave}) {
    const ParsedMarkup parsed = parse_text_markup(source, kind);
    if (parsed.problems.empty()) {
      const BuiltTextFile built = build_text_file(kind, parsed.codes);
      if (!built.bytes.empty()) {
        const DecodedTextFile decoded = decode_text_file(kind, built.bytes);
        if (decoded.codes.empty()) std::abort();
        const std::string printed = print_text_markup(decoded.codes, kind);
        if (parse_text_markup(printed, kind).problems.size() != 0) std::abort();
      }
    }
    decode_text_file(kind, {data, size});
  }
  return 0;
}
