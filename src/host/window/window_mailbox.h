#pragma once
// What the show's thread and the window's thread hand each other. The emulated machine and the
// program run on the show's thread; SDL's window, events and presents stay on the window's (the
// main) thread, so a present that waits for the display never holds the show back.
//
// Pictures go one way through a mailbox of one: the latest finished picture wins, and one that is
// replaced before the window took it counts as dropped. The drive lamp rides along, lit when it
// was lit for any picture since the window last took one, so a flash is not lost with a dropped
// picture. Keys and a request to stop go the other way; the show's thread sleeps here until its
// next deadline, and a stop wakes it at once.
//
// The window's thread waits here for the next picture, not in SDL's wait for events: SDL wakes
// that wait by sending the window an event through the display server, which costs the server and
// both threads a round of work per picture, and a wake sent from the show's thread as the window
// goes away can reach the server after the window has gone (an error that ends the player). The
// window takes the display's events each time it wakes, which with pictures at the refresh rate
// is soon enough for keys and resizing.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/exit_status.h"
#include "platform/video/picture.h"
#include "platform/video/scan_out.h"

namespace retrace::host {

struct WindowKey {
  uint8_t make_code;
  bool down;
};

class WindowMailbox {
 public:
  using Clock = std::chrono::steady_clock;

  // --- The show's thread.
  // Hands over `picture` (its buffer is swapped with the mailbox's; what comes back is to be
  // overwritten), with what is known of the lines it shares with the show's earlier pictures.
  void post_picture(platform::Picture& picture, bool lamp_lit,
                    platform::LineChanges* changes = nullptr);
  // The keys the window queued since the last call, in order.
  std::vector<WindowKey> take_keys();
  // Sleeps until `deadline`; returns the stop status when a stop was asked for (at once, or
  // during the sleep).
  std::optional<ExitStatus> sleep_until(Clock::time_point deadline);
  std::optional<ExitStatus> stop_requested() const;
  // The program has ended: nothing more will be posted.
  void show_finished();

  // --- The window's thread.
  // Waits until a picture is waiting, the show has ended or `deadline` has come; true for the
  // first two.
  bool wait_for_picture(Clock::time_point deadline);
  // The newest picture, when one came since the last call: swapped into `picture` (and its line
  // changes into `changes`).
  bool take_picture(platform::Picture& picture, bool& lamp_lit,
                    platform::LineChanges* changes = nullptr);
  void queue_key(WindowKey key);
  // Asks the show to stop with exit status `status` (the first request holds).
  void request_stop(ExitStatus status);
  bool finished() const;
  // Pictures replaced before the window took them.
  uint64_t dropped_pictures() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable stop_changed_;
  std::condition_variable picture_or_end_;
  platform::Picture pending_;
  platform::LineChanges pending_changes_;
  bool has_picture_ = false;
  bool lamp_lit_ = false;
  uint64_t dropped_ = 0;
  std::vector<WindowKey> keys_;
  std::optional<ExitStatus> stop_;
  bool finished_ = false;
};

}  // namespace retrace::host
