#include "host/window/window_host.h"

#include <pthread.h>

#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <thread>

#include "host/run_stats.h"
#include "host/stop_signals.h"
#include "host/window/audio_output.h"
#include "host/window/display_loss.h"
#include "host/window/folder_watch.h"
#include "host/window/live_sound.h"
#include "host/window/message_bar.h"
#include "host/window/repeat_counter.h"
#include "host/window/wall_pacer.h"
#include "host/window/window_keys.h"
#include "host/window/window_mailbox.h"
#include "host/window/window_presenter.h"
#include "host/window/window_screenshot.h"
#include "platform/video/scan_out.h"
#include "program/formats.h"

namespace retrace::host {
namespace {

using Clock = WallPacer::Clock;

// How many refreshes the show may fall behind before the pacer takes it as a stall (a suspended
// process, a machine under load) and starts again from now instead of rushing to catch up.
constexpr double max_lag_refreshes = 4;
// A lit lamp stays lit at least this long, so that the shortest flash is seen.
constexpr auto lamp_hold = std::chrono::milliseconds(60);
// The window's thread waits for the next picture at most this long before it takes the display's
// events anyway: how late a key, a resize or a close is seen when no picture comes (the show
// posts one every refresh, 14 to 17 ms apart).
constexpr auto longest_picture_wait = std::chrono::milliseconds(20);
// A watched folder's changes are taken up once it has been quiet this long, so that a file
// written in several steps, or several files saved together, restart the show once.
constexpr auto settle_time = std::chrono::milliseconds(250);
// The message bar: characters to a line, and lines at most.
constexpr int message_columns = 78;
constexpr int message_lines = 12;

// How often the window is drawn again while a watched folder is waited for.
constexpr auto waiting_redraw = std::chrono::milliseconds(50);
constexpr uint8_t escape_make_code = 0x01;

// What a watched show's thread keeps from one run of the show to the next.
struct WatchState {
  const WatchOptions* options = nullptr;
  FolderWatch watch;
  std::vector<std::string> bar;  // the failing check's lines, shown until the files are fixed
};

// Why a watched folder cannot be played yet, for the bar and the terminal; nothing when it can.
std::vector<std::string> waiting_messages(const WatchOptions& options) {
  auto [errors, missing] = options.check();
  if (errors.empty()) return {};
  std::string first = options.folder + ": ";
  if (missing.empty()) {
    first += "the check fails; the show starts when it passes";
  } else {
    first += "waiting for ";
    for (size_t i = 0; i < missing.size(); ++i) first += (i ? ", " : "") + missing[i];
  }
  errors.insert(errors.begin(), first);
  return errors;
}

double seconds_between(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

// The window's part of a refresh when the show's thread does it too: the picture presented where
// it is, without going through the mailbox, then the display's events.
class WindowSteps {
 public:
  virtual void show(const platform::Picture& picture, bool lamp_lit,
                    const platform::LineChanges& changes) = 0;

 protected:
  ~WindowSteps() = default;
};

// The show's thread: at every retrace the finished refresh is scanned out, the thread sleeps
// until that virtual moment's wall deadline, then the sound up to now goes to the device and the
// recordings (the session's part), the picture to the window and the window's keys to the
// session's relay. With `window`, the show's thread is the window's too and presents the picture
// itself before it goes on: then the one picture is rewritten where it changed since the refresh
// before and presented again.
class WindowShowHost : public SessionHost {
 public:
  WindowShowHost(ShowOutputs& outputs, WindowMailbox& mailbox, Clock::time_point start,
                 double refresh_seconds, WatchState* watch, WindowSteps* window)
      : outputs_(outputs),
        mailbox_(mailbox),
        start_(start),
        pacer_(refresh_seconds, max_lag_refreshes),
        watch_(watch),
        window_(window) {
    pacer_.anchor(start, 0);
  }

  void retrace_began(ShowSession& session) override {
    platform::Machine& machine = session.machine();
    scan_out_.scan_out(machine.video(), machine.refresh_number(), picture_);
    scan_out_.describe_last(changes_);
    const double virtual_now = machine.clock().seconds_at(machine.clock().now());
    std::optional<ExitStatus> stop = stop_status();
    if (!stop) stop = mailbox_.sleep_until(pacer_.deadline(virtual_now, Clock::now()));
    if (!stop) stop = stop_status();
    // A stop still gives the frame its wall clock: every trace line carries one.
    outputs_.observation().retrace_began(static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start_).count()));
    if (stop) throw platform::MachineStop{*stop, ""};
  }

