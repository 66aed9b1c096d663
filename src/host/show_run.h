#pragma once
// One run of the show, the same for every host: the machine, the program, the outputs a run is
// watched through (trace, dumps, screenshots, port log), the keys typed before it, and its
// recordings. A host adds only its clock and its presenter: the window paces each retrace against
// the wall clock and shows the picture, the headless recorder runs as fast as it can.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "files/output_file.h"
#include "host/record/observation.h"
#include "host/record/recording.h"
#include "host/run_program.h"
#include "host/run_stats.h"
#include "host/sound/speaker_synthesis.h"
#include "host/typed_keys.h"
#include "platform/machine.h"

namespace retrace::host {

struct ShowOptions {
  platform::AdapterKind adapter = platform::AdapterKind::vga;
  std::shared_ptr<platform::DataSource> data;
  // What the run reads from the disk (the show's folder, the --rom-font file): no output may be
  // one of them.
  files::CommandInputs inputs;
  std::array<uint8_t, 1024> rom_font = platform::builtin_rom_font();
  std::vector<TypedKeystroke> typed_keys;
  std::optional<uint32_t> esc_after;
  std::optional<double> end_seconds;  // --seconds: Esc from the first frame at or past it
  ObservationOptions observation;
  bool stats = false;
  SoundModel sound_model = SoundModel::speaker;
  std::string record_audio_path;  // empty: none
  std::string record_path;        // empty: none
  int record_scale = 1;
  // Threads preparing the video's pictures: -1 as many as the cores and memory allow, 0 none
  // (everything on the show's thread, one refresh at a time).
  int record_workers = -1;
};

class ShowRun;

// What a host does at the moments only it can answer.
class ShowHost {
 public:
  virtual ~ShowHost() = default;
  // The program began a frame's retrace wait: it has looked at port 60h since the last retrace.
  virtual void frame_checked() {}
  // A vertical retrace began: the refresh before it is finished.
  virtual void retrace_began(ShowRun& run) = 0;
  // The program waits for a key and the BIOS buffer is empty.
  virtual void keystroke_awaited(ShowRun& run) = 0;
};

class ShowRun : private platform::MachineObserver {
 public:
  explicit ShowRun(const ShowOptions& options);
  ~ShowRun() override;
  ShowRun(const ShowRun&) = delete;
  ShowRun& operator=(const ShowRun&) = delete;

  // Checks every output, then opens them all, before anything runs: status 0 when they are
  // ready, 2 for a mistake (an output named as another kind, two outputs on one file, an output
  // on what the run reads), 3 when one cannot be written, with every failure named, one line
  // each. In the window each trace line also carries the wall clock of its
  // frame's retrace.
  RunResult open(bool trace_wall_clock);
  // Runs the program with `host` until it ends.
  RunResult run(ShowHost& host);
  // Puts every output in place. An output that could not be written is removed and named; it
  // turns any end into a host fault (3), unless a signal ended the run. A run that ended before
  // the show's first picture puts nothing in place (first_picture_taken_).
  RunResult finish(RunResult result);
  // The files that grow while the show runs, open from open() until finish().
  std::vector<const files::OutputFile*> open_outputs() const;
  // The --stats line, when it was asked for.
  void print_stats(double wall_seconds, std::optional<WindowFigures> window) const;

  const ShowOptions& options() const { return options_; }
  platform::Machine& machine() { return machine_; }
  Program& program() { return *program_; }
  Observation& observation() { return observation_; }
  Recording& recording() { return recording_; }
  TypedKeyFeeder& typed_keys() { return typed_keys_; }

 private:
  void frame_wait_began(platform::Machine& machine, uint32_t frame) override;
  void retrace_began(platform::Machine& machine) override;
  void keystroke_awaited(platform::Machine& machine) override;
  void port_written(uint64_t clock, uint16_t port, uint8_t value) override;

  const ShowOptions& options_;
  platform::Machine machine_;
  std::unique_ptr<Program> program_;
  Observation observation_;
  Recording recording_;
  TypedKeyFeeder typed_keys_;
  ShowHost* host_ = nullptr;
  // Whether the host has taken the show's first picture: the refresh that ends with frame 1's
  // retrace. Until then a run has nothing to put in its outputs' place (the prompt before the
  // show is not the show), so a run that ends before it, whether on a data file, a missing key
  // or a signal, leaves every old file as it was. The one rule for every output: the trace and
  // the port log, the recordings (which then hold at least that picture); dumps and screenshots
  // are written whole at their frame.
  bool first_picture_taken_ = false;
};

}  // namespace retrace::host
