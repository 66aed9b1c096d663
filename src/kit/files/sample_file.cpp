// Encoding and decoding the sample file: reading a sound, resampling it to the tick rate and
// handing it to the layout (sample_layout.cpp).
#include "kit/sample_file.h"

#include <sndfile.h>
#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <type_traits>

#include "files/output_file.h"
#include "files/wav_writer.h"

namespace retrace::kit {

namespace {

// The resampler, freed with its owner.
struct ResamplerFree {
  void operator()(soxr_t resampler) const { soxr_delete(resampler); }
};
using Resampler = std::unique_ptr<std::remove_pointer_t<soxr_t>, ResamplerFree>;

// What a streamed read of a sound gave.
struct StreamedSound {
  sf_count_t frames = 0;         // frames read
  std::vector<float> resampled;  // at the tick rate, at most the limit asked for
  bool damaged = false;          // the sound data could not all be read
};

// Reads up to `max_frames` frames of `sound` block by block, mixes each block to mono and feeds
// it through the resampler, keeping the first `output_limit` samples it makes. Only a block of
// the sound is ever held, however long or fast the file is.
bool stream_to_ticks(SNDFILE* sound, const SF_INFO& info, sf_count_t max_frames,
                     size_t output_limit, StreamedSound& streamed, std::string& error) {
  const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
  const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
  soxr_error_t failure = nullptr;
  const Resampler resampler(
      soxr_create(info.samplerate, tick_rate_hz, 1, &failure, &io, &quality, nullptr));
  if (failure || !resampler) {
    error = std::string("cannot resample the sound: ") + (failure ? failure : "out of memory");
    return false;
  }
  constexpr sf_count_t chunk_frames = 4096;
  constexpr size_t made_block = 4096;
  const size_t channels = static_cast<size_t>(info.channels);
  std::vector<float> chunk(static_cast<size_t>(chunk_frames) * channels);
  std::vector<float> mono(static_cast<size_t>(chunk_frames));
  std::vector<float> made(made_block);
  streamed = {};
  // Passes `count` mono samples (none: the end of the sound) through, keeping what fits.
  const bool as_it_is = at_tick_rate(info.samplerate);
  const auto resample = [&](const float* input, size_t count) {
    if (as_it_is) {
      const size_t kept = std::min(count, output_limit - streamed.resampled.size());
      if (input) streamed.resampled.insert(streamed.resampled.end(), input, input + kept);
      return true;
    }
    const bool last = input == nullptr;
    for (;;) {
      size_t used = 0;
      size_t got = 0;
      failure = soxr_process(resampler.get(), input, count, &used, made.data(), made.size(), &got);
      if (failure) return false;
      const size_t kept = std::min(got, output_limit - streamed.resampled.size());
      streamed.resampled.insert(streamed.resampled.end(), made.begin(),
                                made.begin() + static_cast<ptrdiff_t>(kept));
      if (input) {
        input += used;
        count -= used;
      }
      if (last ? got == 0 : count == 0) return true;
    }
  };
  while (streamed.frames < max_frames) {
    const sf_count_t wanted = std::min(chunk_frames, max_frames - streamed.frames);
    const sf_count_t got = sf_readf_float(sound, chunk.data(), wanted);
    if (got <= 0) break;
    for (sf_count_t frame = 0; frame < got; ++frame) {
      double sum = 0;
      for (size_t c = 0; c < channels; ++c) {
        const float value = chunk[static_cast<size_t>(frame) * channels + c];
        if (std::isfinite(value)) sum += value;  // a broken float file must not poison the peak
      }
      mono[static_cast<size_t>(frame)] = static_cast<float>(sum / static_cast<double>(channels));
    }
    streamed.frames += got;
    // Once all that is kept is made, the rest of the sound is only counted.
    if (streamed.resampled.size() < output_limit &&
        !resample(mono.data(), static_cast<size_t>(got)))
      break;
  }
  if (!failure) resample(nullptr, 0);
  if (failure) {
    error = std::string("cannot resample the sound: ") + failure;
    return false;
  }
  streamed.damaged = sf_error(sound) != SF_ERR_NO_ERROR;
  return true;
}

// libsndfile's reason for a failed open, without its "System error : " and full stop.
std::string open_failure() {
  std::string reason = sf_strerror(nullptr);
  const std::string system_prefix = "System error : ";
  if (reason.starts_with(system_prefix)) reason.erase(0, system_prefix.size());
  while (!reason.empty() && (reason.back() == '.' || reason.back() == '\n')) reason.pop_back();
  return reason;
}

std::string too_long_message(const std::string& input_path, size_t samples, bool loop) {
  const std::string length = input_path + " gives " + std::to_string(samples) + " samples (" +
                             sample_seconds_text(samples, false) +
                             ") at the player's 16571.97 per second";
  if (loop) {
    return length + ", more than the " + std::to_string(loop_capacity) + " (" +
           sample_seconds_text(loop_capacity, true) +
           ") one pass of the player can loop: make the loop " +
           sample_seconds_text(loop_capacity, true) + " or shorter, or pass --cut to cut it to fit";
  }
  return length + ", more than the " + std::to_string(sample_file_capacity) + " (" +
         sample_seconds_text(sample_file_capacity, true) + ") sp.smp can hold: cut the sound to " +
         sample_seconds_text(sample_file_capacity, true) +
         " or less, or pass --cut to cut it to fit";
}

// The steps of encode_sample after the sound is open; closes it.
bool sample_from_sound(SNDFILE* sound, const SF_INFO& info, const std::string& input_path,
                       const SampleEncodeOptions& options, SampleReport& report,
                       std::vector<uint8_t>& file, std::string& error) {
  const size_t capacity = options.loop ? loop_capacity : sample_file_capacity;
  const double rate = info.samplerate;
  const size_t announced = resampled_length(static_cast<double>(info.frames), rate);
  if (announced > capacity && !options.cut) {
    sf_close(sound);
    error = too_long_message(input_path, announced, options.loop);
    return false;
  }
  // With --cut only what fits is read, plus a little for the resampler's filter to settle.
  constexpr double settle_ticks = 1024;
  sf_count_t max_frames = info.frames;
  if (options.cut) {
    const double wanted =
        std::ceil((static_cast<double>(capacity) + settle_ticks) * rate / tick_rate_hz);
    if (wanted < static_cast<double>(info.frames)) max_frames = static_cast<sf_count_t>(wanted);
  }
  StreamedSound streamed;
  const bool resampled_all =
      stream_to_ticks(sound, info, max_frames,
                      resampled_length(static_cast<double>(max_frames), rate), streamed, error);
  sf_close(sound);
  if (!resampled_all) return false;
  if (streamed.damaged) {
    error = "cannot read " + input_path + ": the sound data is damaged";
    return false;
  }
  if (streamed.frames == 0) {
    error = input_path + " holds no sound";
    return false;
  }
  const size_t length = resampled_length(static_cast<double>(streamed.frames), rate);
  if (length == 0) {
    error = input_path + " is too short to give one sample at the player's rate";
    return false;
  }
  std::vector<float>& resampled = streamed.resampled;
  resampled.resize(length, 0.0f);  // any sample the resampler did not make stays silent
  sample_from_ticks(resampled, options, report, file);
  report.source_samples = max_frames < info.frames ? announced : length;
  return true;
}

std::string unreadable_sound(const std::string& input_path) {
  return "cannot read " + input_path + " as a sound (WAV, FLAC or OGG): " + open_failure();
}

// A sound file in memory as libsndfile reads files: reads stop at its end, seeks may pass it.
struct MemorySound {
  std::span<const uint8_t> bytes;
  sf_count_t at = 0;
  sf_count_t size() const { return static_cast<sf_count_t>(bytes.size()); }
};

SF_VIRTUAL_IO memory_sound_io() {
  SF_VIRTUAL_IO io{};
  io.get_filelen = [](void* data) { return static_cast<MemorySound*>(data)->size(); };
  io.seek = [](sf_count_t offset, int whence, void* data) -> sf_count_t {
    MemorySound& sound = *static_cast<MemorySound*>(data);
    const sf_count_t base = whence == SEEK_CUR ? sound.at : whence == SEEK_END ? sound.size() : 0;
    if (offset < -base) return -1;
    sound.at = base + offset;
    return sound.at;
  };
  io.read = [](void* out, sf_count_t count, void* data) -> sf_count_t {
    MemorySound& sound = *static_cast<MemorySound*>(data);
    const sf_count_t left = std::max<sf_count_t>(0, sound.size() - sound.at);
    const sf_count_t got = std::clamp<sf_count_t>(count, 0, left);
    if (got > 0) std::memcpy(out, sound.bytes.data() + sound.at, static_cast<size_t>(got));
    sound.at += got;
    return got;
  };
  io.write = [](const void*, sf_count_t, void*) -> sf_count_t { return 0; };
  io.tell = [](void* data) { return static_cast<MemorySound*>(data)->at; };
  return io;
}

}  // namespace

bool encode_sample(const std::string& input_path, const std::string& output_path,
                   const SampleEncodeOptions& options, SampleReport& report, std::string& error) {
  report = {};
  std::error_code ec;
  if (std::filesystem::is_directory(input_path, ec)) {
    error = "cannot read " + input_path + ": it is a folder";
    return false;
  }
  SF_INFO info{};
  SNDFILE* sound = sf_open(input_path.c_str(), SFM_READ, &info);
  if (!sound) {
    error = unreadable_sound(input_path);
    return false;
  }
  std::vector<uint8_t> file;
  if (!sample_from_sound(sound, info, input_path, options, report, file, error)) return false;
  return files::write_whole_file(output_path, file, error);
}

bool encode_sample_bytes(std::span<const uint8_t> sound_file, const std::string& name,
                         const SampleEncodeOptions& options, SampleReport& report,
                         std::vector<uint8_t>& sample_file, std::string& error) {
  report = {};
  MemorySound memory{sound_file};
  SF_VIRTUAL_IO io = memory_sound_io();
  SF_INFO info{};
  SNDFILE* sound = sf_open_virtual(&io, SFM_READ, &info, &memory);
  if (!sound) {
    error = unreadable_sound(name);
    return false;
  }
  return sample_from_sound(sound, info, name, options, report, sample_file, error);
}

bool decode_sample(const std::string& input_path, const std::string& output_path,
                   int bits_per_sample, SampleReport& report, std::string& error) {
  report = {};
  if (bits_per_sample != 8 && bits_per_sample != 16) {
    error =
        "a decoded WAV file has 8 or 16 bits per sample, not " + std::to_string(bits_per_sample);
    return false;
  }
  std::vector<uint8_t> samples;
  if (!files::read_whole_file(input_path, samples, error, sample_file_read_limit)) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(input_path, ec);
    if (!ec && size > sample_file_read_limit) {
      error = input_path + " is " + std::to_string(size) + " bytes, more than the " +
              std::to_string(sample_file_read_limit) +
              " the player ever reads: it is not a sample file";
    }
    return false;
  }
  if (samples.empty()) {
    error = input_path + " is empty: there is no sample to decode";
    return false;
  }

  report.samples = samples.size();
  report.sound_samples = samples.size();
  report.source_samples = samples.size();
  if (bits_per_sample == 8)
    return files::write_wav(output_path, decoded_wav_rate_hz, samples, error);
  // 8-bit unsigned to signed 16-bit.
  std::vector<int16_t> pcm(samples.size());
  for (size_t i = 0; i < samples.size(); ++i)
    pcm[i] = static_cast<int16_t>((samples[i] - 128) * 256);
  return files::write_wav(output_path, decoded_wav_rate_hz, pcm, error);
}

}  // namespace retrace::kit
