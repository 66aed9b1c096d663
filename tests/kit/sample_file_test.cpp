// The sample converter: real sounds in and out, the length limits, bad inputs, the command line,
// and the loop layout heard through a model of the player's reads and windows.
#include "kit/sample_file.h"

#include <gtest/gtest.h>
#include <sndfile.h>
#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include "files/output_file.h"
#include "support/program_run.h"
#include "support/temp_folder.h"

namespace retrace::kit {
namespace {

namespace fs = std::filesystem;

// The player as the sound hears it: the three reads into the buffer, then one sample per tick
// through the three windows, with the loop point 32 bytes below the buffer.
class PlayerModel {
 public:
  // The reads overlap in the buffer: the second starts at 65520, so it replaces the last 15 bytes
  // of the first. The third has room for 196576 - 171682 = 24894 bytes, so file bytes from 155964
  // on are not used. Memory that no read fills stays 0, which is a held-low sample.
  explicit PlayerModel(const std::vector<uint8_t>& file) : memory_(variables_size + buffer_size) {
    read(file, 0, 0);
    read(file, 65535, 65520);
    read(file, 131070, 171682);
  }

  // The samples of the next `ticks` timer ticks.
  std::vector<uint8_t> play(size_t ticks) {
    std::vector<uint8_t> played;
    for (size_t t = 0; t < ticks; ++t) {
      // The position moves before the sample is fetched, so the first tick plays buffer byte 1,
      // not 0. The cast wraps 65535 to 0, which is the sign to change windows.
      position_ = static_cast<uint16_t>(position_ + 1);
      if (position_ == 0) switch_window();
      played.push_back(memory_[window_base_ * 16 + position_]);
    }
    return played;
  }

 private:
  static constexpr size_t variables_size = 32;
  static constexpr size_t buffer_size = 196576;
  // Windows are counted in paragraphs of 16 bytes. The buffer begins at paragraph 2, just after
  // the 32 bytes of variables.
  static constexpr size_t buffer_paragraph = variables_size / 16;

  void read(const std::vector<uint8_t>& file, size_t from, size_t buffer_offset) {
    // A read takes at most 65535 bytes and stops early at the end of the file.
    for (size_t i = 0; i < 65535 && from + i < file.size(); ++i) {
      if (buffer_offset + i >= buffer_size) break;  // the surplus of read 3 is dropped
      memory_[variables_size + buffer_offset + i] = file[from + i];
    }
  }

  void switch_window() {
    ++window_index_;
    // 0x0FFF paragraphs are 65520 bytes, 16 fewer than a window holds, so the new window starts by
    // playing the last 16 bytes of the old one again.
    window_base_ += 0x0FFF;
    if (window_index_ == 3) {
      window_index_ = 0;
      // From here on all three windows lie 32 bytes lower than in the first pass. The third then
      // starts at buffer byte 171650 instead of 171682, and its first 32 ticks play bytes that no
      // read has filled.
      window_base_ = 0;  // the paragraph of the player's variables
      // Position 300 from paragraph 0 is buffer byte 268, so the later passes never play the bytes
      // before it.
      position_ = 300;
    } else if (window_index_ == 2) {
      // In the first pass this is buffer byte 131040 + 40642 = 171682, exactly where the third
      // read went.
      position_ = 40642;
    }
  }

  std::vector<uint8_t> memory_;
  size_t window_base_ = buffer_paragraph;
  int window_index_ = 0;
  uint16_t position_ = 0;
};

// Three windows: 65535 ticks (positions 1 to 65535), 65536, and 65536 - 40642 = 24894.
constexpr size_t first_pass_ticks = 155965;
// As above, but the first window runs from position 300 and so gives 65236 ticks.
constexpr size_t later_pass_ticks = 155666;

// Timer clocks of 72 that sample s holds the speaker line low: a count of 0 lasts the whole tick.
int low_clocks(uint8_t sample) {
  // Sample 4 gives 1 clock, 128 gives 32 and 255 gives 63. Samples 0 to 3 jump to 72, so a byte
  // near the bottom of the range must not slip below 4 or it would be heard as a click.
  return sample < 4 ? 72 : sample >> 2;
}

using Generator = std::function<float(size_t frame, int channel)>;

// Writes whatever format is asked for, FLAC and Ogg too, despite the name. The generator is called
// once per frame and channel, and its values lie between -1 and 1.
void write_wav(const fs::path& path, int rate, int channels, size_t frames, const Generator& gen,
               int format = SF_FORMAT_WAV | SF_FORMAT_PCM_16) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = channels;
  info.format = format;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
  std::vector<float> data(frames * static_cast<size_t>(channels));
  for (size_t f = 0; f < frames; ++f) {
    for (int c = 0; c < channels; ++c) data[f * static_cast<size_t>(channels) + c] = gen(f, c);
  }
  // The writef call counts frames, not single values, so the channel count must not be multiplied
  // in.
  sf_writef_float(file, data.data(), static_cast<sf_count_t>(frames));
  sf_close(file);
}

Generator sine(double hz, int rate, double amplitude = 0.5) {
  // Captured by value, as the generator is used after the arguments are gone. The channel is
  // ignored, so all channels carry the same tone.
  return [=](size_t frame, int) {
    return static_cast<float>(
        amplitude * std::sin(2 * std::numbers::pi * hz * static_cast<double>(frame) / rate));
  };
}

std::vector<uint8_t> file_bytes(const fs::path& path) {
  std::vector<uint8_t> bytes;
  std::string error;
  // googletest allows ASSERT only in functions that return void, so a failed read is recorded here
  // and empty or partial bytes go back to the test.
  EXPECT_TRUE(files::read_whole_file(path, bytes, error)) << error;
  return bytes;
}

struct WavContents {
  SF_INFO info{};
  std::vector<short> frames;
};

WavContents read_wav(const fs::path& path) {
  WavContents wav;
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &wav.info);
  EXPECT_NE(file, nullptr) << sf_strerror(nullptr);
  if (!file) return wav;
  wav.frames.resize(static_cast<size_t>(wav.info.frames * wav.info.channels));
  // libsndfile scales 8-bit files up to the range of short, so callers can expect the same values
  // for both bit depths.
  sf_readf_short(file, wav.frames.data(), wav.info.frames);
  sf_close(file);
  return wav;
}

