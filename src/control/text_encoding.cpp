/*
 * Checks at compile time that 0x20 decodes to 1 to 32 under the starting key.
 */
#include "control/text_encoding.h"

namespace retrace {

static_assert(decode_text_byte(0x20, text_starting_key) >= 1 &&
                  decode_text_byte(0x20, text_starting_key) <= 32,
              "the wave text must begin with a blank");

}  // namespace retrace
