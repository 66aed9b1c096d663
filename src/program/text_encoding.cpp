#include "program/text_encoding.h"

namespace retrace {

static_assert(decode_text_byte(0x20, text_starting_key) >= 1 &&
                  decode_text_byte(0x20, text_starting_key) <= 32,
              "the wave text must begin with a blank");
static_assert(encode_text_byte(decode_text_byte(0xA7, 0x33), 0x33) == 0xA7);

}  // namespace retrace
