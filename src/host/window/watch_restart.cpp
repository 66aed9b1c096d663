#include "host/window/watch_restart.h"

#include <cstdio>

#include "host/stop_signals.h"
#include "host/window/message_bar.h"

namespace retrace::host {
namespace {

using Clock = WallPacer::Clock;

// A watched folder's changes are taken up once it has been quiet this long, so that a file
// written in several steps, or several files saved together, restart the show once.
constexpr auto settle_time = std::chrono::milliseconds(250);
// The message bar: characters to a line, and lines at most.
constexpr int message_columns = 78;
constexpr int message_lines = 12;
// How often the window is drawn again while a watched folder is waited for.
constexpr auto waiting_redraw = std::chrono::milliseconds(50);
constexpr uint8_t escape_make_code = 0x01;

// Whether the folder changed and has since been quiet long enough to be taken up.
bool change_settled(WatchState& watch, Clock::time_point now) {
  if (watch.watch.changed()) watch.changed_at = now;
  if (!watch.changed_at || now - *watch.changed_at < settle_time) return false;
  watch.changed_at.reset();
  return true;
}

}  // namespace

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

bool restart_on_settled_change(WatchState& watch, Clock::time_point now) {
  if (!change_settled(watch, now)) return false;
  const std::string& folder = watch.options->folder;
  const std::vector<std::string> errors = watch.options->check().errors;
  if (errors.empty()) {
    std::fprintf(stderr, "retrace: %s changed: the show starts again\n", folder.c_str());
    return true;
  }
  std::fprintf(stderr, "retrace: %s changed, but its check fails; the last good show plays on:\n",
               folder.c_str());
  for (const std::string& error : errors) std::fprintf(stderr, "retrace: %s\n", error.c_str());
  std::vector<std::string> messages = {folder + ": the check fails; the last good show plays on"};
  messages.insert(messages.end(), errors.begin(), errors.end());
  watch.bar = message_bar_lines(messages, message_columns, message_lines);
  return false;
}

std::optional<ExitStatus> wait_for_show(WatchState& watch, std::vector<std::string> messages,
                                        WindowMailbox& mailbox, WindowSteps* window,
                                        const std::array<uint8_t, 1024>& rom_font) {
  platform::Picture picture;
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
      if (change_settled(watch, Clock::now())) break;
    }
    std::vector<std::string> now_wanting = waiting_messages(*watch.options);
    if (now_wanting.empty()) {
      std::fprintf(stderr, "retrace: %s changed: the show starts\n", watch.options->folder.c_str());
      watch.bar.clear();
      return std::nullopt;
    }
    messages = std::move(now_wanting);
  }
}

std::vector<TypedKeystroke> answer_of(const ShowSession& session) {
  if (session.frames_seen() == 0) return session.options().typed_keys;
  std::string error;
  return *parse_typed_keys(session.program().control.sound_enabled ? "y" : "n", error);
}

}  // namespace retrace::host
