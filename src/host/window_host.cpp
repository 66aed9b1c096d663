/*
 * Plays a program in a window at real-time pace. run_window opens the observation output and the
 * window, builds the machine and the program, and attaches a WindowObserver for as long as
 * run_program runs. The machine's callbacks then do the work: each retrace fills picture_, waits
 * for its wall time, lets the matcher decide whether to present, and polls the window's events.
 * Key presses pass through keys_ on their way to the machine, and closing the window ends the run
 * by throwing MachineStop out of the callback.
 */
#include "host/window_host.h"

#include <chrono>
#include <cstdio>
#include <filesystem>

#include "host/refresh_matcher.h"
#include "host/run_stats.h"
#include "host/stop_signals.h"
#include "host/wall_pacer.h"
#include "host/window_keys.h"
#include "host/window_presenter.h"
#include "host/window_screenshot.h"
#include "platform/video/scan_out.h"

namespace retrace::host {
namespace {

using Clock = WallPacer::Clock;

// How many refreshes the host may fall behind before the pacer gives up on catching up.
constexpr double max_lag_refreshes = 4;
// Presents that wait for the host's refresh and still make the show fall this many times behind
// (a slow renderer, a swap that waits longer than a refresh) stop waiting: the pace comes first.
constexpr uint64_t re_anchors_before_unsynchronising = 2;

double seconds_between(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

// Runs the show in real time: at every retrace the finished refresh is scanned out, the thread
// sleeps until that virtual moment's wall time, the picture is presented and the window's events
// are handled; keys go to the machine there too.
class WindowObserver : public platform::MachineObserver {
 public:
  WindowObserver(const ShowOptions& options, Observation& observation, const Program& program,
                 TypedKeyFeeder& typed, WindowPresenter& presenter, Clock::time_point start,
                 double refresh_seconds)
      : options_(options),
        observation_(observation),
        program_(program),
        typed_(typed),
        presenter_(presenter),
        start_(start),
        pacer_(refresh_seconds, max_lag_refreshes),
        matcher_(refresh_seconds, presenter.synchronised_refresh_seconds()),
        screenshot_folder_(std::filesystem::current_path()) {
    pacer_.anchor(start, 0);
  }

  void frame_wait_began(platform::Machine& machine, uint32_t frame) override {
    observation_.frame_wait_began(machine, program_, frame);
    keys_.frame_checked();
    // This key goes straight to the machine, not through keys_, and is sent when the frame number
    // equals the option exactly.
    if (options_.esc_after && frame == *options_.esc_after)
      machine.key_event(platform::scan_code_escape);
  }

  void retrace_began(platform::Machine& machine) override {
    stop_if_signalled();
    platform::scan_out(machine.video(), machine.refresh_number(), picture_);
    const double virtual_now = machine.clock().seconds_at(machine.clock().now());
    const Clock::time_point due = pacer_.deadline(virtual_now, Clock::now());
    sleep_until(due);
    const Clock::time_point woke = Clock::now();
    observation_.retrace_began(static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(woke - start_).count()));
    // The matcher gets the planned time, not the wake-up time, so oversleeping does not sway its
    // choice. When it declines, the picture is skipped but the events below are still handled.
    if (matcher_.picture_ready(seconds_between(start_, due))) {
      presenter_.present(picture_);
      // Read again because present may block until the host's refresh; the span from woke to
      // returned tells the matcher how long that took.
      const Clock::time_point returned = Clock::now();
      matcher_.presented(seconds_between(start_, returned), seconds_between(woke, returned));
    }
    if (presenter_.synchronised_refresh_seconds() > 0 &&
        pacer_.re_anchors() >= re_anchors_before_unsynchronising) {
      // Both must switch together, since the matcher was built from the presenter's refresh
      // period.
      presenter_.stop_synchronising();
      matcher_.stop_synchronising();
    }
    // Events are polled before the ready keys are taken, so a key pressed during the sleep can
    // reach the machine at this retrace. F12 handled here saves the refresh just scanned out, even
    // if it was not presented.
    handle_events();
    for (const uint8_t code : keys_.take_ready()) machine.key_event(code);
  }

  void keystroke_awaited(platform::Machine& machine) override {
    // Nothing typed is left: the wait goes on in real time, and the window's keys may answer.
    typed_.feed(machine);
  }

  void port_written(uint64_t clock, uint16_t port, uint8_t value) override {
    if (observation_.wants_port_writes()) observation_.port_written(clock, port, value);
  }

  // Drops have two sources that are added up: pictures the matcher held back and refreshes the
  // pacer gave up on. With 3 of the first and 2 of the second, 5 are reported.
  PictureCounts counts() const {
    return {matcher_.presented_pictures(), matcher_.dropped_pictures() + pacer_.dropped_refreshes(),
            matcher_.repeated_pictures()};
  }

 private:
  // Drains the whole SDL queue. A quit or close request throws, which leaves later events unread
  // and unwinds through retrace_began.
  void handle_events() {
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
      switch (event.type) {
        case SDL_QUIT:
          throw platform::MachineStop{0, ""};
        case SDL_WINDOWEVENT:
          if (event.window.event == SDL_WINDOWEVENT_CLOSE) throw platform::MachineStop{0, ""};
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
  }

  // Keys that belong to the window, not to the emulated keyboard.
  bool window_key(const SDL_KeyboardEvent& key) const {
    const SDL_Scancode code = key.keysym.scancode;
    return code == SDL_SCANCODE_F11 || code == SDL_SCANCODE_F12 ||
           (code == SDL_SCANCODE_RETURN && (key.keysym.mod & KMOD_ALT));
  }

  void key_down(const SDL_KeyboardEvent& key) {
    if (window_key(key)) {
      // Auto-repeat is ignored for window keys; otherwise holding F11 would keep flipping the
      // window and holding F12 would keep writing files.
      if (key.repeat) return;
      if (key.keysym.scancode == SDL_SCANCODE_F12) {
        save_picture();
      } else {
        presenter_.toggle_fullscreen();
        // The machine did not see this press, so it must not see the release either. A flag is
        // needed because Alt may already be up by then, leaving a plain Return.
        if (key.keysym.scancode == SDL_SCANCODE_RETURN) swallow_return_release_ = true;
      }
      return;
    }
    // Keys without a make code are ignored. Auto-repeats of the others are passed on as further
    // key_down calls.
    if (const auto make = pc_make_code(key.keysym.scancode)) keys_.key_down(*make);
  }

  void key_up(const SDL_KeyboardEvent& key) {
    const SDL_Scancode code = key.keysym.scancode;
    if (code == SDL_SCANCODE_F11 || code == SDL_SCANCODE_F12) return;
    if (code == SDL_SCANCODE_RETURN && swallow_return_release_) {
      swallow_return_release_ = false;
      return;
    }
    if (const auto make = pc_make_code(code)) keys_.key_up(*make);
  }

  void save_picture() {
    std::string path, error;
    if (save_screenshot(picture_, screenshot_folder_, path, error)) {
      std::fprintf(stderr, "retrace: screenshot saved to %s\n", path.c_str());
    } else {
      std::fprintf(stderr, "retrace: no screenshot: %s\n", error.c_str());
    }
  }

  // The references are borrowed: run_window creates what they refer to before the observer, so it
  // outlives it.
  const ShowOptions& options_;
  Observation& observation_;
  const Program& program_;
  TypedKeyFeeder& typed_;
  WindowPresenter& presenter_;
  Clock::time_point start_;
  WallPacer pacer_;
  RefreshMatcher matcher_;
  KeyRelay keys_;
  // Taken once at construction, so a later change of working directory does not move the
  // screenshots.
  std::filesystem::path screenshot_folder_;
  platform::Picture picture_;
  bool swallow_return_release_ = false;
};

}  // namespace

RunResult run_window(const ShowOptions& show, const WindowOptions& window) {
  Observation observation;
  ObservationOptions observation_options = show.observation;
  observation_options.trace_wall_clock = true;
  std::string error;
  if (!observation.open(observation_options, error)) return {3, error};

  std::unique_ptr<WindowPresenter> presenter =
      WindowPresenter::open(window.scale, window.fullscreen, error);
  if (!presenter) return {3, error};

  platform::Machine machine({show.adapter, show.data, show.rom_font});
  auto program = std::make_unique<Program>(machine);
  TypedKeyFeeder typed(show.typed_keys);
  typed.preload(machine);
  // Read after the set-up, so the time spent opening the window and building the machine does not
  // count as show time.
  const Clock::time_point start = Clock::now();
  WindowObserver observer(show, observation, *program, typed, *presenter, start,
                          machine.clock().seconds_at(machine.frame_period()));
  machine.set_observer(&observer);

  RunResult result = run_program(*program);
  // Locals are destroyed in reverse order, so the observer goes before the machine; detaching
  // leaves the machine no pointer to it.
  machine.set_observer(nullptr);
  // finish is called whatever the run's outcome, but its error replaces the result only after a
  // successful run, so an earlier failure keeps its own status and message.
  if (!observation.finish(error) && result.status == 0) result = {3, error};

  if (show.stats) {
    print_run_stats({observation.frames_seen(), machine.clock().seconds_at(machine.clock().now()),
                     seconds_between(start, Clock::now()), observer.counts()},
                    stderr);
  }
  return result;
}

}  // namespace retrace::host
