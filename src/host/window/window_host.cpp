#include "host/window/window_host.h"

#include <pthread.h>

#include <cstdio>
#include <exception>
#include <thread>

#include "host/window/audio_output.h"
#include "host/window/display_loss.h"
#include "host/window/watch_restart.h"
#include "host/window/window_loop.h"
#include "host/window/window_mailbox.h"
#include "host/window/window_presenter.h"
#include "host/window/window_show_host.h"
#include "program/formats.h"

namespace retrace::host {
namespace {
using Clock = WallPacer::Clock;
}  // namespace

// Who owns what between the two threads: this function owns the presenter, the audio output, the
// mailbox and what the show's thread is handed (ShowThread), for as long as either thread runs.
// The presenter is used only by the window's loop, the audio output only by the show's runs
// (and its figures read here once they ended), the message bar only on the show's thread
// (WatchState). What crosses between the threads crosses in the mailbox.
RunResult run_window(const ShowOptions& show, const WindowOptions& window,
                     const WatchOptions& watch) {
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
  ShowThread thread;
  thread.options = show;
  thread.watch = watch.folder.empty() ? nullptr : &watch_state;
  thread.waiting = std::move(waiting);
  if (thread.waiting.empty()) {
    thread.run = std::make_unique<WindowRun>(thread.options);
    if (RunResult opened = thread.run->outputs.open(thread.run->session, true);
        opened.status != ExitStatus::done)
      return opened;
  }

  std::unique_ptr<WindowPresenter> presenter =
      WindowPresenter::open(window.scale, window.fullscreen, window.drive_lamp, window.path, error);
  if (!presenter) return {ExitStatus::host_fault, error};

  AudioOutput audio;
  if (audio.open(default_output_rate, error)) {
    thread.audio = &audio;
  } else {
    std::fprintf(stderr, "retrace: %s\n", error.c_str());
  }
  if (thread.run) connect_live_sound(thread, *thread.run);

  WindowMailbox mailbox;
  const Clock::time_point start = Clock::now();

  const bool one_thread = presenter->path() == PresentPath::software;
  WindowLoop loop(*presenter, mailbox, start);
  thread.mailbox = &mailbox;
  if (one_thread) {
    thread.window = &loop;
    play_shows(thread);
    if (thread.window_failure) std::rethrow_exception(thread.window_failure);
  } else {
    std::thread show_thread([&] {
      // Named apart from the window's thread, for whoever looks at the threads' processor time.
      pthread_setname_np(pthread_self(), "retrace-show");
      play_shows(thread);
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
  if (thread.show_failure) std::rethrow_exception(thread.show_failure);
  const RunResult& result = thread.result;
  if (const std::optional<std::string> loss = display_loss()) {
    // The outputs are finished. The window's resources went with the server, and SDL's last
    // words to it (closing its connections) would only reach Xlib's exit: left for the process's
    // end.
    static_cast<void>(presenter.release());
    if (is_signal_stop(result.status))
      return result;  // a signal came first: it says why the run ended
    return {ExitStatus::host_fault, *loss + (result.message.empty() ? "" : "\n" + result.message)};
  }

  WindowFigures figures{loop.counts(thread.stalled_refreshes), std::nullopt,
                        present_path_name(presenter->path())};
  if (audio.is_open()) figures.sound = audio.stats();
  if (thread.run)
    thread.run->outputs.print_stats(thread.run->session, seconds_between(start, Clock::now()),
                                    figures);
  return result;
}

}  // namespace retrace::host
