#include "host/record/recording.h"

#include <unistd.h>

#include <cstdio>

#include "host/show_run.h"
#include "platform/video/scan_out.h"

namespace retrace::host {

void Recording::ensure_audio(platform::Machine& machine, SoundModel model) {
  if (!audio_) audio_ = std::make_unique<AudioTap>(machine, model);
}

bool Recording::open(platform::Machine& machine, const ShowOptions& options, std::string& error) {
  if (!options.record_audio_path.empty()) {
    wav_ = std::make_unique<files::WavWriter>(options.record_audio_path, default_output_rate);
    if (!wav_->open(error)) return false;
    ensure_audio(machine, options.sound_model);
    audio_->add_sink([this](std::span<const int16_t> samples) { wav_->write(samples); });
  }
  if (!options.record_path.empty()) {
    VideoRecorderSettings settings;
    settings.path = options.record_path;
    settings.width = 640;
    settings.height = machine.video().kind() == platform::AdapterKind::vga ? 400 : 200;
    settings.scale = options.record_scale;
    settings.frame_seconds_num = machine.frame_period();
    settings.frame_seconds_den = machine.clock().units_per_second();
    settings.audio_rate = static_cast<int>(default_output_rate);
    video_ = std::make_unique<VideoRecorder>();
    if (!video_->open(settings, error)) return false;
    ensure_audio(machine, options.sound_model);
    audio_->add_sink([this](std::span<const int16_t> samples) { video_->add_audio(samples); });
  }
  started_ = last_progress_ = std::chrono::steady_clock::now();
  return true;
}

void Recording::show_progress_on_terminal(std::optional<uint32_t> total_frames) {
  progress_ = video_ && ::isatty(STDERR_FILENO);
  total_frames_ = total_frames;
}

void Recording::refresh(platform::Machine& machine) {
  if (video_) platform::scan_out(machine.video(), machine.refresh_number(), picture_);
  refresh(machine, picture_);
}

void Recording::refresh(platform::Machine& machine, const platform::Picture& scanned) {
  if (audio_) audio_->pull();
  if (video_) {
    video_->add_picture(scanned, machine.refresh_number());
    if (progress_) print_progress(machine, false);
  }
}

void Recording::print_progress(platform::Machine& machine, bool last) {
  const auto now = std::chrono::steady_clock::now();
  if (!last && now - last_progress_ < std::chrono::milliseconds(250)) return;
  last_progress_ = now;
  const double wall = std::chrono::duration<double>(now - started_).count();
  const double speed = wall > 0 ? machine.clock().seconds_at(machine.clock().now()) / wall : 0;
  const uint32_t frame = machine.frame_number();
  if (total_frames_) {
    std::fprintf(stderr, "\rrecording: frame %u of %u (%u%%), %.1fx real time ", frame,
                 *total_frames_,
                 *total_frames_ ? static_cast<unsigned>(100.0 * frame / *total_frames_) : 0, speed);
  } else {
    std::fprintf(stderr, "\rrecording: frame %u, %.1fx real time ", frame, speed);
  }
  if (last) std::fputc('\n', stderr);
}

bool Recording::failed(std::string& why) const {
  return wav_ && wav_->failed(why);
}

void Recording::finish(platform::Machine& machine, std::vector<std::string>& errors) {
  if (audio_) audio_->pull();
  if (progress_) print_progress(machine, true);
  std::string error;
  if (video_ && !video_->finish(error)) errors.push_back(error);
  if (wav_ && !wav_->finish(error)) errors.push_back(error);
  video_.reset();
  wav_.reset();
}

std::vector<std::string> Recording::paths(const ShowOptions& options) {
  std::vector<std::string> paths;
  for (const std::string* path : {&options.record_path, &options.record_audio_path})
    if (!path->empty()) paths.push_back(*path);
  return paths;
}

}  // namespace retrace::host
