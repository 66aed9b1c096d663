#pragma once
// Reads a recorded file back through FFmpeg's libraries: what a player of the file would find.
#include <cstdint>
#include <string>
#include <vector>

namespace retrace::test_support {

struct MediaSummary {
  bool opened = false;
  std::string error;
  int width = 0, height = 0;
  int64_t video_frames = 0;     // decoded
  double frame_rate = 0;        // from the stream's time base
  int64_t audio_samples = 0;    // decoded
  uint32_t audio_checksum = 0;  // of every decoded sample's bytes, in order
  int audio_rate = 0;
  int sar_num = 0, sar_den = 0;
  std::vector<uint32_t> frame_checksums;  // of each decoded picture, in order
};

MediaSummary probe_media(const std::string& path);

}  // namespace retrace::test_support
