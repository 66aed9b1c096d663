#include "host/preview/show_preview.h"

#include <cmath>

#include "effects/display_setup.h"
#include "effects/picture_loader.h"
#include "host/stop_signals.h"
#include "platform/board/interval_timer.h"
#include "platform/video/scan_out.h"
#include "program/formats.h"

namespace retrace::host {
namespace {

constexpr uint8_t all_planes = 0x0F;

// The typed keys answer the show's waits; a wait that none answers ends the preview.
class PreviewHost : public SessionHost {
 public:
  void retrace_began(ShowSession&) override { stop_if_signalled(); }
  void typed_keys_exhausted(ShowSession&) override {
    throw platform::MachineStop{ExitStatus::usage, "the show waits for a key and none is left"};
  }
};

// Stops at the frame wanted, with its screen taken.
class FrameHost : public PreviewHost {
 public:
  FrameHost(uint32_t frame, uint32_t frame_limit, platform::Picture& screen)
      : frame_(frame), frame_limit_(frame_limit), screen_(screen) {}
  void frame_began(ShowSession& session, uint32_t frame) override {
    const platform::Machine& machine = session.machine();
    const bool wanted =
        frame_ != 0 ? frame == frame_ : machine.video().attributes().plane_enable() == all_planes;
    if (wanted) {
      // As the observation takes a --screenshot: the refresh as the registers stand now.
      platform::scan_out(machine.video(), machine.refresh_number(), screen_);
      shown = frame;
      throw platform::MachineStop{ExitStatus::done, ""};
    }
    if (frame_ == 0 && frame >= frame_limit_) throw platform::MachineStop{ExitStatus::done, ""};
  }

  std::optional<uint32_t> shown;

 private:
  uint32_t frame_;
  uint32_t frame_limit_;
  platform::Picture& screen_;
};

// Stops once the sound from the sample player's first tick on is long enough.
class SoundHost : public PreviewHost {
 public:
  SoundHost(const std::vector<int16_t>& recorded, uint64_t samples_wanted)
      : recorded_(recorded), samples_wanted_(samples_wanted) {}

  bool wants_port_writes() const override { return true; }
  void port_written(ShowSession& session, uint64_t, uint16_t port, uint8_t) override {
    // The sample player's first tick is its first write of a pulse width.
    if (port != platform::timer_channel_2_port || first_tick_) return;
    const platform::VirtualClock& clock = session.machine().clock();
    const uint64_t now = clock.now();
    const uint64_t per_second = clock.units_per_second();
    first_tick_ = (now / per_second) * default_output_rate +
                  (now % per_second) * default_output_rate / per_second;
  }
  void refreshed(ShowSession&) override {
    if (first_tick_ && recorded_.size() >= *first_tick_ + samples_wanted_) {
      throw platform::MachineStop{ExitStatus::done, ""};
    }
  }

  std::optional<uint64_t> first_tick() const { return first_tick_; }

 private:
  const std::vector<int16_t>& recorded_;
  uint64_t samples_wanted_;
  std::optional<uint64_t> first_tick_;
};

}  // namespace

platform::Picture picture_screen(std::span<const uint8_t> file_bytes,
                                 platform::AdapterKind adapter) {
  auto data = std::make_shared<platform::MemoryDataSource>();
  data->add("bild.pcm", std::vector<uint8_t>(file_bytes.begin(), file_bytes.end()));
  platform::Machine machine({adapter, data, platform::builtin_rom_font()});
  Program program(machine);
  // The steps of the show's start-up that concern the picture, in its order, with every plane
  // shown at the end as the reveal does.
  machine.bios().set_video_mode(platform::video_mode_graphics);
  set_plane_enable(program, 0x08);
  load_picture(program, picture_plane_count, picture_plane_size, picture_read_length,
               picture_row_pitch);
  set_up_split_screen(program);
  set_up_palette(program);
  write_display_start(program, display_start_base);
  set_plane_enable(program, all_planes);
  // The start address takes effect at the next vertical retrace.
  machine.advance_to_next_retrace();
  platform::Picture picture;
  platform::scan_out(machine.video(), machine.refresh_number(), picture);
  return picture;
}

std::optional<uint32_t> preview_frame(const SessionOptions& options, uint32_t frame,
                                      uint32_t frame_limit, platform::Picture& screen,
                                      RunResult& ended) {
  ShowSession session(options);
  FrameHost host(frame, frame_limit, screen);
  ended = session.run(host);
  return host.shown;
}

bool render_as_played(const SessionOptions& options, double seconds, std::vector<int16_t>& samples,
                      uint64_t& first_tick_sample, std::string& error) {
  ShowSession session(options);
  std::vector<int16_t> recorded;
  session.sound().add_sink([&recorded](std::span<const int16_t> chunk) {
    recorded.insert(recorded.end(), chunk.begin(), chunk.end());
  });
  const auto wanted = static_cast<uint64_t>(std::llround(seconds * default_output_rate));
  SoundHost host(recorded, wanted);
  const RunResult result = session.run(host);
  if (result.status != ExitStatus::done && !result.message.empty()) {
    error = result.message;
    return false;
  }
  if (!host.first_tick()) {
    error = "the show never started its sound";
    return false;
  }
  first_tick_sample = *host.first_tick();
  if (recorded.size() < first_tick_sample + wanted) {
    error = "the show ended before " + std::to_string(seconds) + " s of its sound had played";
    return false;
  }
  samples.assign(recorded.begin() + static_cast<std::ptrdiff_t>(first_tick_sample),
                 recorded.begin() + static_cast<std::ptrdiff_t>(first_tick_sample + wanted));
  return true;
}

}  // namespace retrace::host
