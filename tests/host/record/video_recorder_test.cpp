// The recorder's threads change nothing in what a player of the file sees: a recording made by the
// workers decodes picture for picture and sample for sample to the one made on the caller's thread
// alone, and a lossless one to the very pictures and sound it was given.
#include "host/record/video_recorder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "support/media_probe.h"
#include "support/temp_folder.h"

namespace retrace {
namespace {

// A refresh of the test's run: blocky patterns that change from one picture to the next, now and
// then at another size (the text mode's 720 columns, the 350 lines of an EGA mode), as the
// scan-out gives them.
platform::Picture test_picture(int index) {
  platform::Picture picture;
  const int width = index % 7 == 3 ? 720 : 640;
  const int height = index % 11 == 5 ? 350 : 400;
  picture.resize(width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const uint32_t block = static_cast<uint32_t>((x / 8) * 131 + (y / 4) * 71 + index * 17);
      picture.pixels[static_cast<size_t>(y) * width + x] =
          (block * 2654435761u >> 8) & (index % 2 ? 0xFFFFFF : 0xAAAAAA);
    }
  return picture;
}

std::vector<int16_t> test_sound(int index) {
  std::vector<int16_t> samples(686 + index % 3);
  for (size_t i = 0; i < samples.size(); ++i)
    samples[i] =
        static_cast<int16_t>(9000 * std::sin(0.013 * (index * 700.0 + i) * (1 + index % 5)));
  return samples;
}

constexpr int refreshes = 48;

struct Recorded {
  bool opened = false;
  std::string error;
  uint64_t frames_written = 0;
  int workers = 0;
};

Recorded record(const std::string& path, int scale, int workers) {
  host::VideoRecorderSettings settings;
  settings.path = path;
  settings.format = *host::video_format_for(path);
  settings.scale = scale;
  settings.frame_seconds_num = 800 * 449;
  settings.frame_seconds_den = 25175000;
  settings.workers = workers;
  host::VideoRecorder recorder;
  Recorded result;
  if (!recorder.open(settings, result.error)) return result;
  result.opened = true;
  result.workers = recorder.workers();
  for (int index = 0; index < refreshes; ++index) {
    recorder.add_audio(test_sound(index));
    recorder.add_picture(test_picture(index), 1 + index);
    // A refresh given twice is recorded once.
    if (index == 9) recorder.add_picture(test_picture(index + 1), 1 + index);
  }
  recorder.add_audio(test_sound(refreshes));
  if (!recorder.finish(result.error)) result.opened = false;
  result.frames_written = recorder.frames_written();
  return result;
}

// What the probe makes of a lossless picture: the enlarged pixels' bytes, row by row.
uint32_t enlarged_checksum(const platform::Picture& picture, int width, int height) {
  uint32_t sum = 0;
  for (int y = 0; y < height; ++y) {
    const int source_y = static_cast<int>(static_cast<int64_t>(y) * picture.height / height);
    for (int x = 0; x < width; ++x) {
      const int source_x = static_cast<int>(static_cast<int64_t>(x) * picture.width / width);
      const uint32_t pixel =
          picture.pixels[static_cast<size_t>(source_y) * picture.width + source_x];
      for (int byte = 0; byte < 4; ++byte) sum = sum * 31 + ((pixel >> (8 * byte)) & 0xFF);
    }
  }
  return sum;
}

uint32_t sound_checksum() {
  uint32_t sum = 0;
  for (int index = 0; index <= refreshes; ++index)
    for (const int16_t sample : test_sound(index)) {
      const auto bits = static_cast<uint16_t>(sample);
      sum = sum * 31 + (bits & 0xFF);
      sum = sum * 31 + (bits >> 8);
    }
  return sum;
}

struct RecorderCase {
  const char* name;
  int scale;
  int workers;
};
// The case by its name in the listing of tests.
void PrintTo(const RecorderCase& c, std::ostream* os) {
  *os << c.name;
}

class ThreadedRecording : public ::testing::TestWithParam<RecorderCase> {};

TEST_P(ThreadedRecording, DecodesToWhatTheCallersThreadAloneRecords) {
  const RecorderCase& c = GetParam();
  const std::string name = c.name;
  test_support::TempFolder folder;
  const Recorded alone = record(folder / ("alone." + name), c.scale, 0);
  if (!alone.opened && name == "mp4" && alone.error.find("no H.264") != std::string::npos)
    GTEST_SKIP() << alone.error;
  ASSERT_TRUE(alone.opened) << alone.error;
  const Recorded threaded = record(folder / ("threaded." + name), c.scale, c.workers);
  ASSERT_TRUE(threaded.opened) << threaded.error;
  EXPECT_EQ(alone.workers, 0);
  EXPECT_EQ(threaded.workers, c.workers > 0 ? c.workers : threaded.workers);
  EXPECT_GT(threaded.workers, 0);
  EXPECT_EQ(alone.frames_written, uint64_t{refreshes});
  EXPECT_EQ(threaded.frames_written, uint64_t{refreshes});

  const test_support::MediaSummary a = test_support::probe_media(folder / ("alone." + name));
  const test_support::MediaSummary t = test_support::probe_media(folder / ("threaded." + name));
  ASSERT_TRUE(a.opened) << a.error;
  ASSERT_TRUE(t.opened) << t.error;
  EXPECT_EQ(t.width, 640 * c.scale);
  EXPECT_EQ(t.height, 400 * c.scale);
  ASSERT_EQ(a.frame_checksums.size(), size_t{refreshes});
  EXPECT_EQ(t.frame_checksums, a.frame_checksums);
  EXPECT_GT(t.audio_samples, 0);
  EXPECT_EQ(t.audio_samples, a.audio_samples);
  EXPECT_EQ(t.audio_checksum, a.audio_checksum);

  if (name == "mkv") {
    // Lossless: the decoded pictures are the given ones enlarged, the sound is the given sound.
    for (int index = 0; index < refreshes; ++index)
      EXPECT_EQ(t.frame_checksums[index],
                enlarged_checksum(test_picture(index), 640 * c.scale, 400 * c.scale))
          << "picture " << index;
    EXPECT_EQ(t.audio_checksum, sound_checksum());
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, ThreadedRecording,
                         ::testing::Values(RecorderCase{"mkv", 1, -1}, RecorderCase{"mkv", 3, 5},
                                           RecorderCase{"mp4", 1, -1}, RecorderCase{"mp4", 2, 5}),
                         [](const auto& info) {
                           return std::string(info.param.name) + "_scale" +
                                  std::to_string(info.param.scale) + "_workers" +
                                  (info.param.workers < 0 ? std::string("auto")
                                                          : std::to_string(info.param.workers));
                         });

}  // namespace
}  // namespace retrace
