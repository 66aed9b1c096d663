// Recordings made by the real player, read back as a user's player would read them.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/machine.h"
#include "support/fixture_show.h"
#include "support/media_probe.h"
#include "support/program_run.h"
#include "support/temp_folder.h"

namespace retrace {
namespace {

namespace fs = std::filesystem;

// A small show: noise letters, a short scroll text, a wave text that reveals all planes at once,
// a banded picture and a tone.
void write_show(const fs::path& folder) {
  auto write = [&](const char* name, const std::vector<uint8_t>& bytes) {
    std::ofstream(folder / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  };
  auto encode = [](const std::string& text) {
    return test_support::encode_text(std::vector<uint8_t>(text.begin(), text.end()));
  };
  std::vector<uint8_t> font(23040);
  for (size_t i = 0; i < font.size(); ++i) font[i] = static_cast<uint8_t>(i * 37 >> 3);
  write("font32.fnt", font);
  write("text1.cod", encode(std::string(70, 'A') + "RECORDING TEST " + std::string(1, '\0')));
  std::string second_text(1, ' ');
  second_text.append(38, 'W').append(1, '\x02').append("THE PICTURE IS SHOWN NOW ").append(1, '\0');
  write("text2.cod", encode(second_text));
  std::vector<uint8_t> picture;
  for (int plane = 0; plane < 3; ++plane)
    for (int run = 0; run < 40; ++run)
      picture.insert(picture.end(), {uint8_t(run * 7 + plane), uint8_t(run * 7 + plane), 200});
  write("bild.pcm", picture);
  std::vector<uint8_t> sample(155964);
  for (size_t i = 0; i < sample.size(); ++i)
    sample[i] = static_cast<uint8_t>(128 + 90 * std::sin(i * 0.05));
  write("sp.smp", sample);
}

class Recording : public ::testing::Test {
 protected:
  void SetUp() override { write_show(show_.fs_path()); }
  std::string headless(const std::string& extra) const {
    return "--headless --data " + show_.path() + " --type y " + extra;
  }
  int run_player(const std::string& arguments) const {
    return test_support::run_command(RETRACE_PLAYER_PATH, arguments, work_.path()).status;
  }
  test_support::TempFolder show_;
  test_support::TempFolder work_;  // the player's working folder, apart from the show's
};

TEST_F(Recording, LosslessFileHoldsEveryRefreshAndTheSoundOfTheWholeRun) {
  const fs::path video = show_ / "show.mkv";
  const fs::path audio = show_ / "show.wav";
  ASSERT_EQ(run_player(headless("--esc-after 600 --record " + video.string() + " --record-audio " +
                                audio.string())),
            0);
  const test_support::MediaSummary media = test_support::probe_media(video.string());
  ASSERT_TRUE(media.opened) << media.error;
  EXPECT_EQ(media.width, 640);
  EXPECT_EQ(media.height, 400);
  EXPECT_EQ(media.video_frames, 600);
  // Matroska keeps times in whole milliseconds: the rate it reports is the refresh rate to that.
  EXPECT_NEAR(media.frame_rate, 25175000.0 / (800 * 449), 1e-4);
  // 640x400 shown as 4:3: pixels five sixths as wide as they are tall.
  EXPECT_EQ(media.sar_num * 6, media.sar_den * 5);
  EXPECT_EQ(media.audio_rate, 48000);
  // The sound in the video is the WAV's, sample for sample in length.
  const auto wav_samples = static_cast<int64_t>((fs::file_size(audio) - 44) / 2);
  EXPECT_EQ(media.audio_samples, wav_samples);
  EXPECT_NEAR(static_cast<double>(media.audio_samples) / 48000, 600 / media.frame_rate, 0.02);
  for (const auto& entry : fs::directory_iterator(show_.fs_path()))
    EXPECT_EQ(entry.path().string().find(".part-"), std::string::npos) << entry.path();
}

// At every size H.264 is set up for (its preset, then the lighter setups of the largest pictures)
// the file holds every refresh at the enlarged size, shown as 4:3.
TEST_F(Recording, CompressedFileIsEnlargedAndStillExact) {
  struct Case {
    const char* adapter;
    int scale;
    int refreshes;
    int width, height;
    int sar_num, sar_den;  // of pixels that show width x height as 4:3
  };
  for (const Case& c : {Case{"ega", 2, 120, 1280, 400, 5, 12}, Case{"vga", 4, 30, 2560, 1600, 5, 6},
                        Case{"vga", 8, 12, 5120, 3200, 5, 6}}) {
    std::string arguments = "--adapter ";
    arguments.append(c.adapter).append(" --record-scale ").append(std::to_string(c.scale));
    SCOPED_TRACE(arguments);
    const fs::path video = show_ / "show.mp4";
    arguments.append(" --esc-after ").append(std::to_string(c.refreshes));
    arguments.append(" --record ").append(video.string());
    const int status = run_player(headless(arguments));
    if (status == 3) GTEST_SKIP() << "this FFmpeg cannot write H.264 and AAC";
    ASSERT_EQ(status, 0);
    const test_support::MediaSummary media = test_support::probe_media(video.string());
    ASSERT_TRUE(media.opened) << media.error;
    EXPECT_EQ(media.width, c.width);
    EXPECT_EQ(media.height, c.height);
    EXPECT_EQ(media.video_frames, c.refreshes);
    // MP4 keeps the refresh period itself as the time base.
    const double rate =
        c.adapter == std::string("ega") ? 14318180.0 / (912 * 262) : 25175000.0 / (800 * 449);
    EXPECT_NEAR(media.frame_rate, rate, 1e-9);
    EXPECT_EQ(media.sar_num * c.sar_den, media.sar_den * c.sar_num);
    EXPECT_GT(media.audio_samples, 0);
    fs::remove(video);
  }
}

// H.264's choices follow its thread count, which the plan takes from the picture alone: the
// same recording made on one core and on all of them is the same file.
TEST_F(Recording, CompressedFileIsTheSameWhateverTheCores) {
  if (test_support::run_command("taskset", "-c 0 true", work_.path()).status != 0)
    GTEST_SKIP() << "no taskset to keep the player on one core";
  for (const char* scale : {"1", "2"}) {
    SCOPED_TRACE(std::string("--record-scale ") + scale);
    const fs::path all = show_ / "all.mp4";
    const fs::path one = show_ / "one.mp4";
    const std::string arguments =
        headless(std::string("--esc-after 90 --record-scale ") + scale + " --record ");
    const int status = run_player(arguments + all.string());
    if (status == 3) GTEST_SKIP() << "this FFmpeg cannot write H.264 and AAC";
    ASSERT_EQ(status, 0);
    ASSERT_EQ(
        test_support::run_command(
            "taskset", std::string("-c 0 ") + RETRACE_PLAYER_PATH + " " + arguments + one.string(),
            work_.path())
            .status,
        0);
    const std::string all_bytes = test_support::read_text(all.string());
    ASSERT_FALSE(all_bytes.empty());
    EXPECT_TRUE(all_bytes == test_support::read_text(one.string()))
        << "the recordings differ: " << all_bytes.size() << " and " << fs::file_size(one)
        << " bytes";
  }
}

// A signal in the middle of a recording: the pictures and sound already handed to the
// recorder's threads are still written, and the file is finished and put in place.
TEST_F(Recording, InterruptedRecordingIsStillAPlayableFile) {
  struct Case {
    int signal;
    const char* name;
  };
  // As long a show as a run may ask for: it is still running when the signal comes.
  const std::string longest = std::to_string(platform::max_frames_for(platform::AdapterKind::vga));
  for (const Case& c : {Case{SIGINT, "cut.mkv"}, Case{SIGTERM, "cut.mp4"}}) {
    SCOPED_TRACE(c.name);
    const fs::path video = show_ / c.name;
    const std::string err = work_ / "stderr.txt";
    const pid_t child =
        test_support::start_player({"--headless", "--data", show_.path(), "--type", "y",
                                    "--esc-after", longest, "--record", video.string()},
                                   err);
    ASSERT_GT(child, 0);
    // Wait until the recording has begun (up to 30 s on a busy machine), then stop it as Ctrl-C
    // or a shutdown would.
    const std::string part = std::string(c.name) + ".part";
    int status = 0;
    bool ended = false;
    for (int i = 0; i < 1500 && !ended; ++i) {
      bool started = false;
      for (const auto& entry : fs::directory_iterator(show_.fs_path()))
        started |= entry.path().filename().string().rfind(part, 0) == 0 &&
                   fs::file_size(entry.path()) > 100000;
      if (started) break;
      ended = waitpid(child, &status, WNOHANG) == child;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (ended && WIFEXITED(status) && WEXITSTATUS(status) == 3 &&
        std::string(c.name).ends_with(".mp4"))
      continue;  // this FFmpeg cannot write H.264 and AAC
    ASSERT_FALSE(ended);
    kill(child, c.signal);
    const auto run = test_support::wait_player(child, err, 60);
    ASSERT_TRUE(run) << "the player did not stop";
    ASSERT_EQ(run->end_signal, 0);
    EXPECT_EQ(run->status, 128 + c.signal) << run->err;
    const test_support::MediaSummary media = test_support::probe_media(video.string());
    ASSERT_TRUE(media.opened) << media.error;
    EXPECT_GT(media.video_frames, 0);
    EXPECT_GT(media.audio_samples, 0);
    for (const auto& entry : fs::directory_iterator(show_.fs_path()))
      EXPECT_EQ(entry.path().string().find(".part"), std::string::npos) << entry.path();
  }
}

TEST_F(Recording, UnsupportedNameOrUnwritablePlaceIsRefusedBeforeTheShow) {
  // A name of another kind is a usage error; a place that cannot be written, a fault of the host.
  EXPECT_EQ(run_player(headless("--esc-after 5 --record " + show_ / "show.avi")), 2);
  EXPECT_EQ(run_player(headless("--esc-after 5 --record " + show_ / "missing/show.mkv")), 3);
  EXPECT_EQ(run_player(headless("--esc-after 5 --record-audio " + show_ / "missing/a.wav")), 3);
}

// A recording that would not fit in the memory the machine has is refused before the show starts:
// nothing is written, not even the run's other outputs, and the message says what would fit.
TEST_F(Recording, TooLargeForTheMemoryAvailableIsRefusedBeforeTheShow) {
  struct Case {
    const char* memory_mib;
    const char* record;
    int status;
    const char* says;
  };
  for (const Case& c : {Case{"64", "show.mkv --record-scale 2", 2, "not even --record-scale 1"},
                        Case{"120", "show.mkv --record-scale 8", 2, "--record-scale 5 fits"},
                        Case{"200", "show.mp4 --record-scale 8", 2, "--record-scale 4 fits"},
                        Case{"100000", "show.mkv --record-scale 2", 0, ""}}) {
    SCOPED_TRACE(std::string(c.memory_mib) + " MiB, " + c.record);
    const fs::path trace = work_ / "trace.jsonl";
    const test_support::CommandRun run = test_support::run_command(
        "env",
        std::string("RETRACE_TEST_MEMORY_AVAILABLE_MIB=") + c.memory_mib + " '" +
            RETRACE_PLAYER_PATH + "' " +
            headless("--esc-after 5 --trace trace.jsonl --record " + std::string(c.record)),
        work_.path());
    EXPECT_EQ(run.status, c.status) << run.err;
    const std::string video = std::string(c.record).substr(0, 8);
    if (c.status == 0) {
      EXPECT_TRUE(fs::exists(work_ / video));
      EXPECT_TRUE(fs::exists(trace));
    } else {
      EXPECT_NE(run.err.find("retrace: error: recording " + video + " at --record-scale"),
                std::string::npos)
          << run.err;
      EXPECT_NE(run.err.find("MiB of memory, more than the " + std::string(c.memory_mib) +
                             " MiB available"),
                std::string::npos)
          << run.err;
      EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
      EXPECT_FALSE(fs::exists(work_ / video));
      EXPECT_FALSE(fs::exists(trace));
    }
    fs::remove(work_ / video);
    fs::remove(trace);
  }
}

}  // namespace
}  // namespace retrace
