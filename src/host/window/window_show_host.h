#pragma once
// The show's thread: at every retrace the finished refresh is scanned out, the thread sleeps
// until that virtual moment's wall deadline, then the sound up to now goes to the device and the
// recordings (the session's part), the picture to the window and the window's keys to the
// session's relay. With `window`, the show's thread is the window's too and presents the picture
// itself before it goes on: then the one picture is rewritten where it changed since the refresh
// before and presented again.
//
// Hand-offs to the window's thread, all through the mailbox: each refresh's picture
// (post_picture), the keys typed in the window (take_keys), the window's request to stop
// (stop_requested), and the sleep to the next deadline, which such a request ends at once.
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "host/session/show_session.h"
#include "host/show_outputs.h"
#include "host/window/audio_output.h"
#include "host/window/wall_pacer.h"
#include "host/window/watch_restart.h"
#include "host/window/window_mailbox.h"
#include "host/window/window_steps.h"
#include "platform/video/scan_out.h"

namespace retrace::host {

class WindowShowHost : public SessionHost {
 public:
  using Clock = WallPacer::Clock;

  // `watch`: the watched folder's state, null when nothing is watched.
  WindowShowHost(ShowOutputs& outputs, WindowMailbox& mailbox, Clock::time_point start,
                 double refresh_seconds, WatchState* watch, WindowSteps* window);

  void retrace_began(ShowSession& session) override;
  const platform::Picture* picture() const override { return &picture_; }
  void refreshed(ShowSession& session) override;
  // With nothing typed left, the wait goes on in real time, retrace by retrace, and the window's
  // keys may answer.
  void keystroke_awaited(ShowSession&) override;
  void note(const std::string& line) override;

  uint64_t stalled_refreshes() const { return pacer_.dropped_refreshes(); }
  // The run ended because the watched files changed and passed the check.
  bool restart_requested() const { return restart_; }
  // What failed in the window's part, which stopped the show (status 3); null when nothing did.
  std::exception_ptr window_failure() const { return window_failure_; }

 private:
  void show_in_window(bool lamp_lit);
  std::optional<ExitStatus> stop_status() const;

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
  bool restart_ = false;
};

// One run of the show in the window: the session and the outputs attached to it.
struct WindowRun {
  explicit WindowRun(const ShowOptions& options) : session(options), outputs(options) {}
  ShowSession session;
  ShowOutputs outputs;
};

// What the show's thread is handed when it starts and hands back when it ends; run_window owns it
// for the thread's whole life and reads it only once the thread is done.
struct ShowThread {
  ShowOptions options;  // the show as it starts next (a restart answers the prompt as before)
  std::unique_ptr<WindowRun> run;    // opened before the window when nothing is waited for
  WatchState* watch = nullptr;       // null when nothing is watched
  std::vector<std::string> waiting;  // why the watched folder cannot be played yet
  WindowMailbox* mailbox = nullptr;
  WindowSteps* window = nullptr;  // the window's steps when this thread is the window's too
  AudioOutput* audio = nullptr;   // the live sound's device, when it opened
  // Back from the thread.
  RunResult result;
  uint64_t stalled_refreshes = 0;
  std::exception_ptr show_failure;
  std::exception_ptr window_failure;  // the window's part failed on this thread
};

// Before a run: its speaker's sound also goes to `thread.audio`, when there is one.
void connect_live_sound(ShowThread& thread, WindowRun& run);

// The show's thread: waits for a watched folder that cannot be played yet, then plays the show,
// and again from the start each time the watched files change and pass their check, until a run
// ends for good. Tells the window's thread through the mailbox when it is done.
void play_shows(ShowThread& thread);

}  // namespace retrace::host
