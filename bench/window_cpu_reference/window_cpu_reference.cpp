// A yardstick for scripts/window-cpu on a shared machine: the least a window of the show can cost.
// At every refresh of the show's rate it wakes at its deadline and writes the window's pixels once
// (WIDTH x HEIGHT at 32 bits), for SECONDS. Its share of a core, taken in the same run as the
// player's, shows how dear the machine makes a wake and a write of that size just then, which on a
// machine shared with other work changes from minute to minute.
//
//   window_cpu_reference WIDTH HEIGHT SECONDS
#include <time.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fputs("usage: window_cpu_reference WIDTH HEIGHT SECONDS\n", stderr);
    return 2;
  }
  const long width = std::strtol(argv[1], nullptr, 10);
  const long height = std::strtol(argv[2], nullptr, 10);
  const double seconds = std::strtod(argv[3], nullptr);
  if (width <= 0 || height <= 0 || width * height > 16384L * 16384L || !(seconds > 0)) {
    std::fputs("window_cpu_reference: WIDTH and HEIGHT must be positive, SECONDS more than 0\n",
               stderr);
    return 2;
  }
  // The VGA show's refresh: 25.175 MHz over 800 x 449 pixel clocks.
  constexpr int64_t refresh_ns = 800LL * 449 * 1000000000 / 25175000;
  const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
  std::vector<uint32_t> picture(pixels, 0x204080), window(pixels);
  timespec next{};
  clock_gettime(CLOCK_MONOTONIC, &next);
  const auto refreshes = static_cast<int64_t>(seconds * 1e9 / refresh_ns);
  for (int64_t n = 0; n < refreshes; ++n) {
    next.tv_nsec += refresh_ns;
    while (next.tv_nsec >= 1000000000) {
      next.tv_nsec -= 1000000000;
      ++next.tv_sec;
    }
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
    picture[static_cast<size_t>(n) % pixels] ^= 1;  // a new picture each time
    std::memcpy(window.data(), picture.data(), pixels * sizeof(uint32_t));
  }
  // Read, so that the copies are not left out.
  std::printf("%u\n", window[pixels / 2]);
  return 0;
}
