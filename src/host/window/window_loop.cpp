/*
 * Turns pictures and SDL events into presents, key codes and stop requests. The loop in run() and
 * the per-refresh show() share present() and take_events(), so both treat keys, the lamp and
 * redraws alike. present() leaves shown_ pointing at the caller's picture, not at a copy; later
 * redraws and screenshots read through it, so that picture has to stay alive until the next one is
 * presented. A resize or an expose draws nothing itself: it sets redraw_, which the next present
 * passes on and clears.
 */
#include "host/window/window_loop.h"

#include <cstdio>

#include "host/window/window_keys.h"
#include "host/window/window_screenshot.h"

namespace retrace::host {
namespace {
// A lit lamp stays lit at least this long, so that the shortest flash is seen.
constexpr auto lamp_hold = std::chrono::milliseconds(60);
// The window's thread waits for the next picture at most this long before it takes the display's
// events anyway: how late a key, a resize or a close is seen when no picture comes (the show
// posts one every refresh, 14 to 17 ms apart).
constexpr auto longest_picture_wait = std::chrono::milliseconds(20);

// Keys that belong to the window, not to the emulated keyboard.
bool window_key(const SDL_KeyboardEvent& key) {
  const SDL_Scancode code = key.keysym.scancode;
  // Return counts only with Alt held; alone it goes on to the emulated keyboard.
  return code == SDL_SCANCODE_F11 || code == SDL_SCANCODE_F12 ||
         (code == SDL_SCANCODE_RETURN && (key.keysym.mod & KMOD_ALT));
}
}  // namespace

double seconds_between(WallPacer::Clock::time_point from, WallPacer::Clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

WindowLoop::WindowLoop(WindowPresenter& presenter, WindowMailbox& mailbox, Clock::time_point start)
    : presenter_(presenter),
      mailbox_(mailbox),
      start_(start),
      repeats_(presenter.synchronised_refresh_seconds()),
      screenshot_folder_(std::filesystem::current_path()) {}

void WindowLoop::run() {
  while (!mailbox_.finished()) {
    mailbox_.wait_for_picture(Clock::now() + longest_picture_wait);
    take_events();
    bool lamp_lit = false;
    if (mailbox_.take_picture(picture_, lamp_lit, &changes_)) {
      present(picture_, lamp_lit, &changes_);
    } else if (redraw_ && shown_->width > 0) {
      // No new picture came but the window needs repainting: the shown one is drawn again without
      // telling repeats_, so it does not count as another presented picture. Before the first
      // picture redraw_ stays set and goes to that picture's present.
      drawn_ += presenter_.present(*shown_, Clock::now() < lamp_until_, redraw_, &changes_);
      redraw_ = false;
    }
  }
}

void WindowLoop::show(const platform::Picture& picture, bool lamp_lit,
                      const platform::LineChanges& changes) {
  present(picture, lamp_lit, &changes);
  take_events();
}

PictureCounts WindowLoop::counts(uint64_t stalled_refreshes) const {
  return {repeats_.presented_pictures(), mailbox_.dropped_pictures() + stalled_refreshes,
          repeats_.repeated_refreshes(), drawn_};
}

void WindowLoop::present(const platform::Picture& picture, bool lamp_lit,
                         const platform::LineChanges* changes) {
  shown_ = &picture;
  const Clock::time_point now = Clock::now();
  // Each lit picture moves the end 60 ms on: after one at 0 ms, dark pictures at 16, 32 and 48 ms
  // still show the lamp lit, the one at 64 ms does not.
  if (lamp_lit) lamp_until_ = now + lamp_hold;
  drawn_ += presenter_.present(picture, now < lamp_until_, redraw_, changes);
  // The clock is read anew because the present itself may have taken time; `now` would date the
  // picture too early.
  repeats_.presented(seconds_between(start_, Clock::now()));
  redraw_ = false;
}

void WindowLoop::take_events() {
  SDL_Event event;
  while (SDL_PollEvent(&event)) handle(event);
}

void WindowLoop::handle(const SDL_Event& event) {
  switch (event.type) {
    case SDL_QUIT:
      mailbox_.request_stop(ExitStatus::done);
      break;
    case SDL_WINDOWEVENT:
      if (event.window.event == SDL_WINDOWEVENT_CLOSE) mailbox_.request_stop(ExitStatus::done);
      if (event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED ||
          event.window.event == SDL_WINDOWEVENT_EXPOSED ||
          event.window.event == SDL_WINDOWEVENT_SHOWN ||
          event.window.event == SDL_WINDOWEVENT_RESTORED)
        redraw_ = true;
      break;
    case SDL_SYSWMEVENT:
      if (event.syswm.msg) presenter_.note_system_event(*event.syswm.msg);
      break;
    case SDL_KEYDOWN:
      key_down(event.key);
      break;
    case SDL_KEYUP:
      key_up(event.key);
      break;
    default:
      break;
  }
}

void WindowLoop::key_down(const SDL_KeyboardEvent& key) {
  if (window_key(key)) {
    if (key.repeat) return;
    if (key.keysym.scancode == SDL_SCANCODE_F12) {
      save_picture();
    } else {
      presenter_.toggle_fullscreen();
      // The release of Return may come after Alt is up, when nothing marks it as the window's. The
      // flag drops that one release, so the emulated keyboard gets no break code for a press it
      // was never sent.
      if (key.keysym.scancode == SDL_SCANCODE_RETURN) swallow_return_release_ = true;
    }
    return;
  }
  // Repeats are passed on here, so a held key queues its make code again and again.
  if (const auto make = pc_make_code(key.keysym.scancode)) mailbox_.queue_key({*make, true});
}

void WindowLoop::key_up(const SDL_KeyboardEvent& key) {
  const SDL_Scancode code = key.keysym.scancode;
  if (code == SDL_SCANCODE_F11 || code == SDL_SCANCODE_F12) return;
  if (code == SDL_SCANCODE_RETURN && swallow_return_release_) {
    swallow_return_release_ = false;
    return;
  }
  if (const auto make = pc_make_code(code)) mailbox_.queue_key({*make, false});
}

void WindowLoop::save_picture() {
  std::string path, error;
  if (shown_->width == 0) {
    std::fputs("retrace: no screenshot: nothing is shown yet\n", stderr);
  } else if (save_screenshot(*shown_, screenshot_folder_, path, error)) {
    std::fprintf(stderr, "retrace: screenshot saved to %s\n", path.c_str());
  } else {
    std::fprintf(stderr, "retrace: no screenshot: %s\n", error.c_str());
  }
}

}  // namespace retrace::host
