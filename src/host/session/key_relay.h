#pragma once
// Keys from a host's keyboard on their way to the emulated one, in the order they came.
#include <cstdint>
#include <deque>
#include <vector>

namespace retrace::host {

// Codes on their way to port 60h. A press and release of Esc may both arrive between two
// retraces; the program looks at port 60h once a frame, so the release is held back until the
// program has looked at least once after the press (the next frame's wait began), or two
// retraces have passed (the text-mode prompt, where no frames are counted). Whatever came after a
// held release waits behind it, so keys keep their order.
class KeyRelay {
 public:
  void key_down(uint8_t make_code);
  void key_up(uint8_t make_code);
  // The program began a frame's retrace wait: it has checked port 60h since the last retrace.
  void frame_checked();
  // A retrace begins; returns the codes to send to the machine now, in order.
  std::vector<uint8_t> take_ready();

 private:
  bool escape_unseen() const;

  std::deque<uint8_t> queue_;
  bool escape_sent_ = false;  // an Esc press went out and its release has not
  int checks_since_escape_ = 0;
  int retraces_since_escape_ = 0;
};

}  // namespace retrace::host
