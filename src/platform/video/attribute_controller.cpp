#include "platform/video/attribute_controller.h"

namespace retrace::platform {

void AttributeController::write_port(uint8_t value) {
  if (expecting_index_) {
    index_ = value & 0x1F;
  } else if (index_ < register_count) {
    registers_[index_] = value;
  }
  expecting_index_ = !expecting_index_;
}

}  // namespace retrace::platform
