#include "host/session/key_relay.h"

#include "platform/board/keyboard_controller.h"

namespace retrace::host {
namespace {

// Retraces after an Esc press that are enough for the program to have looked at port 60h, when
// no frame wait says so sooner.
constexpr int escape_hold_retraces = 2;

}  // namespace

void KeyRelay::key_down(uint8_t make_code) {
  queue_.push_back(make_code);
}

void KeyRelay::key_up(uint8_t make_code) {
  queue_.push_back(static_cast<uint8_t>(make_code | platform::break_code_bit));
}

void KeyRelay::frame_checked() {
  if (escape_sent_) ++checks_since_escape_;
}

bool KeyRelay::escape_unseen() const {
  return escape_sent_ && checks_since_escape_ == 0 && retraces_since_escape_ < escape_hold_retraces;
}

std::vector<uint8_t> KeyRelay::take_ready() {
  if (escape_sent_) ++retraces_since_escape_;
  std::vector<uint8_t> ready;
  constexpr uint8_t escape_release = platform::scan_code_escape | platform::break_code_bit;
  while (!queue_.empty()) {
    const uint8_t code = queue_.front();
    if (code == escape_release && escape_unseen()) break;
    queue_.pop_front();
    ready.push_back(code);
    if (code == platform::scan_code_escape) {
      escape_sent_ = true;
      checks_since_escape_ = 0;
      retraces_since_escape_ = 0;
    } else if (code == escape_release) {
      escape_sent_ = false;
    }
  }
  return ready;
}

}  // namespace retrace::host
