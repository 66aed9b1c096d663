#include "host/window/window_show_host.h"

#include <chrono>
#include <cstdio>

#include "host/stop_signals.h"
#include "host/window/display_loss.h"
#include "host/window/live_sound.h"
#include "host/window/message_bar.h"

namespace retrace::host {
namespace {
// How many refreshes the show may fall behind before the pacer takes it as a stall (a suspended
// process, a machine under load) and starts again from now instead of rushing to catch up.
constexpr double max_lag_refreshes = 4;

// A run of `thread.options` with its outputs open and its sound connected; null with the reason
// in `thread.result` when the outputs cannot be opened.
std::unique_ptr<WindowRun> open_run(ShowThread& thread) {
  auto run = std::make_unique<WindowRun>(thread.options);
  if (RunResult opened = run->outputs.open(run->session, true); opened.status != ExitStatus::done) {
    thread.result = opened;
    return nullptr;
  }
  connect_live_sound(thread, *run);
  return run;
}

void play_runs(ShowThread& thread) {
  if (!thread.run) {
    if (const auto stopped = wait_for_show(*thread.watch, thread.waiting, *thread.mailbox,
                                           thread.window, thread.options.rom_font)) {
      thread.result.status = *stopped;
      return;
    }
    thread.run = open_run(thread);
    if (!thread.run) return;
  }
  // One refresh period for every run: a restart keeps the options, and so the adapter.
  const platform::Machine& first = thread.run->session.machine();
  const double refresh_seconds = first.clock().seconds_at(first.frame_period());
  for (;;) {
    WindowRun& run = *thread.run;
    WindowShowHost host(run.outputs, *thread.mailbox, WallPacer::Clock::now(), refresh_seconds,
                        thread.watch, thread.window);
    thread.result = run.outputs.finish(run.session, run.session.run(host));
    thread.stalled_refreshes += host.stalled_refreshes();
    if (host.window_failure()) {
      thread.window_failure = host.window_failure();
      return;
    }
    if (!host.restart_requested() || thread.result.status != ExitStatus::done) return;
    // A watched show starts again from the prompt's answer, on the files as they are now.
    thread.options.typed_keys = answer_of(run.session);
    thread.watch->bar.clear();
    thread.run.reset();
    thread.run = open_run(thread);
    if (!thread.run) return;
  }
}
}  // namespace

void connect_live_sound(ShowThread& thread, WindowRun& run) {
  if (thread.audio) play_live_sound(run.session, *thread.audio);
}

void play_shows(ShowThread& thread) {
  try {
    play_runs(thread);
  } catch (...) {
    thread.show_failure = std::current_exception();
  }
  thread.mailbox->show_finished();
}

WindowShowHost::WindowShowHost(ShowOutputs& outputs, WindowMailbox& mailbox,
                               Clock::time_point start, double refresh_seconds, WatchState* watch,
                               WindowSteps* window)
    : outputs_(outputs),
      mailbox_(mailbox),
      start_(start),
      pacer_(refresh_seconds, max_lag_refreshes),
      watch_(watch),
      window_(window) {
  pacer_.anchor(start, 0);
}

void WindowShowHost::retrace_began(ShowSession& session) {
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

void WindowShowHost::refreshed(ShowSession& session) {
  if (watch_) {
    if (restart_on_settled_change(*watch_, Clock::now())) {
      restart_ = true;
      throw platform::MachineStop{ExitStatus::done, ""};
    }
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

void WindowShowHost::keystroke_awaited(ShowSession&) {
  if (const auto stop = stop_status()) throw platform::MachineStop{*stop, ""};
}

void WindowShowHost::note(const std::string& line) {
  std::fprintf(stderr, "retrace: %s\n", line.c_str());
}

// A failure in the window stops the show as it would from the window's own thread: its outputs
// are finished, and the failure is raised once the run is over.
void WindowShowHost::show_in_window(bool lamp_lit) {
  try {
    window_->show(picture_, lamp_lit, changes_);
  } catch (...) {
    window_failure_ = std::current_exception();
    mailbox_.request_stop(ExitStatus::host_fault);
    throw platform::MachineStop{ExitStatus::host_fault, ""};
  }
}

// The exit status a signal or the window asked to stop with, if one did; a lost display is a
// fault of the host.
std::optional<ExitStatus> WindowShowHost::stop_status() const {
  if (const int signal = pending_stop_signal()) return stopped_by_signal(signal);
  if (display_loss()) return ExitStatus::host_fault;
  return mailbox_.stop_requested();
}

}  // namespace retrace::host
