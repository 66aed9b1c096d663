#pragma once
// The --watch restart: a watched show folder's changes taken up once they settle, the show
// started again when they pass the check, the check's messages in a bar over the picture while
// they fail, and a dark screen with the messages while the folder cannot be played at all. All of
// it runs on the show's thread.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/session/show_session.h"
#include "host/window/folder_watch.h"
#include "host/window/wall_pacer.h"
#include "host/window/window_host.h"
#include "host/window/window_mailbox.h"
#include "host/window/window_steps.h"

namespace retrace::host {

// What a watched show keeps from one run of the show to the next.
struct WatchState {
  const WatchOptions* options = nullptr;
  FolderWatch watch;
  // The message bar: the failing check's lines, shown over the picture until the files are
  // fixed. Written and read only here and by the show's host, both on the show's thread.
  std::vector<std::string> bar;
  std::optional<WallPacer::Clock::time_point> changed_at;  // the latest change not yet settled
};

// Why a watched folder cannot be played yet, for the bar and the terminal; nothing when it can.
std::vector<std::string> waiting_messages(const WatchOptions& options);

// The folder's changes taken up at `now`, once they settled: true when the show is to start
// again (the files pass the check); when they fail, the check's messages go to the terminal and
// the bar.
bool restart_on_settled_change(WatchState& watch, WallPacer::Clock::time_point now);

// Shows `messages` on a dark screen until the watched folder passes its check (nothing then) or
// the window, Esc or a signal ends the wait (its exit status). The screen goes to the window
// through `window` when the show's thread is the window's, else through the mailbox.
std::optional<ExitStatus> wait_for_show(WatchState& watch, std::vector<std::string> messages,
                                        WindowMailbox& mailbox, WindowSteps* window,
                                        const std::array<uint8_t, 1024>& rom_font);

// The keys that answer the prompt as the run that ended answered it; the typed keys as they were
// when it ended before the prompt was answered.
std::vector<TypedKeystroke> answer_of(const ShowSession& session);

}  // namespace retrace::host
