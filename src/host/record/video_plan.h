#pragma once
// How a video recording is laid out before it starts, from the picture's size alone: how many
// threads prepare pictures, how many refreshes may be on their way at once, what the encoders are
// told about threads and look-ahead, and about how much memory all of it takes at its peak. For
// FFV1 the refreshes in flight set it: our encoder keeps a few rows and a packet that grows as it
// is written, so a slot holds the refresh and its encoded picture (allowed a bit a pixel); H.264
// keeps its reference, look-ahead and frame-thread pictures (about 72 bytes a pixel with two
// threads and no look-ahead, 13 more for each further thread and 3 for each look-ahead frame).
#include <cstdint>
#include <optional>
#include <string>

namespace retrace::host {

enum class VideoFormat { lossless_mkv, compressed_mp4 };

// How H.264 is set up, by the picture's size.
enum class H264Setup {
  // The medium preset at constant rate factor 16, its threads and look-ahead within a budget.
  preset,
  // For pictures too large for any of the preset's thread counts in the budget: one thread and
  // none of the pictures the preset keeps beside the one it codes and its reference (no
  // look-ahead, no B-pictures, one reference, no weighted prediction), motion searched to whole
  // pixels (at four times or more, every motion of the picture is one of several whole pixels).
  // A third of the preset's memory at VGA --record-scale 4, files 1.7 times as large.
  small_memory,
  // The same at constant quantiser 16, whose pictures need no analysis at a quarter of their size:
  // for the largest pictures, VGA --record-scale 7 and 8. Files 2.5 to 3 times as large as the
  // preset's, a little closer to the show's pixels.
  least_memory,
};

// The format a recording's name asks for; none for another name.
std::optional<VideoFormat> video_format_for(const std::string& path);

struct VideoPlan {
  int workers = 0;   // threads preparing pictures; 0: all on the caller's thread
  size_t slots = 1;  // refreshes on their way from the caller to the file at once
  // FFV1: one encoder for each worker (or one on the caller's thread), each coding whole pictures.
  int ffv1_encoders = 0;
  // H.264: its frame threads, from the picture's size alone (0: its own choice from the cores)
  // and look-ahead frames (-1: the preset's, as up to h264_preset_pixels).
  int h264_threads = 0;
  int h264_lookahead = -1;
  H264Setup h264_setup = H264Setup::preset;
  uint64_t memory_bytes = 0;  // the recording's peak, the rest of the player included
};

// Up to this many pixels (the --record-scale 1 stream of every mode, 640x400 at most) H.264 keeps
// its preset's forty look-ahead frames and gets a frame thread for every two macroblock rows, as
// many as it takes by itself on eight cores or more, so that those recordings stay as they have
// always been; above it a budget by the picture's size sets both. Left to itself at larger sizes,
// H.264 ran one and a half frame threads a core: 535 MB at scale 2 and 1 GB at scale 3 on 15
// cores, and no faster at scale 2 than four threads.
inline constexpr uint64_t h264_preset_pixels = 640 * 480;

// `workers` as in VideoRecorderSettings (-1: from the cores and the picture's size).
VideoPlan plan_video(VideoFormat format, int width, int height, int workers, int cores);

// The memory this machine can give a recording now: MemAvailable from /proc/meminfo, or less
// when the player's control group has a memory limit with less room left under it (containers,
// CI runners, systemd slices); or the figure in MiB of the environment variable
// RETRACE_TEST_MEMORY_AVAILABLE_MIB (for tests, which set it to see the refusal below). None
// when none can be read.
std::optional<uint64_t> available_memory_bytes();

// The room left under the memory limit of the control groups named in `own_groups` (the text of
// /proc/self/cgroup), with their files under `groups_root` (/sys/fs/cgroup): memory.max less
// memory.current for version 2, memory.limit_in_bytes less memory.usage_in_bytes for version 1,
// the group's own folder or, inside a container that shows its group as the root, the root's.
// None when no limit is set or none can be read.
std::optional<uint64_t> control_group_memory_room(const std::string& own_groups,
                                                  const std::string& groups_root);

// Why a recording of `width` x `height` pictures at `scale` cannot be made with `available`
// bytes, naming its estimate and the largest scale that fits; none when it fits.
std::optional<std::string> memory_refusal(const std::string& path, int width, int height, int scale,
                                          int workers, int cores, uint64_t available);

}  // namespace retrace::host
