#pragma once
// Hostile data files: for each of the five files a table of contents that no kit would write
// (empty, one byte, cut short, all 00h or all FFh of the full size, a megabyte of a pattern, and
// the shapes each kind can go wrong in), each put into the fixture show in place of the good file,
// with the frame in which Esc goes down. The player must read and write nothing outside its
// buffers, never hang, and end in that very frame.
#include <cstdint>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/video/adapter_kind.h"
#include "support/fixture_show.h"

namespace retrace::test_support {

struct HostileFile {
  std::string name;  // says what the file holds, e.g. "NoEndCode"
  std::string file;  // which of the five it replaces
  Bytes content;
  uint32_t esc_frame = 2000;
  // The sample's playback depends on the adapter's refresh rate (timer ticks per frame): those
  // cases run on EGA too.
  bool both_adapters = false;
  // Whether the Esc frame is a pause frame of the scroll text; unknown for a scroll text of
  // arbitrary bytes, whose codes fall where they fall.
  std::optional<bool> esc_in_pause = false;
};

std::vector<HostileFile> font_cases();
std::vector<HostileFile> scroll_text_cases();
std::vector<HostileFile> wave_text_cases();
std::vector<HostileFile> picture_cases();
std::vector<HostileFile> sample_cases();

// One run of a case: with sound or without, on one adapter.
struct HostileRun {
  HostileFile hostile;
  bool sound = false;
  platform::AdapterKind adapter = platform::AdapterKind::vga;
  std::string typed() const { return sound ? "y" : "n"; }
};
void PrintTo(const HostileRun& run, std::ostream* os);

// Every case with sound on and off, on VGA and, where it matters, on EGA.
std::vector<HostileRun> runs_with_and_without_sound(const std::vector<HostileFile>& cases);
// Every case with sound on (the fullest run), on VGA and, where it matters, on EGA.
std::vector<HostileRun> runs_with_sound(const std::vector<HostileFile>& cases);
// A test name: the case, the sound and the adapter.
std::string run_name(const HostileRun& run);

// The fixture show's files with the case's file in place of the good one.
std::map<std::string, Bytes> show_files(const HostileFile& hostile);

}  // namespace retrace::test_support