  const platform::Picture* picture() const override { return &picture_; }

  void refreshed(ShowSession& session) override {
    if (watch_) {
      take_up_changes();
      // Over the picture only in the window: the recordings keep the show as it is.
      if (!watch_->bar.empty()) {
        draw_message_bar(picture_, watch_->bar, session.options().rom_font);
        scan_out_.forget(picture_);
        changes_.source = 0;
      }
    }
    if (window_) {
      show_in_window(session.lamp_lit());
    } else {
      // Posting swaps the picture for the one the window no longer needs.
      mailbox_.post_picture(picture_, session.lamp_lit(), &changes_);
    }
    for (const WindowKey& key : mailbox_.take_keys()) {
      if (key.down) {
        session.keys().key_down(key.make_code);
      } else {
        session.keys().key_up(key.make_code);
      }
    }
  }

  // With nothing typed left, the wait goes on in real time, retrace by retrace, and the window's
  // keys may answer.
  void keystroke_awaited(ShowSession&) override {
    if (const auto stop = stop_status()) throw platform::MachineStop{*stop, ""};
  }

  void note(const std::string& line) override {
    std::fprintf(stderr, "retrace: %s\n", line.c_str());
  }

  uint64_t stalled_refreshes() const { return pacer_.dropped_refreshes(); }
  // The run ended because the watched files changed and passed the check.
  bool restart_requested() const { return restart_; }
  // What failed in the window's part, which stopped the show (status 3); null when nothing did.
  std::exception_ptr window_failure() const { return window_failure_; }

 private:
  // A failure in the window stops the show as it would from the window's own thread: its outputs
  // are finished, and the failure is raised once the run is over.
  void show_in_window(bool lamp_lit) {
    try {
      window_->show(picture_, lamp_lit, changes_);
    } catch (...) {
      window_failure_ = std::current_exception();
      mailbox_.request_stop(ExitStatus::host_fault);
      throw platform::MachineStop{ExitStatus::host_fault, ""};
    }
  }

  void take_up_changes() {
    const Clock::time_point now = Clock::now();
    if (watch_->watch.changed()) changed_at_ = now;
    if (!changed_at_ || now - *changed_at_ < settle_time) return;
    changed_at_.reset();
    const std::string& folder = watch_->options->folder;
    const std::vector<std::string> errors = watch_->options->check().errors;
    if (errors.empty()) {
      std::fprintf(stderr, "retrace: %s changed: the show starts again\n", folder.c_str());
      restart_ = true;
      throw platform::MachineStop{ExitStatus::done, ""};
    }
    std::fprintf(stderr, "retrace: %s changed, but its check fails; the last good show plays on:\n",
                 folder.c_str());
    for (const std::string& error : errors) std::fprintf(stderr, "retrace: %s\n", error.c_str());
    std::vector<std::string> messages = {folder + ": the check fails; the last good show plays on"};
    messages.insert(messages.end(), errors.begin(), errors.end());
    watch_->bar = message_bar_lines(messages, message_columns, message_lines);
  }

  // The exit status a signal or the window asked to stop with, if one did; a lost display is a
  // fault of the host.
  std::optional<ExitStatus> stop_status() const {
    if (const int signal = pending_stop_signal()) return stopped_by_signal(signal);
    if (display_loss()) return ExitStatus::host_fault;
    return mailbox_.stop_requested();
  }

