#pragma once
// SIGINT, SIGTERM, SIGHUP and SIGPIPE end a run cleanly: the handler only notes the signal, and the
// host stops the machine at its next look (every refresh), so every output is finished before the
// exit. One ignored when the player started stays ignored (files/stop_signal_handlers.h).
namespace retrace::host {

void install_stop_signals();
// The signal that asked for a stop, or 0.
int pending_stop_signal();
// Throws MachineStop with status 128 + n when a signal n asked for a stop.
void stop_if_signalled();

}  // namespace retrace::host
