#include "host/record/recording.h"

#include <algorithm>
#include <cstdio>
#include <thread>

#include "host/record/video_plan.h"
#include "host/show_outputs.h"

namespace retrace::host {
namespace {

// The recorded picture's rows before the scale; it is 640 pixels wide on either adapter.
int picture_height(platform::AdapterKind adapter) {
  return adapter == platform::AdapterKind::vga ? 400 : 200;
}

}  // namespace

bool Recording::open(ShowSession& session, const ShowOptions& options, std::string& error) {
  const platform::Machine& machine = session.machine();
  if (!options.record_audio_path.empty()) {
    wav_ = std::make_unique<files::WavWriter>(options.record_audio_path, default_output_rate);
    if (!wav_->open(error)) return false;
    session.sound().add_sink([this](std::span<const int16_t> samples) { wav_->write(samples); });
  }
  if (!options.record_path.empty()) {
    VideoRecorderSettings settings;
    settings.path = options.record_path;
    const std::optional<VideoFormat> format = video_format_for(options.record_path);
    if (!format) {
      error = "cannot record to " + options.record_path + ": the name must end in .mkv or .mp4";
      return false;
    }
    settings.format = *format;
    settings.width = 640;
    settings.height = picture_height(machine.video().kind());
    settings.scale = options.record_scale;
    settings.frame_seconds_num = machine.frame_period();
    settings.frame_seconds_den = machine.clock().units_per_second();
    settings.audio_rate = static_cast<int>(default_output_rate);
    settings.workers = options.record_workers;
    video_ = std::make_unique<VideoRecorder>();
    if (!video_->open(settings, error)) return false;
    session.sound().add_sink(
        [this](std::span<const int16_t> samples) { video_->add_audio(samples); });
  }
  return true;
}

void Recording::refresh(platform::Machine& machine, const platform::Picture* scanned) {
  if (!video_) return;
  if (scanned) {
    video_->add_picture(*scanned, machine.refresh_number());
  } else {
    // The recorder scans its own copy of the adapter out, away from the show's thread.
    video_->add_refresh(machine.video(), machine.refresh_number());
  }
}

bool Recording::failed(std::string& why) const {
  return (wav_ && wav_->failed(why)) || (video_ && video_->failed(why));
}

void Recording::open_outputs(std::vector<const files::OutputFile*>& outputs) const {
  if (video_ && video_->output()) outputs.push_back(video_->output());
  if (wav_ && wav_->output()) outputs.push_back(wav_->output());
}

void Recording::finish(std::vector<std::string>& errors) {
  std::string error;
  if (video_ && !video_->finish(error)) errors.push_back(error);
  if (wav_ && !wav_->finish(error)) errors.push_back(error);
  video_.reset();
  wav_.reset();
}

void Recording::discard() {
  // Each output removes its temporary when it goes unfinished.
  video_.reset();
  wav_.reset();
}

std::optional<std::string> Recording::memory_refusal(const ShowOptions& options) {
  if (options.record_path.empty()) return std::nullopt;
  const std::optional<uint64_t> available = available_memory_bytes();
  if (!available) return std::nullopt;
  const int cores = std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
  return host::memory_refusal(options.record_path, 640, picture_height(options.adapter),
                              options.record_scale, options.record_workers, cores, *available);
}

std::vector<files::PlannedOutput> Recording::outputs(const ShowOptions& options) {
  using files::FileKind;
  std::vector<files::PlannedOutput> outputs;
  if (!options.record_path.empty()) {
    outputs.push_back(
        {options.record_path, {FileKind::mkv, FileKind::mp4}, "--record " + options.record_path});
  }
  if (!options.record_audio_path.empty()) {
    outputs.push_back({options.record_audio_path,
                       {FileKind::wav},
                       "--record-audio " + options.record_audio_path});
  }
  return outputs;
}

}  // namespace retrace::host