  ShowOutputs& outputs_;
  WindowMailbox& mailbox_;
  Clock::time_point start_;
  WallPacer pacer_;
  // The pictures go to the window and come back, so each is rewritten only where it changed.
  platform::ChangedLinesScanOut scan_out_;
  platform::Picture picture_;
  platform::LineChanges changes_;  // of picture_, for the window to draw only what changed
  WatchState* watch_;
  WindowSteps* window_;
  std::exception_ptr window_failure_;
  std::optional<Clock::time_point> changed_at_;
  bool restart_ = false;
};

// The keys that answer the prompt as the run that ended answered it; the typed keys as they were
// when it ended before the prompt was answered.
std::vector<TypedKeystroke> answer_of(const ShowSession& session) {
  if (session.frames_seen() == 0) return session.options().typed_keys;
  std::string error;
  return *parse_typed_keys(session.program().control.sound_enabled ? "y" : "n", error);
}

// One run of the show in the window: the session and the outputs attached to it.
struct WindowRun {
  explicit WindowRun(const ShowOptions& options) : session(options), outputs(options) {}
  ShowSession session;
  ShowOutputs outputs;
};

// The window's thread: waits for events or the next picture, presents the newest picture, and
// handles the window's keys, resizing and closing, until the show has ended. Or, refresh by
// refresh, the same from the show's thread for the picture it shows.
class WindowLoop : public WindowSteps {
 public:
  WindowLoop(WindowPresenter& presenter, WindowMailbox& mailbox, Clock::time_point start)
      : presenter_(presenter),
        mailbox_(mailbox),
        start_(start),
        repeats_(presenter.synchronised_refresh_seconds()),
        screenshot_folder_(std::filesystem::current_path()) {}

  void run() {
    while (!mailbox_.finished()) {
      mailbox_.wait_for_picture(Clock::now() + longest_picture_wait);
      take_events();
      bool lamp_lit = false;
      if (mailbox_.take_picture(picture_, lamp_lit, &changes_)) {
        present(picture_, lamp_lit, &changes_);
      } else if (redraw_ && shown_->width > 0) {
        drawn_ += presenter_.present(*shown_, Clock::now() < lamp_until_, redraw_, &changes_);
        redraw_ = false;
      }
    }
  }

  // The show's own picture, which stays as it is until the show's next refresh: a screenshot
  // taken among the events that follow is of the picture on the screen.
  void show(const platform::Picture& picture, bool lamp_lit,
            const platform::LineChanges& changes) override {
    present(picture, lamp_lit, &changes);
    take_events();
  }

  PictureCounts counts(uint64_t stalled_refreshes) const {
    return {repeats_.presented_pictures(), mailbox_.dropped_pictures() + stalled_refreshes,
            repeats_.repeated_refreshes(), drawn_};
  }

 private:
  void present(const platform::Picture& picture, bool lamp_lit,
               const platform::LineChanges* changes) {
    shown_ = &picture;
    const Clock::time_point now = Clock::now();
    if (lamp_lit) lamp_until_ = now + lamp_hold;
    drawn_ += presenter_.present(picture, now < lamp_until_, redraw_, changes);
    repeats_.presented(seconds_between(start_, Clock::now()));
    redraw_ = false;
  }

  void take_events() {
    SDL_Event event;
    while (SDL_PollEvent(&event)) handle(event);
  }

