#include "host/record/video_plan.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "files/output_kind.h"

namespace retrace::host {
namespace {

constexpr uint64_t mib = uint64_t{1} << 20;

// The player without a recording: the show, its sound and the libraries' own tables.
constexpr uint64_t player_bytes = 40 * mib;
// What the encoded FFV1 pictures on their way to the file may hold at once; past it, fewer
// workers (and so fewer slots).
constexpr uint64_t ffv1_slots_budget = 160 * mib;
// What the converted pictures waiting for H.264 may hold at once.
constexpr uint64_t h264_slots_budget = 64 * mib;
// H.264's own memory above h264_preset_pixels: the preset's threads and look-ahead are chosen to
// fit it while they can (at least two threads, no look-ahead: up to VGA's --record-scale 3 and
// EGA's 4), then the lighter setups. With the rest of the player, every recording stays under
// 256 MiB.
constexpr uint64_t h264_budget = 192 * mib;
constexpr int h264_budget_threads = 4;
constexpr int h264_budget_lookahead = 10;
// The medium preset's look-ahead, kept up to h264_preset_pixels.
constexpr int h264_preset_lookahead = 40;
// A slot's own part: the refresh's copy of the adapter and its native picture.
constexpr uint64_t slot_bytes = 2 * mib;
// An FFV1 encoder's rows, contexts and tables, and its thread's stack.
constexpr uint64_t ffv1_worker_bytes = 1 * mib;
// Rows enlarged at a time before an H.264 picture's colour conversion.
constexpr uint64_t conversion_band_rows = 16;

// The room for one encoded FFV1 picture: a bit a pixel, in a buffer that doubles as it grows.
// The show's pictures take a sixth of a bit a pixel at --record-scale 1 and less the larger the
// scale, its repeated rows and columns costing next to nothing; the limit of 24-bit slice sizes
// would allow some 9 bytes a pixel for random noise.
uint64_t ffv1_packet_bytes(uint64_t pixels) {
  return 2 * (pixels / 8) + 64 * 1024;
}

// The most frame threads H.264 would pick by itself on any machine (it takes one and a half a
// core, two macroblock rows each at the least): given that count, an H.264 recording is the same
// file on every machine, and the one H.264 made by itself on eight cores or more.
int h264_row_threads(int height) {
  return std::clamp((height + 15) / 16 / 2, 1, 128);
}

// H.264's pictures: 48 bytes a pixel with one thread, 24 more with a second (its look-ahead
// then runs apart), 13 for each further one and 3 for each look-ahead frame.
int64_t h264_bytes_per_pixel(int threads, int lookahead) {
  return 48 + (threads > 1 ? 24 + 13 * (threads - 2) : 0) + 3 * lookahead;
}

uint64_t h264_bytes(uint64_t pixels, int threads, int lookahead) {
  return pixels * static_cast<uint64_t>(h264_bytes_per_pixel(threads, lookahead)) + 16 * mib;
}

// The lighter setups keep the picture being coded and two of their own, and with the constant
// rate factor its analysis pictures at a quarter of the size: 13 to 15 and 9 to 10 bytes a pixel,
// measured from 2560x1600 to 5120x3200, allowed 16 and 10.
uint64_t h264_light_bytes(uint64_t pixels, H264Setup setup) {
  return pixels * (setup == H264Setup::small_memory ? 16 : 10) + 16 * mib;
}

}  // namespace

std::optional<VideoFormat> video_format_for(const std::string& path) {
  switch (files::kind_from_name(path)) {
    case files::FileKind::mkv:
      return VideoFormat::lossless_mkv;
    case files::FileKind::mp4:
      return VideoFormat::compressed_mp4;
    default:
      return std::nullopt;
  }
}

VideoPlan plan_video(VideoFormat format, int width, int height, int workers, int cores) {
  const uint64_t pixels = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
  cores = std::max(1, cores);
  VideoPlan plan;
  if (format == VideoFormat::lossless_mkv) {
    // Each worker codes whole pictures with its own encoder, which keeps a few rows of each plane;
    // each slot holds its refresh and, once coded, the encoded picture. A worker a core, as long as
    // the encoded pictures in flight stay within their budget.
    const uint64_t per_slot = slot_bytes + ffv1_packet_bytes(pixels);
    if (workers != 0) {
      const auto by_memory = static_cast<int>(
          std::clamp<int64_t>(static_cast<int64_t>(ffv1_slots_budget / per_slot) - 2, 1, 1024));
      plan.workers = workers > 0 ? workers : std::min(cores, by_memory);
      plan.slots = static_cast<size_t>(plan.workers) + 2;
    }
    plan.ffv1_encoders = std::max(1, plan.workers);
    plan.memory_bytes =
        player_bytes + plan.ffv1_encoders * ffv1_worker_bytes + plan.slots * per_slot;
    return plan;
  }

  // The workers only enlarge and convert; H.264 has the cores. A slot holds a converted picture
  // of 1.5 bytes a pixel.
  const uint64_t picture_bytes = pixels * 3 / 2;
  if (workers != 0) {
    const size_t by_memory =
        std::max<uint64_t>(2, h264_slots_budget / std::max<uint64_t>(1, picture_bytes));
    plan.workers = workers > 0 ? workers : std::min(cores, 3);
    plan.slots = std::min(static_cast<size_t>(plan.workers) + 2, by_memory);
    if (workers < 0) plan.workers = std::min<int>(plan.workers, static_cast<int>(plan.slots));
  }
  int threads = h264_row_threads(height);
  int lookahead = h264_preset_lookahead;
  uint64_t encoder_bytes = h264_bytes(pixels, threads, lookahead);
  if (pixels > h264_preset_pixels && h264_bytes(pixels, 2, 0) <= h264_budget) {
    // As many threads (up to four) and look-ahead frames (up to ten) as the budget holds.
    const auto per_pixel = static_cast<int64_t>(h264_budget / pixels);
    threads = 2;
    while (threads < h264_budget_threads &&
           h264_bytes_per_pixel(threads + 1, h264_budget_lookahead) <= per_pixel)
      ++threads;
    lookahead = static_cast<int>(std::clamp<int64_t>(
        (per_pixel - h264_bytes_per_pixel(threads, 0)) / 3, 0, h264_budget_lookahead));
    plan.h264_lookahead = lookahead;
    encoder_bytes = h264_bytes(pixels, threads, lookahead);
  } else if (pixels > h264_preset_pixels) {
    plan.h264_setup = h264_light_bytes(pixels, H264Setup::small_memory) <= h264_budget
                          ? H264Setup::small_memory
                          : H264Setup::least_memory;
    threads = 1;
    plan.h264_lookahead = 0;
    encoder_bytes = h264_light_bytes(pixels, plan.h264_setup);
  }
  plan.h264_threads = threads;
  const uint64_t band_bytes = static_cast<uint64_t>(width) * 4 * conversion_band_rows;
  plan.memory_bytes = player_bytes + plan.slots * (picture_bytes + slot_bytes) +
                      std::max(1, plan.workers) * band_bytes + encoder_bytes;
  return plan;
}

namespace {

// The first line of a small file, or none.
std::optional<std::string> first_line_of(const std::string& path) {
  FILE* file = std::fopen(path.c_str(), "r");
  if (!file) return std::nullopt;
  char line[128];
  const bool read = std::fgets(line, sizeof line, file) != nullptr;
  std::fclose(file);
  if (!read) return std::nullopt;
  std::string text = line;
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

std::optional<uint64_t> whole_number(const std::optional<std::string>& text) {
  if (!text || text->empty()) return std::nullopt;
  char* end = nullptr;
  const unsigned long long value = std::strtoull(text->c_str(), &end, 10);
  if (*end != '\0' || (*text)[0] == '-') return std::nullopt;
  return static_cast<uint64_t>(value);
}

// Version 1 writes "no limit" as the largest page-aligned signed 64-bit number; anything at or
// above an exbibyte is taken as that.
constexpr uint64_t no_limit_above = uint64_t{1} << 60;

std::optional<uint64_t> room_in(const std::string& folder, const char* limit_file,
                                const char* usage_file) {
  const std::optional<std::string> limit_text = first_line_of(folder + "/" + limit_file);
  if (!limit_text || *limit_text == "max") return std::nullopt;
  const std::optional<uint64_t> limit = whole_number(limit_text);
  if (!limit || *limit >= no_limit_above) return std::nullopt;
  const uint64_t usage = whole_number(first_line_of(folder + "/" + usage_file)).value_or(0);
  return *limit > usage ? *limit - usage : 0;
}

}  // namespace

std::optional<uint64_t> control_group_memory_room(const std::string& own_groups,
                                                  const std::string& groups_root) {
  std::optional<uint64_t> room;
  const auto take = [&](std::optional<uint64_t> found) {
    if (found && (!room || *found < *room)) room = found;
  };
  size_t at = 0;
  while (at < own_groups.size()) {
    size_t end = own_groups.find('\n', at);
    if (end == std::string::npos) end = own_groups.size();
    const std::string line = own_groups.substr(at, end - at);
    at = end + 1;
    // "id:controllers:path"
    const size_t first = line.find(':');
    const size_t second = first == std::string::npos ? first : line.find(':', first + 1);
    if (second == std::string::npos) continue;
    const std::string id = line.substr(0, first);
    const std::string controllers = line.substr(first + 1, second - first - 1);
    std::string path = line.substr(second + 1);
    if (path == "/") path.clear();
    if (id == "0" && controllers.empty()) {
      const std::string folder = groups_root + path;
      std::optional<uint64_t> found = room_in(folder, "memory.max", "memory.current");
      if (!found && !path.empty()) found = room_in(groups_root, "memory.max", "memory.current");
      take(found);
    } else if (("," + controllers + ",").find(",memory,") != std::string::npos) {
      const std::string base = groups_root + "/memory";
      std::optional<uint64_t> found =
          room_in(base + path, "memory.limit_in_bytes", "memory.usage_in_bytes");
      if (!found && !path.empty())
        found = room_in(base, "memory.limit_in_bytes", "memory.usage_in_bytes");
      take(found);
    }
  }
  return room;
}

std::optional<uint64_t> available_memory_bytes() {
  if (const char* given = std::getenv("RETRACE_TEST_MEMORY_AVAILABLE_MIB")) {
    char* end = nullptr;
    const unsigned long long value = std::strtoull(given, &end, 10);
    if (end != given && *end == '\0' && value <= UINT64_MAX / mib) return value * mib;
  }
  FILE* meminfo = std::fopen("/proc/meminfo", "r");
  if (!meminfo) return std::nullopt;
  std::optional<uint64_t> available;
  char line[256];
  while (std::fgets(line, sizeof line, meminfo)) {
    unsigned long long kib = 0;
    if (std::sscanf(line, "MemAvailable: %llu kB", &kib) == 1) {
      available = static_cast<uint64_t>(kib) * 1024;
      break;
    }
  }
  std::fclose(meminfo);
  std::string own_groups;
  if (FILE* groups = std::fopen("/proc/self/cgroup", "r")) {
    while (std::fgets(line, sizeof line, groups)) own_groups += line;
    std::fclose(groups);
  }
  const std::optional<uint64_t> room = control_group_memory_room(own_groups, "/sys/fs/cgroup");
  if (room && (!available || *room < *available)) available = room;
  return available;
}

std::optional<std::string> memory_refusal(const std::string& path, int width, int height, int scale,
                                          int workers, int cores, uint64_t available) {
  const std::optional<VideoFormat> format = video_format_for(path);
  if (!format) return std::nullopt;
  const auto needed = [&](int s) {
    return plan_video(*format, width * s, height * s, workers, cores).memory_bytes;
  };
  const uint64_t estimate = needed(scale);
  if (estimate <= available) return std::nullopt;
  int fitting = scale - 1;
  while (fitting >= 1 && needed(fitting) > available) --fitting;
  std::string text = "recording " + path + " at --record-scale " + std::to_string(scale) + " (" +
                     std::to_string(width * scale) + "x" + std::to_string(height * scale) +
                     ") needs about " + std::to_string((estimate + mib - 1) / mib) +
                     " MiB of memory, more than the " + std::to_string(available / mib) +
                     " MiB available; ";
  text += fitting >= 1 ? "--record-scale " + std::to_string(fitting) + " fits"
                       : std::string("not even --record-scale 1 fits");
  return text;
}

}  // namespace retrace::host