// Calls the converter in this process. report_ and error_ show the latest call that wrote them,
// and encode() empties error_ first so that an old message cannot satisfy a check.
class SampleFileTest : public ::testing::Test {
 protected:
  fs::path at(const std::string& name) const { return folder_ / name; }

  bool encode(const fs::path& in, const fs::path& out, bool cut = false, bool loop = false) {
    error_.clear();
    return encode_sample(in, out, {.cut = cut, .loop = loop}, report_, error_);
  }

  // No file of any name is left in the folder but the inputs.
  void expect_no_output(const fs::path& out) const {
    EXPECT_FALSE(fs::exists(out));
    for (const auto& entry : fs::directory_iterator(folder_.fs_path())) {
      // A leftover temporary counts as output too, so any name with this piece in it fails the
      // test.
      EXPECT_EQ(entry.path().string().find(".part-"), std::string::npos) << entry.path();
    }
  }

  test_support::TempFolder folder_;
  SampleReport report_;
  std::string error_;
};

// --- real sounds in and out ---

TEST_F(SampleFileTest, RealWavEncodesAtTheTickRateAndDecodesToTheSameLength) {
  const fs::path source = "/usr/share/sounds/alsa/Front_Center.wav";
  if (!fs::exists(source)) GTEST_SKIP() << source << " is not on this machine";
  SF_INFO info{};
  // Opened only for its frame count and rate, from which the expected length is worked out apart
  // from the kit's own function.
  SNDFILE* probe = sf_open(source.c_str(), SFM_READ, &info);
  ASSERT_NE(probe, nullptr);
  sf_close(probe);

  ASSERT_TRUE(encode(source, at("sp.smp"))) << error_;
  const std::vector<uint8_t> samples = file_bytes(at("sp.smp"));
  // The tick rate is 1193182 / 72, about 16571.97 Hz. One second at 48000 Hz, 48000 frames, thus
  // becomes 16572 samples after rounding.
  const size_t expected = static_cast<size_t>(
      std::llround(static_cast<double>(info.frames) * 1193182.0 / 72.0 / info.samplerate));
  EXPECT_EQ(samples.size(), expected);
  EXPECT_EQ(report_.samples, expected);
  // Normalised with headroom: loud, but never 0..3 (held low) nor clipped at 255.
  EXPECT_GE(*std::min_element(samples.begin(), samples.end()), 4);
  EXPECT_LT(*std::max_element(samples.begin(), samples.end()), 255);
  // One side is enough: a real sound is seldom symmetrical, and its highest peak may lie above or
  // below the centre.
  EXPECT_TRUE(*std::max_element(samples.begin(), samples.end()) > 240 ||
              *std::min_element(samples.begin(), samples.end()) < 16);

  for (int bits : {16, 8}) {
    SCOPED_TRACE(bits);
    const fs::path wav = at("back" + std::to_string(bits) + ".wav");
    ASSERT_TRUE(decode_sample(at("sp.smp"), wav, bits, report_, error_)) << error_;
    const WavContents back = read_wav(wav);
    // A WAV header holds a whole number of samples per second, so the tick rate is rounded up from
    // 16571.97.
    EXPECT_EQ(back.info.samplerate, 16572);
    EXPECT_EQ(back.info.channels, 1);
    EXPECT_EQ(back.info.format & SF_FORMAT_SUBMASK,
              bits == 8 ? SF_FORMAT_PCM_U8 : SF_FORMAT_PCM_16);
    ASSERT_EQ(back.frames.size(), samples.size());
    for (size_t i = 0; i < samples.size(); ++i) {
      // Centre 128 becomes 0, 255 becomes 32512 and 4 becomes -31744. Decoding must be exact, not
      // just close.
      ASSERT_EQ(back.frames[i], (samples[i] - 128) * 256) << "sample " << i;
    }
  }
}

