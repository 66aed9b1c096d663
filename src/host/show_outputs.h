#pragma once
// What a native host attaches to a show session: the outputs a run is watched through (trace,
// dumps, screenshots, port log) and its recordings, the same in the window and headless. Every
// output is checked before anything runs, put in place only once the show's first picture was
// taken, and finished however the run ends.
#include <optional>
#include <string>
#include <vector>

#include "files/output_file.h"
#include "host/record/observation.h"
#include "host/record/recording.h"
#include "host/run_stats.h"
#include "host/session/show_session.h"

namespace retrace::host {

// A native run: the session's options and what it writes.
struct ShowOptions : SessionOptions {
  // What the run reads from the disk (the show's folder, the --rom-font file): no output may be
  // one of them.
  files::CommandInputs inputs;
  ObservationOptions observation;
  bool stats = false;
  std::string record_audio_path;  // empty: none
  std::string record_path;        // empty: none
  int record_scale = 1;
  // Threads preparing the video's pictures: -1 as many as the cores and memory allow, 0 none
  // (everything on the show's thread, one refresh at a time).
  int record_workers = -1;
};

class ShowOutputs : public SessionOutputs {
 public:
  explicit ShowOutputs(const ShowOptions& options) : options_(options) {}
  ShowOutputs(const ShowOutputs&) = delete;
  ShowOutputs& operator=(const ShowOutputs&) = delete;

  // Checks every output, then opens them all and attaches them to `session`, before anything
  // runs: status 0 when they are ready, 2 for a mistake (an output named as another kind, two
  // outputs on one file, an output on what the run reads), 3 when one cannot be written, with
  // every failure named, one line each. In the window each trace line also carries the wall
  // clock of its frame's retrace.
  RunResult open(ShowSession& session, bool trace_wall_clock);
  // Puts every output in place. An output that could not be written is removed and named; it
  // turns any end into a host fault (3), unless a signal ended the run. A run that ended before
  // the show's first picture puts nothing in place.
  RunResult finish(const ShowSession& session, RunResult result);
  // The files that grow while the show runs, open from open() until finish().
  std::vector<const files::OutputFile*> open_outputs() const;
  // The --stats line, when it was asked for.
  void print_stats(const ShowSession& session, double wall_seconds,
                   std::optional<WindowFigures> window) const;

  Observation& observation() { return observation_; }

  void frame_wait_began(ShowSession& session, uint32_t frame) override;
  void refresh(ShowSession& session, const platform::Picture* scanned) override;
  bool wants_port_writes() const override { return observation_.wants_port_writes(); }
  void port_written(uint64_t clock, uint16_t port, uint8_t value) override {
    observation_.port_written(clock, port, value);
  }

 private:
  const ShowOptions& options_;
  Observation observation_;
  Recording recording_;
};

}  // namespace retrace::host
