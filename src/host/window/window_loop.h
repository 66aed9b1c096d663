#pragma once
// The window's thread: waits for events or the next picture, presents the newest picture, and
// handles the window's keys, resizing and closing, until the show has ended. Or, refresh by
// refresh, the same from the show's thread for the picture it shows (window_steps.h).
//
// What it takes from the show's thread comes through the mailbox (pictures); what it gives goes
// back the same way (keys, a request to stop). The presenter is its alone.
#include <SDL.h>

#include <cstdint>
#include <filesystem>

#include "host/run_stats.h"
#include "host/window/repeat_counter.h"
#include "host/window/wall_pacer.h"
#include "host/window/window_mailbox.h"
#include "host/window/window_presenter.h"
#include "host/window/window_steps.h"

namespace retrace::host {

class WindowLoop : public WindowSteps {
 public:
  using Clock = WallPacer::Clock;

  WindowLoop(WindowPresenter& presenter, WindowMailbox& mailbox, Clock::time_point start);

  // Until the show's thread says it finished (WindowMailbox::show_finished).
  void run();
  // The show's own picture, which stays as it is until the show's next refresh: a screenshot
  // taken among the events that follow is of the picture on the screen.
  void show(const platform::Picture& picture, bool lamp_lit,
            const platform::LineChanges& changes) override;

  PictureCounts counts(uint64_t stalled_refreshes) const;

 private:
  void present(const platform::Picture& picture, bool lamp_lit,
               const platform::LineChanges* changes);
  void take_events();
  void handle(const SDL_Event& event);
  void key_down(const SDL_KeyboardEvent& key);
  void key_up(const SDL_KeyboardEvent& key);
  void save_picture();

  WindowPresenter& presenter_;
  WindowMailbox& mailbox_;
  Clock::time_point start_;
  RepeatCounter repeats_;
  std::filesystem::path screenshot_folder_;
  platform::Picture picture_;  // the last picture taken from the mailbox
  platform::LineChanges changes_;
  const platform::Picture* shown_ = &picture_;  // the picture shown now
  Clock::time_point lamp_until_{};
  uint64_t drawn_ = 0;
  bool redraw_ = false;
  bool swallow_return_release_ = false;
};

// Seconds from `from` to `to`.
double seconds_between(WallPacer::Clock::time_point from, WallPacer::Clock::time_point to);

}  // namespace retrace::host
