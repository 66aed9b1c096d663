#include "host/record/video_recorder.h"

#include <algorithm>
#include <atomic>
#include <optional>
#include <thread>
#include <vector>

#include "host/record/ffmpeg_output.h"
#include "host/record/ffv1_stream.h"
#include "host/record/frame_pipeline.h"
#include "host/record/h264_stream.h"
#include "host/record/sound_stream.h"
#include "host/record/video_plan.h"
#include "host/record/video_stream.h"
#include "platform/video/scan_out.h"

namespace retrace::host {
namespace {

int available_cores() {
  return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}

}  // namespace

struct VideoRecorder::State {
  // One refresh on its way from the caller to the file; the stream keeps its coded form.
  struct Slot {
    std::unique_ptr<platform::VideoAdapter> adapter;  // set: scan this out first
    uint64_t refresh_number = 0;
    platform::Picture picture;
    int64_t pts = 0;
    std::vector<int16_t> sound_before;  // the sound that came before this refresh
    bool has_picture = false;
  };

  // Declared in the order they are needed, so that the pipeline's threads end first.
  FfmpegOutput output;
  std::unique_ptr<VideoStream> video;
  SoundStream sound;
  std::vector<Slot> slots;
  std::vector<int16_t> sound_in;  // the caller's sound since the last refresh
  int64_t last_video_pts = -1;
  std::atomic<uint64_t> frames{0};
  std::unique_ptr<FramePipeline> pipeline;

  // On a worker: the refresh scanned out if it came as an adapter, then in the stream's form.
  bool prepare(int worker, size_t index, std::string& why) {
    Slot& slot = slots[index];
    if (slot.adapter) platform::scan_out(*slot.adapter, slot.refresh_number, slot.picture);
    slot.has_picture = slot.picture.width > 0 && slot.picture.height > 0;
    if (!slot.has_picture) return true;
    return video->prepare(worker, index, slot.picture, why);
  }

  // On the writer: the sound before a refresh, then its picture, in the order the caller gave
  // them.
  bool write(size_t index, std::string& why) {
    Slot& slot = slots[index];
    const bool sound_written = sound.encode(slot.sound_before, why);
    slot.sound_before.clear();
    if (!sound_written) return false;
    if (!slot.has_picture) return true;
    if (!video->write(index, slot.pts, why)) return false;
    ++frames;
    return true;
  }

  // The slot for the refresh shown at `pts`: none for a refresh not later than the last one, or
  // once the recording has failed.
  Slot* slot_for(int64_t pts) {
    if (pipeline->failed() || pts <= last_video_pts) return nullptr;
    const std::optional<size_t> index = pipeline->next_free();
    if (!index) return nullptr;
    last_video_pts = pts;
    slots[*index].pts = pts;
    return &slots[*index];
  }

  void hand_over(Slot& slot) {
    slot.sound_before.swap(sound_in);
    sound_in.clear();
    pipeline->hand_over(static_cast<size_t>(&slot - slots.data()));
  }

  // After the last refresh: the sound still waiting, what the encoders hold, the trailer.
  bool finish_file(std::string& why) {
    return sound.encode(sound_in, why) && sound.encode_rest(why) && video->flush(why) &&
           sound.flush(why) && output.finish(why);
  }
};

VideoRecorder::VideoRecorder() = default;
VideoRecorder::~VideoRecorder() = default;

uint64_t VideoRecorder::frames_written() const {
  return state_ ? state_->frames.load() : finished_frames_;
}

const files::OutputFile* VideoRecorder::output() const {
  return state_ ? state_->output.file() : nullptr;
}

int VideoRecorder::workers() const {
  return state_ ? state_->pipeline->workers() : 0;
}

bool VideoRecorder::open(const VideoRecorderSettings& settings, std::string& error) {
  av_log_set_level(AV_LOG_ERROR);
  state_ = std::make_unique<State>();
  if (start(*state_, settings, error)) return true;
  // Nothing of a recording that could not start stays behind.
  state_.reset();
  return false;
}

bool VideoRecorder::start(State& s, const VideoRecorderSettings& settings, std::string& error) {
  const VideoShape shape = video_shape(settings.width, settings.height, settings.scale,
                                       settings.frame_seconds_num, settings.frame_seconds_den);
  const VideoPlan plan =
      plan_video(settings.format, shape.width, shape.height, settings.workers, available_cores());
  if (!s.output.create(settings.path, settings.format, error)) return false;
  if (settings.format == VideoFormat::lossless_mkv) {
    auto ffv1 = std::make_unique<Ffv1Stream>();
    if (!ffv1->open(s.output, shape, error)) return false;
    s.video = std::move(ffv1);
  } else {
    auto h264 = std::make_unique<H264Stream>();
    if (!h264->open(s.output, shape, plan, error)) return false;
    s.video = std::move(h264);
  }
  if (!s.sound.open(s.output, settings.format, settings.audio_rate, error)) return false;
  if (!s.output.start(error)) return false;
  if (!s.video->make_room(std::max(1, plan.workers), plan.slots, error)) return false;
  s.slots.resize(plan.slots);
  s.pipeline = std::make_unique<FramePipeline>(
      plan.workers, plan.slots,
      FramePipeline::Stages{
          [&s](int worker, size_t slot, std::string& why) { return s.prepare(worker, slot, why); },
          [&s](size_t slot, std::string& why) { return s.write(slot, why); }});
  return true;
}

void VideoRecorder::add_picture(const platform::Picture& picture, uint64_t refresh_index) {
  if (!state_ || picture.width <= 0 || picture.height <= 0) return;
  State& s = *state_;
  State::Slot* slot = s.slot_for(static_cast<int64_t>(refresh_index));
  if (!slot) return;
  slot->adapter.reset();
  slot->picture.width = picture.width;
  slot->picture.height = picture.height;
  slot->picture.pixels.assign(picture.pixels.begin(), picture.pixels.end());
  s.hand_over(*slot);
}

void VideoRecorder::add_refresh(const platform::VideoAdapter& adapter, uint64_t refresh_index) {
  if (!state_) return;
  State& s = *state_;
  State::Slot* slot = s.slot_for(static_cast<int64_t>(refresh_index));
  if (!slot) return;
  slot->refresh_number = refresh_index;
  if (slot->adapter) {
    *slot->adapter = adapter;
  } else {
    slot->adapter = std::make_unique<platform::VideoAdapter>(adapter);
  }
  s.hand_over(*slot);
}

void VideoRecorder::add_audio(std::span<const int16_t> samples) {
  if (!state_ || state_->pipeline->failed()) return;
  state_->sound_in.insert(state_->sound_in.end(), samples.begin(), samples.end());
}

bool VideoRecorder::finish(std::string& error) {
  if (!state_) return true;
  State& s = *state_;
  s.pipeline->finish();
  std::string why;
  if (!s.pipeline->failed() && !s.finish_file(why)) s.pipeline->fail(why);
  const bool ok = !s.pipeline->failed();
  if (!ok) error = s.pipeline->error();
  finished_frames_ = s.frames;
  state_.reset();
  return ok;
}

bool VideoRecorder::failed(std::string& why) const {
  if (!state_ || !state_->pipeline->failed()) return false;
  why = state_->pipeline->error();
  return true;
}

}  // namespace retrace::host
