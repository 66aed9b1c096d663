#pragma once
// The signals that end a program of ours before its work is done: an interrupt (Ctrl+C), a
// request to end, a terminal that closed and a pipe whose reader went away. Each program decides
// what its handler does; which signals it takes is decided here, once for both.
//
// A signal that was ignored when the program started stays ignored: whoever started it meant it
// to run on through that signal (nohup ignores a closed terminal; a script's shell ignores the
// interrupt for what it starts in the background). With a closed pipe ignored, a write to it
// fails instead, and the program says so as it does for any write that fails.
#include <array>
#include <csignal>

namespace retrace::files {

inline constexpr std::array<int, 4> stop_signals = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

// Hands every stop signal to `handler`, but for those ignored when the program started.
void catch_stop_signals(void (*handler)(int));

}  // namespace retrace::files
