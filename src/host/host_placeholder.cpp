// The host: what the emulated PC is shown and heard through.
namespace retrace::host {}
