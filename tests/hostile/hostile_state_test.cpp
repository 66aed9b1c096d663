// The program in-process on hostile data files, with sound: in every frame its state stays within
// its ranges, every sample the timer handler plays lies inside sample_buffer, video memory holds
// nothing outside the areas the show draws in, and the show ends in the Esc frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <sstream>
#include <string>
#include <thread>

#include "effects/wave_line.h"
#include "hostile/hostile_cases.h"
#include "platform/board/interval_timer.h"
#include "program/text_encoding.h"
#include "support/show_run.h"

namespace retrace::hostile {
namespace {

using namespace test_support;

constexpr auto give_up = std::chrono::seconds(60);
constexpr uint32_t memory_check_interval = 500;  // frames

// Runs the show on a thread of its own. A show that has not ended long after it should have hangs
// (a restart loop that takes no frame never comes back to the test): the test program then ends at
// once, failing, since the thread cannot be stopped.
ShowRun run_show_or_give_up(const ShowSetup& setup) {
  std::packaged_task<ShowRun()> task([&setup] { return test_support::run_show(setup); });
  std::future<ShowRun> result = task.get_future();
  std::thread runner(std::move(task));
  if (result.wait_for(give_up) == std::future_status::timeout) {
    std::fprintf(stderr, "the show did not end within %lld s: it hangs\n",
                 static_cast<long long>(give_up.count()));
    std::_Exit(EXIT_FAILURE);
  }
  runner.join();
  return result.get();
}

// --- Where the show may write video memory, from its memory map:
constexpr uint32_t row_bytes = 160;
constexpr uint32_t shown_bytes = 80;
// Planes 0 to 2: the picture in bytes 0..79 of rows 0..99; picture_scratch at 16000..23999, and
// behind it the overrun of a plane's last run, which may begin at plane byte 7997 and run 255.
constexpr uint32_t picture_end = 16000;
constexpr uint32_t scratch_start = 16000;
constexpr uint32_t scratch_overrun_end = scratch_start + 7997 + 255;
// The big letters: 4 bytes a row for 32 rows from 32080 + scroll_position (0..159), planes 1 and
// 2 one and two bytes before; their reflections 16 rows up from 8157 bytes further on.
constexpr uint32_t letter_reference = 32080;
constexpr uint32_t last_scroll_position = 159;
constexpr uint32_t letters_start = letter_reference - 2;
constexpr uint32_t letters_end = letter_reference + last_scroll_position + 31 * row_bytes + 4;
constexpr uint32_t reflections_start = letter_reference + 8157 - 15 * row_bytes;
constexpr uint32_t reflections_end = letter_reference + last_scroll_position + 8157 + 4;
// Plane 3: the wave line's band, byte columns 0..80 of memory rows 33..69.
constexpr uint32_t wave_band_first_row = 33;
constexpr uint32_t wave_band_last_row = 69;
constexpr uint32_t wave_band_last_column = 80;

bool may_hold_drawing(int plane, uint32_t offset) {
  const uint32_t row = offset / row_bytes;
  const uint32_t column = offset % row_bytes;
  if (plane == 3) {
    return row >= wave_band_first_row && row <= wave_band_last_row &&
           column <= wave_band_last_column;
  }
  return (offset < picture_end && column < shown_bytes) ||
         (offset >= scratch_start && offset < scratch_overrun_end) ||
         (offset >= letters_start && offset < letters_end) ||
         (offset >= reflections_start && offset < reflections_end);
}

// The first byte that holds something where the show never draws, or "".
std::string drawing_outside_the_areas(const platform::VideoMemory& memory) {
  for (int plane = 0; plane < platform::plane_count; ++plane) {
    for (uint32_t offset = 0; offset < platform::plane_size; ++offset) {
      const uint8_t value = memory.planes[plane][offset];
      if (value != 0 && !may_hold_drawing(plane, offset)) {
        std::ostringstream text;
        text << "plane " << plane << " offset " << offset << " holds " << int{value};
        return text.str();
      }
    }
  }
  return "";
}

// The state of every part of the program within its ranges, or what is out of range.
std::string state_out_of_range(const Program& program, size_t wave_text_end) {
  std::ostringstream fault;
  const ControlState& control = program.control;
  if (control.scroll_position >= scroll_positions)
    fault << "scroll_position " << control.scroll_position;
  if (control.draw_phase >= draw_phases) fault << "draw_phase " << int{control.draw_phase};
  if (control.pause_count > pause_frames) fault << "pause count " << control.pause_count;

  const ScrollerState& scroller = program.scroller;
  if (scroller.scroll_text_position >= scroll_text_size)
    fault << "scroll_text_position " << scroller.scroll_text_position;
  if (scroller.text_key != text_key_at(scroller.scroll_text_position))
    fault << "scroll text_key " << int{scroller.text_key} << " at position "
          << scroller.scroll_text_position;

  const WaveLineState& wave = program.wave;
  if (wave.wave_text_position >= wave_text_end)
    fault << "wave_text_position " << wave.wave_text_position << " at or past the text's end "
          << wave_text_end;
  if (wave.wave_phase < wave_phase_start || wave.wave_phase >= 160)
    fault << "wave_phase " << wave.wave_phase;
  if (wave.row_map_index >= row_maps.size()) fault << "row_map_index " << wave.row_map_index;
  if (wave.hold_counter > hold_builds) fault << "hold_counter " << wave.hold_counter;
  return fault.str();
}

// Where the sample that the timer handler plays now lies in sample_buffer, if outside it.
std::string sample_outside_the_buffer(const Program& program) {
  const PlayerVariables& v = program.player.player_variables;
  if (v.window_index > 2) return "window_index " + std::to_string(v.window_index);
  const int64_t at =
      int64_t{v.window_base} * 16 + v.sample_position - int64_t{sample_buffer_paragraph} * 16;
  if (at < 0 || at >= static_cast<int64_t>(sample_buffer_size))
    return "sample at buffer offset " + std::to_string(at);
  return "";
}

class HostileFileInProgram : public testing::TestWithParam<HostileRun> {};

TEST_P(HostileFileInProgram, StaysInsideItsBuffersAndAreas) {
  const HostileRun& run = GetParam();
  auto data = std::make_shared<platform::MemoryDataSource>();
  for (const auto& [name, bytes] : show_files(run.hostile)) data->add(name, bytes);

  std::string state_fault, sample_fault, memory_fault;
  size_t wave_text_end = 0;
  uint32_t ticks = 0;
  ShowSetup setup;
  setup.adapter = run.adapter;
  setup.data = data;
  setup.typed = run.typed();
  setup.esc_at = run.hostile.esc_frame;
  setup.record_port_writes = false;
  setup.on_frame = [&](platform::Machine& machine, const Program& program, uint32_t frame) {
    if (frame == 1) {
      // The decoded wave text must keep a zero behind it inside wave_text.
      const auto& text = program.wave.wave_text;
      wave_text_end = static_cast<size_t>(std::find(text.begin(), text.end(), 0) - text.begin());
      if (wave_text_end == text.size()) state_fault = "no zero ends the decoded wave text";
    }
    if (state_fault.empty()) {
      const std::string fault = state_out_of_range(program, wave_text_end);
      if (!fault.empty()) state_fault = "frame " + std::to_string(frame) + ": " + fault;
    }
    if (memory_fault.empty() &&
        (frame % memory_check_interval == 0 || frame == run.hostile.esc_frame)) {
      const std::string fault = drawing_outside_the_areas(machine.video().memory());
      if (!fault.empty()) memory_fault = "frame " + std::to_string(frame) + ": " + fault;
    }
  };
  setup.on_port_write = [&](const Program& program, uint16_t port, uint8_t) {
    if (port != platform::timer_channel_2_port) return;
    ++ticks;
    if (sample_fault.empty()) sample_fault = sample_outside_the_buffer(program);
  };

  const ShowRun show = run_show_or_give_up(setup);
  EXPECT_EQ(show.result.status, ExitStatus::done) << show.result.message;
  EXPECT_EQ(show.frames.size(), run.hostile.esc_frame) << "the show did not end in the Esc frame";
  EXPECT_EQ(state_fault, "");
  EXPECT_EQ(memory_fault, "");
  EXPECT_EQ(sample_fault, "");
  // Every file opens, so the sample plays (two writes of channel 2 a tick).
  EXPECT_GT(ticks, 0u);
}

INSTANTIATE_TEST_SUITE_P(Font, HostileFileInProgram,
                         testing::ValuesIn(runs_with_sound(font_cases())),
                         [](const auto& info) { return run_name(info.param); });
INSTANTIATE_TEST_SUITE_P(ScrollText, HostileFileInProgram,
                         testing::ValuesIn(runs_with_sound(scroll_text_cases())),
                         [](const auto& info) { return run_name(info.param); });
INSTANTIATE_TEST_SUITE_P(WaveText, HostileFileInProgram,
                         testing::ValuesIn(runs_with_sound(wave_text_cases())),
                         [](const auto& info) { return run_name(info.param); });
INSTANTIATE_TEST_SUITE_P(Picture, HostileFileInProgram,
                         testing::ValuesIn(runs_with_sound(picture_cases())),
                         [](const auto& info) { return run_name(info.param); });
INSTANTIATE_TEST_SUITE_P(Sample, HostileFileInProgram,
                         testing::ValuesIn(runs_with_sound(sample_cases())),
                         [](const auto& info) { return run_name(info.param); });

}  // namespace
}  // namespace retrace::hostile