  void handle(const SDL_Event& event) {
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

  // Keys that belong to the window, not to the emulated keyboard.
  static bool window_key(const SDL_KeyboardEvent& key) {
    const SDL_Scancode code = key.keysym.scancode;
    return code == SDL_SCANCODE_F11 || code == SDL_SCANCODE_F12 ||
           (code == SDL_SCANCODE_RETURN && (key.keysym.mod & KMOD_ALT));
  }

  void key_down(const SDL_KeyboardEvent& key) {
    if (window_key(key)) {
      if (key.repeat) return;
      if (key.keysym.scancode == SDL_SCANCODE_F12) {
        save_picture();
      } else {
        presenter_.toggle_fullscreen();
        if (key.keysym.scancode == SDL_SCANCODE_RETURN) swallow_return_release_ = true;
      }
      return;
    }
    if (const auto make = pc_make_code(key.keysym.scancode)) mailbox_.queue_key({*make, true});
  }

  void key_up(const SDL_KeyboardEvent& key) {
    const SDL_Scancode code = key.keysym.scancode;
    if (code == SDL_SCANCODE_F11 || code == SDL_SCANCODE_F12) return;
    if (code == SDL_SCANCODE_RETURN && swallow_return_release_) {
      swallow_return_release_ = false;
      return;
    }
    if (const auto make = pc_make_code(code)) mailbox_.queue_key({*make, false});
  }

  void save_picture() {
    std::string path, error;
    if (shown_->width == 0) {
      std::fputs("retrace: no screenshot: nothing is shown yet\n", stderr);
    } else if (save_screenshot(*shown_, screenshot_folder_, path, error)) {
      std::fprintf(stderr, "retrace: screenshot saved to %s\n", path.c_str());
    } else {
      std::fprintf(stderr, "retrace: no screenshot: %s\n", error.c_str());
    }
  }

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

// Shows `bar` on a dark screen until the watched folder passes its check (nothing then) or the
// window, Esc or a signal ends the wait (its exit status).
std::optional<ExitStatus> wait_for_show(WatchState& watch, std::vector<std::string> messages,
                                        WindowMailbox& mailbox, WindowSteps* window,
                                        const std::array<uint8_t, 1024>& rom_font) {
  platform::Picture picture;
  std::optional<Clock::time_point> changed_at;
  for (;;) {
    for (const std::string& message : messages)
      std::fprintf(stderr, "retrace: %s\n", message.c_str());
    watch.bar = message_bar_lines(messages, message_columns, message_lines);
    for (;;) {
      picture.resize(640, 400);
      draw_message_bar(picture, watch.bar, rom_font);
      platform::LineChanges changes;  // no source: every line is drawn
      if (window) {
        window->show(picture, false, changes);
      } else {
        mailbox.post_picture(picture, false, &changes);
      }
      for (const WindowKey& key : mailbox.take_keys()) {
        if (key.down && key.make_code == escape_make_code) return ExitStatus::done;
      }
      if (const int signal = pending_stop_signal()) return stopped_by_signal(signal);
      if (const auto stop = mailbox.sleep_until(Clock::now() + waiting_redraw)) return stop;
      const Clock::time_point now = Clock::now();
      if (watch.watch.changed()) changed_at = now;
      if (changed_at && now - *changed_at >= settle_time) break;
    }
    changed_at.reset();
    std::vector<std::string> now_wanting = waiting_messages(*watch.options);
    if (now_wanting.empty()) {
      std::fprintf(stderr, "retrace: %s changed: the show starts\n", watch.options->folder.c_str());
      watch.bar.clear();
      return std::nullopt;
    }
    messages = std::move(now_wanting);
  }
}

}  // namespace

RunResult run_window(const ShowOptions& show, const WindowOptions& window,
                     const WatchOptions& watch) {
  ShowOptions current = show;
  std::string error;

  WatchState watch_state;
  watch_state.options = &watch;
  // A watched folder that cannot be played yet is waited for in the window.
  std::vector<std::string> waiting;
  if (!watch.folder.empty()) {
    const std::vector<std::string> names(show_file_names.begin(), show_file_names.end());
    if (!watch_state.watch.open(watch.folder, names, error)) return {ExitStatus::host_fault, error};
    waiting = waiting_messages(watch);
  }
  std::unique_ptr<WindowRun> run;
  if (waiting.empty()) {
    run = std::make_unique<WindowRun>(current);
    if (RunResult opened = run->outputs.open(run->session, true); opened.status != ExitStatus::done)
      return opened;
  }

  std::unique_ptr<WindowPresenter> presenter =
      WindowPresenter::open(window.scale, window.fullscreen, window.drive_lamp, window.path, error);
  if (!presenter) return {ExitStatus::host_fault, error};

  AudioOutput audio;
  const bool sound = audio.open(default_output_rate, error);
  if (!sound) std::fprintf(stderr, "retrace: %s\n", error.c_str());
  auto connect_audio = [&](WindowRun& window_run) {
    if (sound) play_live_sound(window_run.session, audio);
  };
  if (run) connect_audio(*run);

  WindowMailbox mailbox;
  const Clock::time_point start = Clock::now();

  const bool one_thread = presenter->path() == PresentPath::software;
  WindowLoop loop(*presenter, mailbox, start);
  RunResult result;
  uint64_t stalled = 0;
  std::exception_ptr show_failure;
  std::exception_ptr window_failure;
  auto play = [&] {
    try {
      if (!run) {
        WindowSteps* steps = one_thread ? &loop : nullptr;
        if (const auto stopped =
                wait_for_show(watch_state, waiting, mailbox, steps, current.rom_font)) {
          result.status = *stopped;
          mailbox.show_finished();
          return;
        }
        run = std::make_unique<WindowRun>(current);
        if (RunResult opened = run->outputs.open(run->session, true);
            opened.status != ExitStatus::done) {
          result = opened;
          mailbox.show_finished();
          return;
        }
        connect_audio(*run);
      }
      const double refresh_seconds =
          run->session.machine().clock().seconds_at(run->session.machine().frame_period());
      for (Clock::time_point run_start = Clock::now();; run_start = Clock::now()) {
        WindowShowHost host(run->outputs, mailbox, run_start, refresh_seconds,
                            watch.folder.empty() ? nullptr : &watch_state,
                            one_thread ? &loop : nullptr);
        result = run->outputs.finish(run->session, run->session.run(host));
        stalled += host.stalled_refreshes();
        if (host.window_failure()) {
          window_failure = host.window_failure();
          break;
        }
        if (!host.restart_requested() || result.status != ExitStatus::done) break;
        // A watched show starts again from the prompt's answer, on the files as they are now.
        current.typed_keys = answer_of(run->session);
        watch_state.bar.clear();
        run.reset();
        run = std::make_unique<WindowRun>(current);
        if (RunResult opened = run->outputs.open(run->session, true);
            opened.status != ExitStatus::done) {
          result = opened;
          break;
        }
        connect_audio(*run);
      }
    } catch (...) {
      show_failure = std::current_exception();
    }
    mailbox.show_finished();
  };
  if (one_thread) {
    play();
    if (window_failure) std::rethrow_exception(window_failure);
  } else {
    std::thread show_thread([&] {
      // Named apart from the window's thread, for whoever looks at the threads' processor time.
      pthread_setname_np(pthread_self(), "retrace-show");
      play();
    });
    try {
      loop.run();
    } catch (...) {
      mailbox.request_stop(ExitStatus::host_fault);
      show_thread.join();
      throw;
    }
    show_thread.join();
  }
  if (show_failure) std::rethrow_exception(show_failure);
  if (const std::optional<std::string> loss = display_loss()) {
    // The outputs are finished. The window's resources went with the server, and SDL's last
    // words to it (closing its connections) would only reach Xlib's exit: left for the process's
    // end.
    static_cast<void>(presenter.release());
    if (is_signal_stop(result.status))
      return result;  // a signal came first: it says why the run ended
    return {ExitStatus::host_fault, *loss + (result.message.empty() ? "" : "\n" + result.message)};
  }

  WindowFigures figures{loop.counts(stalled), std::nullopt, present_path_name(presenter->path())};
  if (audio.is_open()) figures.sound = audio.stats();
  if (run) run->outputs.print_stats(run->session, seconds_between(start, Clock::now()), figures);
  return result;
}

}  // namespace retrace::host
