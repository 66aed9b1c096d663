#include "platform/video/sequencer.h"

namespace retrace::platform {

void Sequencer::write_data(uint8_t value) {
  if (index_ < registers_.size()) registers_[index_] = value;
}

}  // namespace retrace::platform