TEST_F(SampleFileTest, ReadsWavFlacAndOgg) {
  const int rate = 32000;
  const struct {
    const char* name;
    int format;
  } formats[] = {{"in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24},
                 {"in.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
                 {"in.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS}};
  for (const auto& f : formats) {
    SCOPED_TRACE(f.name);
    write_wav(at(f.name), rate, 1, 2 * rate, sine(440, rate), f.format);
    ASSERT_TRUE(encode(at(f.name), at("out.smp"))) << error_;
    const std::vector<uint8_t> samples = file_bytes(at("out.smp"));
    // Two seconds are about 33144 ticks. Vorbis is lossy, so only the length and the peaks are
    // compared, not single samples.
    EXPECT_NEAR(static_cast<double>(samples.size()), 2 * tick_rate_hz, 1);
    // The tone has half the full amplitude and would stay between about 64 and 192 as it is.
    // Passing 240 and 16 shows that the level was raised.
    EXPECT_GT(*std::max_element(samples.begin(), samples.end()), 240);
    EXPECT_LT(*std::min_element(samples.begin(), samples.end()), 16);
  }
}

TEST_F(SampleFileTest, ChannelsAreMixedToMono) {
  const int rate = 22050;
  write_wav(at("mono.wav"), rate, 1, rate, sine(440, rate));
  // With one silent channel the mix has half the amplitude, and normalising brings it back to the
  // level of the mono sound, within one step of rounding.
  write_wav(at("left.wav"), rate, 2, rate,
            [&](size_t f, int c) { return c == 0 ? sine(440, rate)(f, 0) : 0.0f; });
  write_wav(at("opposed.wav"), rate, 2, rate,
            [&](size_t f, int c) { return (c == 0 ? 1 : -1) * sine(440, rate)(f, 0); });
  ASSERT_TRUE(encode(at("mono.wav"), at("mono.smp"))) << error_;
  ASSERT_TRUE(encode(at("left.wav"), at("left.smp"))) << error_;
  ASSERT_TRUE(encode(at("opposed.wav"), at("opposed.smp"))) << error_;

  const std::vector<uint8_t> mono = file_bytes(at("mono.smp"));
  const std::vector<uint8_t> left = file_bytes(at("left.smp"));
  ASSERT_EQ(mono.size(), left.size());
  for (size_t i = 0; i < mono.size(); ++i) ASSERT_NEAR(mono[i], left[i], 1) << i;
  // Opposite channels cancel: silence, held at the centre.
  for (uint8_t s : file_bytes(at("opposed.smp"))) ASSERT_EQ(s, 128);
}

// --- length limits ---

struct LengthCase {
  const char* name;
  double seconds;
  bool loop;
  // Whether the sound should go in uncut. The test checks this against the real capacity first.
  bool fits;
};
// The case by its name in the listing of tests.
void PrintTo(const LengthCase& c, std::ostream* os) {
  *os << c.name;
}

class SampleLengthTest : public SampleFileTest, public ::testing::WithParamInterface<LengthCase> {};

// Takes one sound down both ways: refused with a full message when it is too long, then accepted
// with cut set. A sound that fits ends the test early.
TEST_P(SampleLengthTest, TooLongIsRefusedWithItsLengthAndCutToFitWithCut) {
  const LengthCase& c = GetParam();
  const int rate = 22050;
  const size_t frames = static_cast<size_t>(c.seconds * rate);
  write_wav(at("in.wav"), rate, 1, frames, sine(330, rate));
  const size_t ticks = resampled_length(static_cast<double>(frames), rate);
  const size_t capacity = c.loop ? loop_capacity : sample_file_capacity;
  // Guards the table itself: should a capacity change, a case that has moved to the other side of
  // the limit fails here and not in a confusing place further down.
  ASSERT_EQ(ticks <= capacity, c.fits);

  const bool done = encode(at("in.wav"), at("out.smp"), false, c.loop);
  if (c.fits) {
    ASSERT_TRUE(done) << error_;
    EXPECT_EQ(report_.sound_samples, ticks);
    return;
  }
  EXPECT_FALSE(done);
  EXPECT_NE(error_.find(std::to_string(ticks) + " samples"), std::string::npos) << error_;
  char seconds[16];
  // The length is given in ticks and in seconds. 12 seconds make 198864 ticks, so "12.00 s" is
  // looked for.
  std::snprintf(seconds, sizeof seconds, "%.2f s", static_cast<double>(ticks) / tick_rate_hz);
  EXPECT_NE(error_.find(seconds), std::string::npos) << error_;
  EXPECT_NE(error_.find("--cut"), std::string::npos) << error_;
  EXPECT_EQ(error_.find('\n'), std::string::npos);
  expect_no_output(at("out.smp"));

  ASSERT_TRUE(encode(at("in.wav"), at("out.smp"), true, c.loop)) << error_;
  EXPECT_TRUE(report_.was_cut);
  EXPECT_EQ(report_.sound_samples, capacity);
  // The report keeps both lengths: what the whole sound would have needed, and what was kept of
  // it.
  EXPECT_EQ(report_.source_samples, ticks);
  const std::vector<uint8_t> samples = file_bytes(at("out.smp"));
  ASSERT_EQ(samples.size(), sample_file_capacity);
  if (!c.loop) {
    // The cut fades out: the last samples sit at the centre, the ones before still swing.
    for (size_t i = samples.size() - 8; i < samples.size(); ++i) EXPECT_NEAR(samples[i], 128, 1);
    // From 2000 to 1000 samples before the end, about 120 to 60 ms, the tone must still be near
    // its full level, so the fade has to be short.
    const auto early = samples.begin() + static_cast<long>(samples.size()) - 2000;
    EXPECT_GT(*std::max_element(early, early + 1000), 230);
  }
}

// 9.40 s make about 155777 ticks and 9.38 s about 155445. The first fits as a straight sound but
// not as a loop and the second fits as a loop, so the loop capacity lies between the two.
INSTANTIATE_TEST_SUITE_P(Lengths, SampleLengthTest,
                         ::testing::Values(LengthCase{"StraightFits", 9.40, false, true},
                                           LengthCase{"StraightTooLong", 12.0, false, false},
                                           LengthCase{"LoopFitsStraightButNotLooped", 9.40, true,
                                                      false},
                                           LengthCase{"LoopFits", 9.38, true, true},
                                           LengthCase{"LoopTooLong", 30.0, true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SampleFileTest, CutReadsOnlyWhatFitsOfAVeryLongSound) {
  // An hour at 8 kHz: refused from its header alone, cut without reading it all.
  const int rate = 8000;
  write_wav(at("long.wav"), rate, 1, size_t{3600} * rate, sine(200, rate));
  EXPECT_FALSE(encode(at("long.wav"), at("out.smp")));
  // 28.8 million frames at 8 kHz come to 3600 * 1193182 / 72 = 59659100 ticks, the number the
  // refusal must name.
  const size_t ticks = resampled_length(3600.0 * rate, rate);
  EXPECT_NE(error_.find(std::to_string(ticks) + " samples"), std::string::npos) << error_;
  ASSERT_TRUE(encode(at("long.wav"), at("out.smp"), true)) << error_;
  EXPECT_EQ(file_bytes(at("out.smp")).size(), sample_file_capacity);
}

// The whole sound mixed to mono and resampled in one go, as the encoder's blocks must add up to.
std::vector<uint8_t> encoded_whole(const fs::path& path) {
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  EXPECT_NE(file, nullptr) << sf_strerror(nullptr);
  if (!file) return {};
  std::vector<float> frames(static_cast<size_t>(info.frames * info.channels));
  sf_readf_float(file, frames.data(), info.frames);
  sf_close(file);
  std::vector<float> mono(static_cast<size_t>(info.frames));
  for (size_t f = 0; f < mono.size(); ++f) {
    double sum = 0;
    for (int c = 0; c < info.channels; ++c) sum += frames[f * info.channels + c];
    mono[f] = static_cast<float>(sum / info.channels);
  }
  // At the tick rate (16572 per second) the samples are the sound, unresampled.
  if (at_tick_rate(info.samplerate)) return straight_layout(normalised_levels(mono));
  // All the input in as few calls as the resampler takes, then drained to the end.
  const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
  const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
  soxr_error_t failure = nullptr;
  soxr_t resampler =
      soxr_create(info.samplerate, tick_rate_hz, 1, &failure, &io, &quality, nullptr);
  EXPECT_EQ(failure, nullptr);
  std::vector<float> resampled(resampled_length(static_cast<double>(mono.size()), info.samplerate));
  size_t fed = 0, made = 0;
  while (made < resampled.size()) {
    const bool all_fed = fed == mono.size();
    size_t used = 0, more = 0;
    soxr_process(resampler, all_fed ? nullptr : mono.data() + fed, mono.size() - fed, &used,
                 resampled.data() + made, resampled.size() - made, &more);
    fed += used;
    made += more;
    if (all_fed && more == 0) break;
  }
  soxr_delete(resampler);
  return straight_layout(normalised_levels(resampled));
}

// The sound is read and resampled in blocks, however long or fast it is; the blocks join without
// a trace, and the resampler is drained to the sound's end.
TEST_F(SampleFileTest, SoundReadInBlocksEncodesAsTheWholeSoundWould) {
  struct Case {
    const char* name;
    int rate;
    int channels;
    size_t frames;
  };
  const Case cases[] = {
      {"CD stereo, many blocks", 44100, 2, 44100 * 5},
      {"below the tick rate", 8000, 1, 8000 * 3 + 77},
      {"2 GHz, a few samples from millions of frames", 2'000'000'000, 1, 3'000'000},
      {"one block and a little", 48000, 3, 4097},
      {"at the tick rate, many blocks", 16572, 1, 16572 * 3 + 5},
      {"stereo a hertz below it", 16571, 2, 9000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_wav(at("in.wav"), c.rate, c.channels, c.frames, [&](size_t frame, int channel) {
      return static_cast<float>(
          (0.5 - 0.1 * channel) *
          std::sin(2 * std::numbers::pi * 2000 * static_cast<double>(frame) / c.rate));
    });
    ASSERT_TRUE(encode(at("in.wav"), at("out.smp"))) << error_;
    const std::vector<uint8_t> written = file_bytes(at("out.smp"));
    EXPECT_EQ(written.size(), resampled_length(static_cast<double>(c.frames), c.rate));
    EXPECT_EQ(written, encoded_whole(at("in.wav")));
    // The tone runs to the end: its last stretch (10 ms, or an eighth) is not left silent.
    const size_t tail = std::min(written.size() / 8, static_cast<size_t>(0.010 * tick_rate_hz));
    EXPECT_FALSE(
        std::all_of(written.end() - tail, written.end(), [](uint8_t s) { return s == 128; }));
  }
}

// --- the loop, heard through the player ---

struct LoopCase {
  const char* name;
  double seconds;
  size_t plays;              // whole plays of the sound in a pass
  bool sound_at_pass_start;  // the pause at the seam, centred on the gap, leaves it sound
};
// The case by its name in the listing of tests.
void PrintTo(const LoopCase& c, std::ostream* os) {
  *os << c.name;
}

class SampleLoopTest : public SampleFileTest, public ::testing::WithParamInterface<LoopCase> {};

// Every neighbouring pair of played samples of a 110 Hz sine differs by at most 2 clocks of low
// time; the layout may add a clock at its stalls. The only larger steps allowed are the two edges
// of each pass's 32 unfilled ticks, from 63 clocks (255, the nearest a sample gets) to 72.
TEST_P(SampleLoopTest, LaterPassesLoopWithoutAJump) {
  const int rate = 22050;
  write_wav(at("loop.wav"), rate, 1, static_cast<size_t>(GetParam().seconds * rate),
            sine(110, rate));
  ASSERT_TRUE(encode(at("loop.wav"), at("sp.smp"), false, true)) << error_;
  const std::vector<uint8_t> file = file_bytes(at("sp.smp"));
  ASSERT_EQ(file.size(), sample_file_capacity);

  PlayerModel player(file);
  const std::vector<uint8_t> first = player.play(first_pass_ticks);
  const std::vector<uint8_t> later = player.play(2 * later_pass_ticks + 1000);

  const auto check_steps = [](const std::vector<uint8_t>& played, size_t from, size_t to,
                              int expected_gap_edges, bool sound_plays = true) {
    int gap_edges = 0;
    int largest = 0;
    for (size_t t = from + 1; t < to; ++t) {
      const int step = std::abs(low_clocks(played[t]) - low_clocks(played[t - 1]));
      if (step == 9 && std::max(low_clocks(played[t]), low_clocks(played[t - 1])) == 72) {
        ++gap_edges;
        continue;
      }
      ASSERT_LE(step, 3) << "tick " << t << ": " << int(played[t - 1]) << " -> " << int(played[t]);
      largest = std::max(largest, step);
    }
    EXPECT_EQ(gap_edges, expected_gap_edges);
    if (sound_plays) {
      EXPECT_GE(largest, 1);
    }
  };
  {
    SCOPED_TRACE("first pass");
    check_steps(first, 0, first.size(), 2);
  }
  {
    SCOPED_TRACE("first pass into the second");
    std::vector<uint8_t> joined(first.end() - 2000, first.end());
    joined.insert(joined.end(), later.begin(), later.begin() + 2000);
    check_steps(joined, 0, joined.size(), 0, GetParam().sound_at_pass_start);
  }
  {
    SCOPED_TRACE("second and third passes");
    check_steps(later, 0, later.size(), 4);
  }

  // Each later pass holds the whole sound as many times as it fits: every cycle of the sine dips
  // well below the centre (for about a quarter of its 151 ticks). The steps above show that the
  // plays join without a jump.
  int troughs = 0;
  for (size_t t = 0; t < later_pass_ticks; ++t) troughs += later[t] >= 4 && later[t] < 40 ? 1 : 0;
  const double source_cycles = GetParam().seconds * 110 * static_cast<double>(GetParam().plays);
  EXPECT_GT(troughs, source_cycles * 30);
  EXPECT_LT(troughs, source_cycles * 40);
  // The held-low line plays only in the 32 unfilled ticks of each pass.
  int held_low = 0;
  for (size_t t = 0; t < later_pass_ticks; ++t) held_low += later[t] < 4 ? 1 : 0;
  EXPECT_EQ(held_low, 32);
}

INSTANTIATE_TEST_SUITE_P(Lengths, SampleLoopTest,
                         ::testing::Values(LoopCase{"FillsThePass", 9.38, 1, true},
                                           LoopCase{"ShortLoopPlaysFourTimes", 2.0, 4, true},
                                           LoopCase{"OverHalfAPassPlaysOnce", 5.0, 1, false},
                                           LoopCase{"ThreeTimesAPass", 3.1, 3, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SampleLoopLayout, OnlyTheSeamDepartsFromAFlatLoop) {
  // A loop of the level 100 throughout: a later pass is flat at 100 but for one stretch, the seam
  // with its two glides around the 32 held-low ticks. A byte laid out in the wrong place shows up
  // as a departure elsewhere.
  const std::vector<double> flat(loop_capacity, 100.0);
  PlayerModel player(loop_layout(flat));
  const std::vector<uint8_t> first = player.play(first_pass_ticks);
  const std::vector<uint8_t> later = player.play(later_pass_ticks);
  // 0.05 s are 829 ticks, which puts the whole departure between 861 and 1690 ticks.
  const size_t glide = static_cast<size_t>(std::lround(0.05 * tick_rate_hz));
  for (const auto* pass : {&first, &later}) {
    SCOPED_TRACE(pass == &first ? "first pass" : "later pass");
    // The first pass begins with a fade-in from the centre over its first 267 ticks.
    const size_t from = pass == &first ? 267 : 0;
    // The starting values are the wrong way round on purpose: if no tick departs from 100, the
    // ASSERT_LT below fails.
    size_t first_off = pass->size();
    size_t last_off = 0;
    size_t held_low = 0;
    for (size_t t = from; t < pass->size(); ++t) {
      if ((*pass)[t] == 100) continue;
      first_off = std::min(first_off, t);
      last_off = t;
      held_low += (*pass)[t] < 4 ? 1 : 0;
    }
    // The later pass meets 32 unfilled bytes. With a full-length file the first pass meets just
    // one, buffer byte 131055, so the other 31 must be low bytes in the file itself, placed where
    // the later passes do not play them.
    EXPECT_EQ(held_low, 32u);
    ASSERT_LT(first_off, last_off);
    // The span runs from the first departure to the last, so a single stray byte far from the seam
    // stretches it past the limit. The lower bound leaves room for glide ends that already round
    // to 100.
    EXPECT_LE(last_off - first_off + 1, 32 + 2 * glide);
    EXPECT_GE(last_off - first_off + 1, 32 + glide);
  }
}

void write_text(const fs::path& path, const std::string& text) {
  // The unnamed stream closes at the end of the statement, so the text is on disk when the
  // function returns.
  std::ofstream(path) << text;
}

// A sound file held in memory reads as the same file on disk: the same sample file, report and
// refusal, for every container, with and without a cut or a loop, and for damaged files.
TEST_F(SampleFileTest, SoundInMemoryEncodesAsTheSameFileOnDisk) {
  const int rate = 22050;
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> make;
    SampleEncodeOptions options;
  };
  const Case cases[] = {
      {"in.wav", [&](const fs::path& p) { write_wav(p, rate, 2, rate, sine(440, rate)); }, {}},
      {"in.flac",
       [&](const fs::path& p) {
         write_wav(p, rate, 1, rate, sine(300, rate), SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
       },
       {.loop = true}},
      {"in.ogg",
       [&](const fs::path& p) {
         write_wav(p, rate, 1, rate, sine(500, rate), SF_FORMAT_OGG | SF_FORMAT_VORBIS);
       },
       {}},
      {"long.wav",
       [&](const fs::path& p) { write_wav(p, rate, 1, 12 * rate, sine(200, rate)); },
       {.cut = true}},
      {"too-long.wav",
       [&](const fs::path& p) { write_wav(p, rate, 1, 12 * rate, sine(200, rate)); },
       {}},
      {"text.wav", [](const fs::path& p) { write_text(p, "not a sound\n"); }, {}},
      {"cut-off.wav",
       [&](const fs::path& p) {
         write_wav(p, rate, 1, 1000, sine(440, rate));
         fs::resize_file(p, 60);
       },
       {}},
      {"no-frames.wav", [&](const fs::path& p) { write_wav(p, rate, 1, 0, sine(440, rate)); }, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path input = at(c.name);
    c.make(input);
    error_.clear();
    const bool from_disk = encode_sample(input, at("out.smp"), c.options, report_, error_);
    const SampleReport disk_report = report_;
    SampleReport report;
    std::vector<uint8_t> sample_file;
    std::string error;
    const bool from_memory = encode_sample_bytes(file_bytes(input), input.string(), c.options,
                                                 report, sample_file, error);
    ASSERT_EQ(from_memory, from_disk) << error << " / " << error_;
    EXPECT_EQ(error, error_);
    if (!from_disk) continue;
    EXPECT_EQ(sample_file, file_bytes(at("out.smp")));
    EXPECT_EQ(report.samples, disk_report.samples);
    EXPECT_EQ(report.sound_samples, disk_report.sound_samples);
    EXPECT_EQ(report.source_samples, disk_report.source_samples);
    EXPECT_EQ(report.was_cut, disk_report.was_cut);
    fs::remove(at("out.smp"));
  }
}

// --- bad inputs ---

struct BadInputCase {
  const char* name;
  // Puts the bad input at the given path, or leaves the path empty.
  std::function<void(const fs::path&)> make;
};
// The case by its name in the listing of tests.
void PrintTo(const BadInputCase& c, std::ostream* os) {
  *os << c.name;
}

class SampleBadInputTest : public SampleFileTest,
                           public ::testing::WithParamInterface<BadInputCase> {};

TEST_P(SampleBadInputTest, IsRefusedCleanly) {
  const fs::path input = at("input.wav");
  GetParam().make(input);
  EXPECT_FALSE(encode(input, at("out.smp")));
  EXPECT_FALSE(error_.empty());
  // The message must name the input and stay on one line, whatever the cause.
  EXPECT_NE(error_.find(input.string()), std::string::npos) << error_;
  EXPECT_EQ(error_.find('\n'), std::string::npos) << error_;
  expect_no_output(at("out.smp"));
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, SampleBadInputTest,
    ::testing::Values(
        BadInputCase{"Missing", [](const fs::path&) {}},
        BadInputCase{"Folder", [](const fs::path& p) { fs::create_directory(p); }},
        BadInputCase{"Empty", [](const fs::path& p) { write_text(p, ""); }},
        BadInputCase{"Text", [](const fs::path& p) { write_text(p, "not a sound\n"); }},
        BadInputCase{"TruncatedHeader",
                     [](const fs::path& p) {
                       write_wav(p, 22050, 1, 1000, sine(440, 22050));
                       // A plain PCM header takes 44 bytes, so 20 bytes end before the format
                       // fields have been read.
                       fs::resize_file(p, 20);
                     }},
        BadInputCase{"NoFrames",
                     [](const fs::path& p) { write_wav(p, 22050, 1, 0, sine(440, 22050)); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SampleFileTest, FloatSoundWithBrokenValuesStillEncodesItsSound) {
  const int rate = 22050;
  write_wav(
      at("float.wav"), rate, 1, rate,
      [&](size_t f, int c) { return f % 100 == 7 ? NAN : sine(440, rate)(f, c); },
      SF_FORMAT_WAV | SF_FORMAT_FLOAT);
  ASSERT_TRUE(encode(at("float.wav"), at("out.smp"))) << error_;
  const std::vector<uint8_t> samples = file_bytes(at("out.smp"));
  // High samples show that the tone is still there, and none below 4 shows that no broken value
  // turned into a held-low one.
  EXPECT_GT(*std::max_element(samples.begin(), samples.end()), 200);
  EXPECT_GE(*std::min_element(samples.begin(), samples.end()), 4);
}

TEST_F(SampleFileTest, DecodeRefusesEmptyAndOversizedFiles) {
  write_text(at("empty.smp"), "");
  EXPECT_FALSE(decode_sample(at("empty.smp"), at("out.wav"), 16, report_, error_));
  EXPECT_NE(error_.find("empty"), std::string::npos) << error_;
  expect_no_output(at("out.wav"));

  // The limit is tried from both sides: one byte more is refused with its size in the message, and
  // exactly the limit is decoded in full.
  ASSERT_TRUE(files::write_whole_file(
      at("big.smp"), std::vector<uint8_t>(sample_file_read_limit + 1, 128), error_));
  EXPECT_FALSE(decode_sample(at("big.smp"), at("out.wav"), 16, report_, error_));
  EXPECT_NE(error_.find(std::to_string(sample_file_read_limit + 1)), std::string::npos) << error_;
  expect_no_output(at("out.wav"));

  ASSERT_TRUE(files::write_whole_file(at("most.smp"),
                                      std::vector<uint8_t>(sample_file_read_limit, 9), error_));
  ASSERT_TRUE(decode_sample(at("most.smp"), at("out.wav"), 8, report_, error_)) << error_;
  EXPECT_EQ(read_wav(at("out.wav")).frames.size(), sample_file_read_limit);
}

// --- the retrace-kit binary ---

using KitRun = test_support::CommandRun;

KitRun run_kit(const fs::path& folder, const std::string& arguments) {
  return test_support::run_command(RETRACE_KIT_PATH, arguments, folder.string());
}

TEST_F(SampleFileTest, KitBinaryEncodesDecodesAndRefuses) {
  const int rate = 44100;
  write_wav(at("in.wav"), rate, 2, rate * 3, sine(523, rate));
  const std::string in = at("in.wav").string();
  const std::string smp = at("sp.smp").string();

  KitRun run = run_kit(folder_.fs_path(), "sample encode " + in + " " + smp);
  ASSERT_EQ(run.status, 0) << run.err;
  // Three seconds are 49716 ticks. The same number must appear in the printed line and as the size
  // of the file.
  const size_t ticks = resampled_length(3.0 * rate, rate);
  EXPECT_NE(run.out.find(std::to_string(ticks) + " samples"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("3.00 s"), std::string::npos) << run.out;
  EXPECT_EQ(file_bytes(smp).size(), ticks);

  run = run_kit(folder_.fs_path(), "sample encode --loop " + in + " " + at("loop.smp").string());
  ASSERT_EQ(run.status, 0) << run.err;
  // A looped file always has the full size, however short its sound, because the player's route
  // through the buffer is fixed.
  EXPECT_EQ(file_bytes(at("loop.smp")).size(), sample_file_capacity);

  run = run_kit(folder_.fs_path(), "sample decode " + smp + " " + at("out.wav").string());
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(read_wav(at("out.wav")).frames.size(), ticks);

  // Refused: too long, not a sound, missing. One line each, status 1, no output left.
  write_wav(at("long.wav"), rate, 1, rate * 10, sine(523, rate));
  write_text(at("text.wav"), "hello");
  for (const std::string& bad :
       {at("long.wav").string(), at("text.wav").string(), at("missing.wav").string()}) {
    SCOPED_TRACE(bad);
    run = run_kit(folder_.fs_path(), "sample encode " + bad + " " + at("refused.smp").string());
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_NE(run.err.find(bad), std::string::npos) << run.err;
    expect_no_output(at("refused.smp"));
  }
  run = run_kit(folder_.fs_path(),
                "sample decode " + at("missing.smp").string() + " " + at("refused.wav").string());
  EXPECT_EQ(run.status, 1);
  expect_no_output(at("refused.wav"));

  run = run_kit(folder_.fs_path(), "sample encode --help");
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.out.find("--loop"), std::string::npos);
}

// What the file will sound like that the user may not expect is said before it is written: a
// near-silent sound raised to full scale, a pause a short loop leaves at its seam. A sound that
// surprises nobody gets no warning.
TEST_F(SampleFileTest, EncodeWarnsOfNoiseRaisedToFullScaleAndOfAPauseInALoop) {
  const int rate = 22050;
  const struct {
    const char* name;
    double seconds;
    double amplitude;
    const char* options;
    std::vector<std::string> warnings;  // words its one warning line holds; none: no warning
  } cases[] = {
      {"normal", 2.0, 0.5, "", {}},
      {"near-silent",
       2.0,
       0.00003,
       "",
       {"is near silence (its peak is -8", " dBFS): normalising raises it to full scale",
        "pass --no-normalise to keep its level"}},
      {"near-silent kept", 2.0, 0.00003, "--no-normalise", {}},
      {"just above -40 dBFS", 2.0, 0.0102, "", {}},
      {"long loop", 9.38, 0.5, "--loop", {}},
      {"loop of a third of a pass", 3.12, 0.5, "--loop", {}},
      {"short loop",
       2.0,
       0.5,
       "--loop",
       {"lasts 2.00 s, played 4 times a pass, which leaves a pause of 1.38 s at the loop's seam",
        "make the sound 2.34 s (38896 samples, 4 times a pass) or 1.87 s (31117 samples, 5 "
        "times a pass)"}},
      {"loop over half a pass",
       7.8,
       0.5,
       "--loop",
       {"played once a pass, which leaves a pause of 1.5",
        "make the sound 9.38 s (155586 samples, once a pass) or 4.69 s (77793 samples, twice a "
        "pass)"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_wav(at("in.wav"), rate, 1, static_cast<size_t>(c.seconds * rate),
              sine(110, rate, c.amplitude));
    const KitRun run =
        run_kit(folder_.fs_path(), std::string("sample encode ") + c.options + " in.wav out.smp");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out.rfind("retrace-kit sample encode: wrote out.smp", 0), 0u) << run.out;
    if (c.warnings.empty()) {
      EXPECT_EQ(run.err, "");
      continue;
    }
    EXPECT_EQ(run.err.rfind("retrace-kit sample encode: warning: in.wav ", 0), 0u) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    for (const std::string& words : c.warnings)
      EXPECT_NE(run.err.find(words), std::string::npos) << run.err;
  }
}

// --no-normalise keeps a sound's level, full scale where a normalised peak sits; beyond full
// scale (a float file can go there) it is held there, never near the held-low end 0..3.
TEST_F(SampleFileTest, NoNormaliseKeepsTheSoundsOwnLevel) {
  const int rate = 22050;
  const struct {
    const char* name;
    double amplitude;
    int lowest, highest;  // the file's samples, as normalising would not leave them
  } cases[] = {
      {"quarter scale", 0.25, 97, 159},
      {"twice full scale", 2.0, 7, 249},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_wav(at("in.wav"), rate, 1, rate, sine(110, rate, c.amplitude),
              SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    ASSERT_TRUE(encode_sample(at("in.wav"), at("out.smp"), {.keep_level = true}, report_, error_))
        << error_;
    const std::vector<uint8_t> samples = file_bytes(at("out.smp"));
    const auto [low, high] = std::minmax_element(samples.begin(), samples.end());
    EXPECT_NEAR(*low, c.lowest, 1);
    EXPECT_NEAR(*high, c.highest, 1);
    EXPECT_NEAR(report_.peak, c.amplitude, 0.02 * c.amplitude);
  }
}

}  // namespace
}  // namespace retrace::kit
