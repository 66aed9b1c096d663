// The player's headless command line, run as the real binary on a fixture show: the trace, the
// port log, video memory dumps and screenshots, keys, signals and every exit status.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>
#include <algorithm>

#include <array>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "files/png_io.h"
#include "support/adapter_kind_print.h"
#include "support/fixture_show.h"
#include "support/program_run.h"
#include "support/show_run.h"

namespace retrace {
namespace {

namespace fs = std::filesystem;
using test_support::CommandRun;
using test_support::FixtureShow;
using test_support::TempFolder;
using test_support::TraceLine;

// One dump is four planes of 65536 bytes, 262144 bytes in all. Plane p begins at offset p * 65536,
// which render relies on when it picks bits out of a dump.
constexpr size_t dump_size = 4 * 65536;

// A line that does not parse is recorded as a failure with its text, but the test goes on with an
// empty vector. Callers therefore check the size before they index into the result.
std::vector<TraceLine> trace_of(const std::string& path) {
  std::string bad;
  auto trace = test_support::parse_trace(path, bad);
  EXPECT_TRUE(trace) << "a trace line does not parse: " << bad;
  return trace ? *trace : std::vector<TraceLine>{};
}

// Works as trace_of does: a bad line fails the test without stopping it, and the caller gets an
// empty log.
std::vector<test_support::PortLine> port_log_of(const std::string& path) {
  std::string bad;
  auto log = test_support::parse_port_log(path, bad);
  EXPECT_TRUE(log) << "a port log line does not parse: " << bad;
  return log ? *log : std::vector<test_support::PortLine>{};
}

// The reference run: the same fixture show is played inside the test process, from memory instead
// of from files. Tests compare the real binary's output with what this run recorded, so adapter,
// keys and last frame must match the command line they are compared with. on_frame lets a test
// look into the machine at each frame's wait.
test_support::ShowRun run_in_process(
    platform::AdapterKind adapter, uint32_t esc_at, std::string typed = "n",
    std::function<void(platform::Machine&, const Program&, uint32_t)> on_frame = {}) {
  test_support::ShowSetup setup;
  setup.adapter = adapter;
  setup.data = FixtureShow().memory();
  setup.typed = std::move(typed);
  setup.esc_at = esc_at;
  setup.on_frame = std::move(on_frame);
  return test_support::run_show(setup);
}

// The show and the outputs live in two separate temporary folders. That way out_.entries() lists
// what the player made and never a fixture file, and a test may damage the show in show_ without
// touching another test's copy.
class Headless : public testing::Test {
 protected:
  void SetUp() override { FixtureShow().write_to(show_.path()); }

  // Puts --headless and --data in front of the test's own arguments and runs the player to its
  // end. Tests that need another data folder, or the built-in show, call run_player themselves.
  CommandRun play(std::vector<std::string> arguments) const {
    arguments.insert(arguments.begin(), {"--headless", "--data", show_.path()});
    return test_support::run_player(arguments);
  }
  std::string out(const std::string& name) const { return out_ / name; }

  TempFolder show_;
  TempFolder out_;
};

// The text serves both as the value of --adapter and as the suffix of the test's name, so it has
// to stay a word the player accepts and gtest allows in a name.
const char* adapter_name(platform::AdapterKind kind) {
  return kind == platform::AdapterKind::vga ? "vga" : "ega";
}

// Tests on this class run once for VGA and once for EGA, since the two differ in frame length,
// line count and CRTC set-up.
class HeadlessOnAdapter : public Headless,
                          public testing::WithParamInterface<platform::AdapterKind> {};

INSTANTIATE_TEST_SUITE_P(Adapters, HeadlessOnAdapter,
                         testing::Values(platform::AdapterKind::vga, platform::AdapterKind::ega),
                         [](const auto& info) { return std::string(adapter_name(info.param)); });

// --- The trace.

TEST_P(HeadlessOnAdapter, TraceHasOneLinePerFrameAsTheProgramRuns) {
  const CommandRun run = play({"--adapter", adapter_name(GetParam()), "--type", "n", "--esc-after",
                               "450", "--trace", out("t.jsonl")});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  const std::vector<TraceLine> trace = trace_of(out("t.jsonl"));
  // --esc-after 450 ends the show in frame 450, and that last frame still gets its line. The exact
  // size also makes the indexing below valid.
  ASSERT_EQ(trace.size(), 450u);
  const auto expected = run_in_process(GetParam(), 450);
  // Frames count from 1 and the vector from 0, so frame n is trace[n - 1].
  for (uint32_t n = 1; n <= 450; ++n) {
    const TraceLine& line = trace[n - 1];
    const auto& f = expected.frame(n);
    ASSERT_EQ(line.frame, n);
    ASSERT_EQ(line.kind, f.pause ? "pause" : "normal") << "frame " << n;
    ASSERT_EQ(line.start_address, f.start_address) << "frame " << n;
    ASSERT_EQ(line.plane_enable, f.plane_enable) << "frame " << n;
  }
  // Spot values of the fixture: the pause is frames 197..436, the reveal comes in frame 42.
  EXPECT_EQ(trace[0].start_address, 32000u);
  // Frame 1 holds the start from the set-up, and frame 2 the first scroll step, which is also
  // 32000. From there frame n holds 32000 + (n - 2) % 160: frame 161 gives 32159, and frame 162 is
  // back at 32000.
  EXPECT_EQ(trace[1].start_address, 32000u);
  EXPECT_EQ(trace[160].start_address, 32159u);
  EXPECT_EQ(trace[161].start_address, 32000u);
  EXPECT_EQ(trace[195].kind, "normal");
  EXPECT_EQ(trace[196].kind, "pause");
  EXPECT_EQ(trace[435].kind, "pause");
  EXPECT_EQ(trace[436].kind, "normal");
  // Until the reveal just plane 3 is let through (mask 8); from frame 42 on the mask is 15, all
  // four planes.
  EXPECT_EQ(trace[40].plane_enable, 8u);
  EXPECT_EQ(trace[41].plane_enable, 15u);
}

// --- The port log.

// The frame period in timer clocks, from the adapter's dot clock and frame size.
double frame_period(platform::AdapterKind kind) {
  // Dots per line times lines per frame, divided by the dot clock, gives seconds; 1193182 timer
  // clocks per second turn that into clocks. VGA comes to about 17024 clocks (70 Hz), EGA to 19912
  // (60 Hz).
  return kind == platform::AdapterKind::vga ? 800.0 * 449 / 25175000 * 1193182
                                            : 912.0 * 262 / 14318180 * 1193182;
}

TEST_P(HeadlessOnAdapter, PortLogHoldsTheProgramsWritesOnly) {
  const bool vga = GetParam() == platform::AdapterKind::vga;
  const CommandRun run = play({"--adapter", adapter_name(GetParam()), "--type", "n", "--esc-after",
                               "450", "--trace-ports", out("p.log")});
  ASSERT_EQ(run.status, 0) << run.err;
  const auto log = port_log_of(out("p.log"));
  const auto expected = run_in_process(GetParam(), 450);
  // Checked first because the loop indexes both lists with the same i. The comparison after it is
  // exact, clocks included, so the binary must time its writes just as the in-process run does.
  ASSERT_EQ(log.size(), expected.writes.size());
  for (size_t i = 0; i < log.size(); ++i) {
    ASSERT_EQ(log[i].clock, expected.writes[i].clock) << "line " << i + 1;
    ASSERT_EQ(log[i].port, expected.writes[i].port) << "line " << i + 1;
    ASSERT_EQ(log[i].value, expected.writes[i].value) << "line " << i + 1;
  }
  // The BIOS's own timer handler acknowledges its interrupts at port 20h; a silent show has no
  // handler of its own, so nothing is logged there.
  for (const auto& line : log) ASSERT_NE(line.port, 0x20) << "a BIOS write was logged";

  // The CRTC lines: the set-up, then after each normal frame's retrace 3d4 c, 3d5 7d, 3d4 d,
  // 3d5 low byte of 32000 + scroll_position.
  std::vector<test_support::PortLine> crtc;
  // Keeps the index port 3D4h and the data port 3D5h in the order written, so the values alternate
  // between a register number and its contents.
  for (const auto& line : log) {
    if (line.port == 0x3D4 || line.port == 0x3D5) crtc.push_back(line);
  }
  // The pairs match the constants in render. Register 13h = 50h gives rows 160 bytes apart.
  // Register 18h holds the last line of the upper area: BEh is 190 on VGA, 5Fh is 95 on EGA. Bit 7
  // of register 09h shows each VGA row twice. The last pair sets the high byte of the start, 7Dh,
  // as 32000 is 7D00h.
  const std::vector<uint8_t> set_up =
      vga ? std::vector<uint8_t>{0x13, 0x50, 0x07, 0x01, 0x09, 0x80, 0x18, 0xBE, 0x0C, 0x7D}
          : std::vector<uint8_t>{0x13, 0x50, 0x07, 0x01, 0x18, 0x5F, 0x0C, 0x7D};
  ASSERT_GE(crtc.size(), set_up.size());
  for (size_t i = 0; i < set_up.size(); ++i) EXPECT_EQ(crtc[i].value, set_up[i]) << i;
  // What follows the set-up should be groups of four writes. The division drops a remainder, so
  // the next check multiplies back to catch an incomplete group.
  const size_t starts = (crtc.size() - set_up.size()) / 4;
  EXPECT_EQ(crtc.size() - set_up.size(), 4 * starts);
  // Of the 450 frames, 197 to 436 are the pause, 240 frames in which the start is not written.
  // That leaves 210 groups.
  EXPECT_EQ(starts, 450u - 240u) << "one display start per normal frame";
  for (size_t k = 0; k < starts; ++k) {
    // q points at the first of the four writes of normal frame k + 1. The pause is not counted in
    // k, so k = 195 is frame 196 and k = 196 is frame 437.
    const auto* q = &crtc[set_up.size() + 4 * k];
    const std::array<uint16_t, 4> ports = {q[0].port, q[1].port, q[2].port, q[3].port};
    const std::array<uint8_t, 4> values = {q[0].value, q[1].value, q[2].value, q[3].value};
    ASSERT_EQ(ports, (std::array<uint16_t, 4>{0x3D4, 0x3D5, 0x3D4, 0x3D5})) << k;
    // The high byte stays 7Dh through the whole scroll, as 32000 to 32159 is 7D00h to 7D9Fh. The
    // low byte runs from 00h at k = 0 to 9Fh at k = 159 and starts again at k = 160.
    ASSERT_EQ(values, (std::array<uint8_t, 4>{0x0C, 0x7D, 0x0D,
                                              static_cast<uint8_t>((32000 + k % 160) & 0xFF)}))
        << "normal frame " << k + 1;
    // The first group has no earlier one to measure from; q[-4] would land in the set-up writes.
    if (k == 0) continue;
    // One refresh between display starts, 241 across the pause.
    const double gap = static_cast<double>(q[0].clock - q[-4].clock) / frame_period(GetParam());
    // k = 196 is frame 437 and the group before it belongs to frame 196, so the gap is 437 - 196 =
    // 241 refreshes.
    const double refreshes = k == 196 ? 241 : 1;
    // Half a refresh of slack lets the writes shift within a frame, yet a skipped or doubled frame
    // still fails.
    EXPECT_NEAR(gap, refreshes, 0.5) << "between normal frames " << k << " and " << k + 1;
  }
}

TEST_F(Headless, PortLogOfASoundRunHoldsTheTimerHandlersWrites) {
  const CommandRun run = play({"--type", "y", "--esc-after", "20", "--trace-ports", out("p.log")});
  ASSERT_EQ(run.status, 0) << run.err;
  // Counting through operator[] gives 0 for a port that was never written, so a missing port shows
  // up as a failed comparison below.
  std::map<uint16_t, int> by_port;
  for (const auto& line : port_log_of(out("p.log"))) ++by_port[line.port];
  EXPECT_GT(by_port[0x42], 1000) << "the samples go to timer channel 2";
  EXPECT_GT(by_port[0x20], 1000) << "the handler acknowledges each tick";
}

// --- Video memory dumps and screenshots.

// The picture of a dump by the scan-out rule: the upper area from `start`, the lower from 0.
std::vector<uint32_t> render(const std::vector<uint8_t>& dump, uint16_t start, uint8_t plane_enable,
                             bool vga) {
  // The colours for indexes 0 to 7. An index with plane 3 set, 8 to 15, is drawn white whatever
  // the other planes hold.
  static constexpr std::array<uint32_t, 8> colours = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA,
                                                      0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA};
  const int lines = vga ? 400 : 200;
  std::vector<uint32_t> pixels;
  pixels.reserve(static_cast<size_t>(640) * lines);
  for (int s = 0; s < lines; ++s) {
    uint32_t row;
    if (vga) {
      row = s <= 190 ? start + 160u * (s >> 1) : 160u * ((s - 191) >> 1);
    } else {
      row = s <= 95 ? start + 160u * s : 160u * (s - 96);
    }
    for (int x = 0; x < 640; ++x) {
      // Addresses wrap at 64 KB, the size of a plane, which also keeps the index inside the
      // plane's part of the dump.
      const uint32_t address = (row + x / 8) & 0xFFFF;
      int index = 0;
      // Plane p supplies bit p of the colour index, and the leftmost of a byte's eight pixels is
      // bit 7. For x = 10 that is byte 1 of the row, bit 5.
      for (int p = 0; p < 4; ++p) index |= ((dump[p * 65536 + address] >> (7 - x % 8)) & 1) << p;
      // Masking comes before the colour is looked up: with mask 8 a pixel can be just black or
      // white, which hides what the other planes hold until the reveal.
      index &= plane_enable;
      pixels.push_back(index >= 8 ? 0xFFFFFF : colours[index]);
    }
  }
  return pixels;
}

TEST_P(HeadlessOnAdapter, ScreenshotShowsTheDumpFromTheLatchedStart) {
  const bool vga = GetParam() == platform::AdapterKind::vga;
  // The picks cover the first frames, a frame in mid-scroll, frame 162 where the scroll wraps, and
  // frame 300 inside the pause. The last, 300, is below --esc-after 301, so the show reaches each
  // of them.
  const std::vector<uint32_t> frames = {1, 2, 3, 100, 162, 300};
  std::vector<std::string> arguments = {
      "--adapter",   adapter_name(GetParam()), "--type", "n", "--esc-after", "301", "--trace",
      out("t.jsonl")};
  for (uint32_t n : frames) {
    arguments.insert(arguments.end(),
                     {"--dump-vram", std::to_string(n) + ":" + out(std::to_string(n) + ".vram"),
                      "--screenshot", std::to_string(n) + ":" + out(std::to_string(n) + "s.png")});
  }
  const CommandRun run = play(arguments);
  ASSERT_EQ(run.status, 0) << run.err;
  const auto trace = trace_of(out("t.jsonl"));
  ASSERT_EQ(trace.size(), 301u);

  // The dumps are video memory at each frame's wait, plane 0 first.
  std::map<uint32_t, std::vector<uint8_t>> memory;
  run_in_process(GetParam(), 301, "n", [&](platform::Machine& m, const Program&, uint32_t n) {
    // The callback comes for each of the 301 frames; copying memory just for the wanted ones
    // avoids holding 256 KB for each of the others.
    if (std::find(frames.begin(), frames.end(), n) == frames.end()) return;
    for (const auto& plane : m.video().memory().planes)
      memory[n].insert(memory[n].end(), plane.begin(), plane.end());
  });

  for (uint32_t n : frames) {
    SCOPED_TRACE("frame " + std::to_string(n));
    const std::vector<uint8_t> dump = test_support::read_bytes(out(std::to_string(n) + ".vram"));
    ASSERT_EQ(dump.size(), dump_size);
    EXPECT_TRUE(dump == memory[n]) << "the dump is not video memory at the frame's wait";

    platform::Picture shot;
    std::string error;
    ASSERT_TRUE(files::read_png(out(std::to_string(n) + "s.png"), shot, error)) << error;
    EXPECT_EQ(shot.width, 640);
    EXPECT_EQ(shot.height, vga ? 400 : 200);
    // A start address takes effect one frame after it is written, so picture n uses the one in
    // frame n - 1's trace line, trace[n - 2]. Frame 1 has no line before it and is still scanned
    // from 0, although its own line says 32000. Frame 162 is drawn from 32159 while its line says
    // 32000.
    const uint16_t latched = n == 1 ? 0 : static_cast<uint16_t>(trace[n - 2].start_address);
    // The plane mask is not latched: it comes from the frame's own line.
    const uint8_t plane_enable = static_cast<uint8_t>(trace[n - 1].plane_enable);
    const auto expected = render(dump, latched, plane_enable, vga);
    size_t differing = 0;
    // The top byte of a pixel is left out of the comparison, since render produces plain RGB.
    // Counting the differences gives one short failure instead of one per pixel.
    for (size_t i = 0; i < expected.size() && i < shot.pixels.size(); ++i)
      differing += (shot.pixels[i] & 0xFFFFFF) != expected[i];
    EXPECT_EQ(differing, 0u);
    if (n == 100) {
      // The start written in frame n-1 is not yet in use: it would show another picture.
      const auto unlatched =
          render(dump, static_cast<uint16_t>(trace[n - 1].start_address), plane_enable, vga);
      // Proves that the check above can fail. Frame 100 is drawn from 32097 and its own line says
      // 32098; if both gave the same picture, a player that latched too early would pass
      // unnoticed.
      EXPECT_NE(unlatched, expected) << "the fixture does not tell the two starts apart";
    }
  }
}

// --- Keys.

TEST_F(Headless, TypedKeysNeverEndTheShow) {
  // The scripts put Esc after the answer, before it among other keys, and after a "y" that turns
  // sound on. In each case just --esc-after may end the show, so the trace must reach frame 30.
  for (const std::string typed : {"n<esc>", "<esc>x<esc>N<esc><esc>", "y<esc>"}) {
    const CommandRun run = play({"--type", typed, "--esc-after", "30", "--trace", out("t.jsonl")});
    EXPECT_EQ(run.status, 0) << typed << ": " << run.err;
    const auto trace = trace_of(out("t.jsonl"));
    ASSERT_FALSE(trace.empty()) << typed;
    EXPECT_EQ(trace.size(), 30u) << typed;
    EXPECT_EQ(trace.back().frame, 30u) << typed;
  }
}

TEST_F(Headless, EscAfterEndsTheShowInThatFrame) {
  // The frames sit on the edges of the pause: 196 is the last before it, 197 its first, 250 lies
  // inside it and 437 is the first after it. Esc must work in both kinds of frame, and the frame
  // it ends must still be in the trace.
  for (const auto& [frame, kind] : std::vector<std::pair<uint32_t, std::string>>{
           {1, "normal"}, {196, "normal"}, {197, "pause"}, {250, "pause"}, {437, "normal"}}) {
    const CommandRun run =
        play({"--type", "n", "--esc-after", std::to_string(frame), "--trace", out("t.jsonl")});
    EXPECT_EQ(run.status, 0) << run.err;
    const auto trace = trace_of(out("t.jsonl"));
    ASSERT_EQ(trace.size(), frame);
    EXPECT_EQ(trace.back().kind, kind) << frame;
  }
}

TEST_F(Headless, RunShortOfKeysIsAUsageError) {
  // One run has no keys at all; the other has keys, but none that answers the prompt. Both run dry
  // while the prompt is waiting.
  for (const std::vector<std::string>& keys :
       {std::vector<std::string>{}, std::vector<std::string>{"--type", "x<esc>q"}}) {
    std::vector<std::string> arguments = keys;
    arguments.insert(arguments.end(), {"--esc-after", "5", "--trace", out("t.jsonl")});
    const CommandRun run = play(arguments);
    EXPECT_EQ(run.status, 2);
    // The error, and the note that the trace was not written.
    ASSERT_EQ(run.err_lines().size(), 2u) << run.err;
    EXPECT_NE(run.err_lines()[0].find("waits for a key"), std::string::npos) << run.err;
    EXPECT_NE(run.err_lines()[0].find("--type"), std::string::npos) << run.err;
  }
}

// --- Exit statuses.

struct DataFaultCase {
  const char* file;
  bool as_folder;  // a folder where the file should be: it cannot be read
  // Text that must appear in the error line, next to the file's name.
  const char* reason;
};
// gtest finds this by argument-dependent lookup when it prints a parameter. Without it the listing
// would show the raw bytes of the struct, pointers included.
void PrintTo(const DataFaultCase& c, std::ostream* os) {
  *os << c.file << (c.as_folder ? " as a folder" : "");
}

class DataFault : public Headless, public testing::WithParamInterface<DataFaultCase> {};

TEST_P(DataFault, NamesTheFileAndEndsWithStatusOne) {
  const DataFaultCase& c = GetParam();
  // The file has to go first in both cases, as a folder cannot be created under a name that is
  // taken.
  fs::remove(show_ / c.file);
  if (c.as_folder) fs::create_directory(show_ / c.file);
  const CommandRun run = play({"--type", "n", "--esc-after", "50", "--trace", out("t.jsonl")});
  EXPECT_EQ(run.status, 1);
  const std::vector<std::string> lines = run.err_lines();
  ASSERT_EQ(lines.size(), 2u) << run.err;
  EXPECT_NE(lines[0].find(c.file), std::string::npos) << run.err;
  EXPECT_NE(lines[0].find(c.reason), std::string::npos) << run.err;
  // No frame passed: the trace has nothing to hold, and is not made.
  EXPECT_EQ(lines[1], "retrace: note: the run ended before the show's first picture; " +
                          out("t.jsonl") + " was not written");
  EXPECT_EQ(out_.entries(), std::vector<std::string>{});
}

// A run that ends before the show's first picture, on a data file or for want of a key, has
// nothing to put where its outputs go: the files from an earlier run stay byte for byte, no
// temporary is left, and one line names what was not written.
TEST_F(Headless, RunEndingBeforeTheFirstPictureLeavesTheOldOutputs) {
  // The same list goes to the good run and to the failing ones, so the failing runs aim at files
  // that already exist.
  const std::vector<std::string> outputs = {"--record",       out("r.mkv"),   "--record-audio",
                                            out("a.wav"),     "--trace",      out("t.jsonl"),
                                            "--trace-ports",  out("p.log"),   "--dump-vram",
                                            "1:" + out("d1"), "--screenshot", "1:" + out("s1.png")};
  std::vector<std::string> earlier = {"--type", "n", "--esc-after", "5"};
  earlier.insert(earlier.end(), outputs.begin(), outputs.end());
  const CommandRun made = play(earlier);
  ASSERT_EQ(made.status, 0) << made.err;
  const std::vector<std::string> names = out_.entries();
  // One file per output option. A smaller number would mean the failing runs have less to spoil
  // than the test claims to check.
  ASSERT_EQ(names.size(), 6u);
  std::map<std::string, std::vector<uint8_t>> old_bytes;
  for (const std::string& name : names) old_bytes[name] = test_support::read_bytes(out(name));

  // An empty folder named with --data is an error. The built-in show steps in just when no --data
  // is given, as the ShowChoice tests check.
  TempFolder empty;
  const struct {
    const char* name;
    std::string data;
    std::vector<std::string> keys;
    int status;
    const char* says;
  } cases[] = {
      {"an empty data folder", empty.path(), {"--type", "n"}, 1, "cannot load"},
      {"no key for the prompt", show_.path(), {}, 2, "waits for a key"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Built by hand because play() would add the fixture's own folder as --data.
    std::vector<std::string> arguments = {"--headless", "--data", c.data, "--esc-after", "100"};
    arguments.insert(arguments.end(), c.keys.begin(), c.keys.end());
    arguments.insert(arguments.end(), outputs.begin(), outputs.end());
    const CommandRun run = test_support::run_player(arguments);
    EXPECT_EQ(run.status, c.status) << run.err;
    const std::vector<std::string> lines = run.err_lines();
    ASSERT_EQ(lines.size(), 2u) << run.err;
    EXPECT_NE(lines[0].find(c.says), std::string::npos) << run.err;
    // The note names the recordings and logs that span the whole run, in this order, joined by
    // commas and a final "and". The dump and the screenshot belong to single frames and are not
    // listed.
    EXPECT_EQ(lines[1], "retrace: note: the run ended before the show's first picture; " +
                            out("r.mkv") + ", " + out("a.wav") + ", " + out("t.jsonl") + " and " +
                            out("p.log") + " were not written");
    EXPECT_EQ(out_.entries(), names);
    for (const std::string& name : names)
      EXPECT_TRUE(test_support::read_bytes(out(name)) == old_bytes[name]) << name << " changed";
  }
}

// The four files the show cannot do without, each once missing and once replaced by a folder.
// sp.smp is not among them, because a show without it still plays, silently.
INSTANTIATE_TEST_SUITE_P(Files, DataFault,
                         testing::Values(DataFaultCase{"font32.fnt", false, "no such file"},
                                         DataFaultCase{"text1.cod", false, "no such file"},
                                         DataFaultCase{"text2.cod", false, "no such file"},
                                         DataFaultCase{"bild.pcm", false, "no such file"},
                                         DataFaultCase{"font32.fnt", true, "folder"},
                                         DataFaultCase{"text1.cod", true, "folder"},
                                         DataFaultCase{"text2.cod", true, "folder"},
                                         DataFaultCase{"bild.pcm", true, "folder"}),
                         [](const auto& info) {
                           std::string name = info.param.file;
                           // gtest allows just letters, digits and underscores in a test name, so
                           // the dot is replaced: font32.fnt gives font32_fnt_missing or
                           // font32_fnt_folder.
                           name[name.find('.')] = '_';
                           return name + (info.param.as_folder ? "_folder" : "_missing");
                         });

TEST_F(Headless, MissingSampleLeavesTheShowSilent) {
  fs::remove(show_ / "sp.smp");
  // "Y" asks for sound, so the lack of writes to port 42h below is due to the missing sample and
  // not to the answer at the prompt.
  const CommandRun run = play({"--type", "Y", "--esc-after", "30", "--trace-ports", out("p.log")});
  EXPECT_EQ(run.status, 0) << run.err;
  // One line says why there is no sound.
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  EXPECT_NE(run.err.find("sp.smp"), std::string::npos) << run.err;
  for (const auto& line : port_log_of(out("p.log"))) ASSERT_NE(line.port, 0x42);
}

struct OutputFaultCase {
  // Also used as the gtest name of the case, so it may hold no spaces or punctuation.
  const char* name;
  // The arguments that name an output that cannot be made, from the output folder and a
  // regular file in it.
  std::function<std::vector<std::string>(const std::string& folder, const std::string& file)> args;
};
// The case by its name in the listing of tests.
void PrintTo(const OutputFaultCase& c, std::ostream* os) {
  *os << c.name;
}

class OutputFault : public Headless, public testing::WithParamInterface<OutputFaultCase> {};

TEST_P(OutputFault, IsReportedBeforeTheShowStartsWithStatusThree) {
  const std::string plain = out("plain");
  // The stream is a temporary that closes at the end of the statement, so the file is complete on
  // disk before the player starts.
  std::ofstream(plain) << "a regular file";
  // Holds a dump of frame 1 that could be written without trouble. If the player began the show
  // before trying its outputs, d1 would turn up here.
  TempFolder good;
  std::vector<std::string> arguments = {"--type", "n",           "--esc-after",
                                        "5",      "--dump-vram", "1:" + (good / "d1")};
  const auto bad = GetParam().args(out_.path(), plain);
  arguments.insert(arguments.end(), bad.begin(), bad.end());
  const CommandRun run = play(arguments);
  EXPECT_EQ(run.status, 3);
  ASSERT_EQ(run.err_lines().size(), 1u) << run.err;
  EXPECT_NE(run.err.find("cannot write"), std::string::npos) << run.err;
  EXPECT_TRUE(good.entries().empty()) << "the show ran before the fault was found";
  EXPECT_EQ(out_.entries(), std::vector<std::string>{"plain"}) << "something was left behind";
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, OutputFault,
    testing::Values(
        OutputFaultCase{"TraceInMissingFolder",
                        [](const std::string& d, const std::string&) {
                          return std::vector<std::string>{"--trace", d + "/missing/t.jsonl"};
                        }},
        OutputFaultCase{"TraceOntoFolder",
                        [](const std::string& d, const std::string&) {
                          return std::vector<std::string>{"--trace", d};
                        }},
        OutputFaultCase{"PortLogUnderRegularFile",
                        [](const std::string&, const std::string& f) {
                          return std::vector<std::string>{"--trace-ports", f + "/p.log"};
                        }},
        OutputFaultCase{"PortLogOntoFolder",
                        [](const std::string& d, const std::string&) {
                          return std::vector<std::string>{"--trace-ports", d};
                        }},
        OutputFaultCase{"ScreenshotUnderRegularFile",
                        [](const std::string&, const std::string& f) {
                          // The frame numbers in these cases, 2 and 3, lie within the five-frame
                          // show, so the path is the one thing wrong. A number past the end would
                          // give status 2 instead of 3.
                          return std::vector<std::string>{"--screenshot", "2:" + f + "/s.png"};
                        }},
        OutputFaultCase{"DumpInMissingFolder",
                        [](const std::string& d, const std::string&) {
                          return std::vector<std::string>{"--dump-vram", "3:" + d + "/no/d.bin"};
                        }},
        OutputFaultCase{"DumpOntoFolder",
                        [](const std::string& d, const std::string&) {
                          return std::vector<std::string>{"--dump-vram", "3:" + d};
                        }}),
    [](const auto& info) { return std::string(info.param.name); });

// A --rom-font that cannot be used is a data file error, as a show file's is.
TEST_F(Headless, RomFontMustHoldExactly1024Bytes) {
  // The sizes are one well short, one a single byte too long, an empty file and the exact size,
  // which must be accepted.
  for (const auto& [size, status] :
       std::vector<std::pair<size_t, int>>{{1000, 1}, {1025, 1}, {0, 1}, {1024, 0}}) {
    const std::string font = out("font" + std::to_string(size));
    std::ofstream(font, std::ios::binary) << std::string(size, '\x18');
    const CommandRun run = play({"--rom-font", font, "--type", "n", "--esc-after", "2"});
    EXPECT_EQ(run.status, status) << size << ": " << run.err;
    if (status != 0) {
      // One line, where DataFault expects two: no trace or other output is asked for here, so
      // there is no note about unwritten files.
      EXPECT_EQ(run.err_lines().size(), 1u) << run.err;
    }
  }
  const CommandRun missing = play({"--rom-font", out("none"), "--type", "n", "--esc-after", "2"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("--rom-font"), std::string::npos) << missing.err;
}

TEST_F(Headless, UsageErrorsEndWithStatusTwo) {
  // Each entry is added to a run that is valid on its own, so the extra arguments alone cause the
  // error. In the entry with two dumps the first is good and the second lies past the last frame;
  // even then d2 must not appear, as the check of the folder after the loop shows.
  const std::vector<std::vector<std::string>> cases = {
      {"--no-such-option"},
      {"--adapter", "cga"},
      {"--esc-after", "0"},
      {"--esc-after", "many"},
      {"--dump-vram", "0:" + out("d")},
      {"--dump-vram", out("d")},
      {"--screenshot", "5"},
      {"--screenshot", "x:" + out("s.png")},
      {"--type", "n\xC3\xA9"},
      {"--screenshot", "3:" + out("s.png")},  // the show ends in frame 2
      {"--dump-vram", "2:" + out("d2"), "--dump-vram", "9:" + out("d9")},
      {"--data", out("missing")},
      {"--builtin"},  // together with the --data every run here has
  };
  for (const auto& extra : cases) {
    std::vector<std::string> arguments = {"--type", "n", "--esc-after", "2"};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    const CommandRun run = play(arguments);
    EXPECT_EQ(run.status, 2) << extra[0] << ": " << run.err;
    EXPECT_FALSE(run.err.empty()) << extra[0];
  }
  EXPECT_EQ(out_.entries(), std::vector<std::string>{});
}

// --- Signals.

class StopSignal : public Headless, public testing::WithParamInterface<int> {};

TEST_P(StopSignal, FinishesEveryOutputAndEndsWith128PlusN) {
  const std::string err = out_ / "stderr.txt";
  // As long a show as a run may ask for: it is still running when the signal comes.
  const std::string longest = std::to_string(platform::max_frames_for(platform::AdapterKind::vga));
  std::vector<std::string> arguments = {
      "--headless",  "--data",      show_.path(),     "--type",       "n",
      "--esc-after", longest,       "--trace",        out("t.jsonl"), "--trace-ports",
      out("p.log"),  "--dump-vram", "1:" + out("d1"), "--screenshot", "2:" + out("s2.png")};
  // The player is started without waiting for it, because the signal has to arrive while the show
  // is running.
  const pid_t pid = test_support::start_player(arguments, err);
  ASSERT_GT(pid, 0);
  // The dump of frame 1 and the screenshot of frame 2 are in place once the show is running.
  for (int i = 0; i < 3000 && !(fs::exists(out("d1")) && fs::exists(out("s2.png"))); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ::kill(pid, GetParam());
  const auto run = test_support::wait_player(pid, err, 60);
  ASSERT_TRUE(run) << "the player did not stop";
  // The process must end by its own exit, not be killed by the signal. The status then follows the
  // shell's convention: 143 for SIGTERM (15) and 130 for SIGINT (2).
  EXPECT_EQ(run->end_signal, 0);
  EXPECT_EQ(run->status, 128 + GetParam()) << run->err;

  const auto trace = trace_of(out("t.jsonl"));
  // The screenshot of frame 2 was there before the signal, so the trace must have at least those
  // two lines. The loop then checks that no frame is missing up to the last one.
  ASSERT_GE(trace.size(), 2u);
  for (size_t i = 0; i < trace.size(); ++i) ASSERT_EQ(trace[i].frame, i + 1);
  EXPECT_FALSE(port_log_of(out("p.log")).empty());
  EXPECT_EQ(test_support::read_bytes(out("d1")).size(), dump_size);
  platform::Picture shot;
  std::string error;
  EXPECT_TRUE(files::read_png(out("s2.png"), shot, error)) << error;
  // The exact list also rules out temporary files left behind by outputs that were still open when
  // the signal came.
  EXPECT_EQ(out_.entries(), (std::vector<std::string>{"d1", "p.log", "s2.png", "t.jsonl"}));
}

INSTANTIATE_TEST_SUITE_P(Signals, StopSignal, testing::Values(SIGTERM, SIGINT),
                         [](const auto& info) {
                           return info.param == SIGTERM ? "SIGTERM" : "SIGINT";
                         });

// --- Which show plays.

constexpr const char* builtin_note =
    "retrace: no show files in the current folder: playing the built-in show";

TEST(ShowChoice, EmptyFolderPlaysTheBuiltInShowAndSaysSo) {
  TempFolder here;
  // The second argument is the folder the player runs in. With no --data given, that is where it
  // looks for a show.
  const CommandRun run =
      test_support::run_player({"--headless", "--type", "n", "--esc-after", "3"}, here.path());
  const auto lines = run.err_lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], builtin_note);
  // Whatever the built-in show holds, it is the one that plays.
  if (run.status == 1) {
    // Status 1 means the built-in show could not be loaded. The error after the note must then
    // name the built-in show as its source.
    ASSERT_EQ(lines.size(), 2u) << run.err;
    EXPECT_NE(lines[1].find("the built-in show"), std::string::npos) << run.err;
  } else {
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(lines.size(), 1u) << run.err;
  }
}

TEST(ShowChoice, FolderWithAnyShowFilePlaysFromThere) {
  TempFolder here;
  // One file of the show, even in capitals, makes the folder count as a show folder. The player
  // must then fail on the missing files there and not fall back to the built-in show.
  std::ofstream(here / "SP.SMP") << "x";  // DOS names: case does not matter
  const CommandRun run =
      test_support::run_player({"--headless", "--type", "n", "--esc-after", "3"}, here.path());
  EXPECT_EQ(run.status, 1);
  ASSERT_EQ(run.err_lines().size(), 1u) << run.err;
  EXPECT_EQ(run.err.find("built-in"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("no such file in ."), std::string::npos) << run.err;
}

TEST(ShowChoice, BuiltinFlagPlaysItWithoutANote) {
  TempFolder here;
  const CommandRun run = test_support::run_player(
      {"--headless", "--builtin", "--type", "n", "--esc-after", "3"}, here.path());
  // The note explains a choice the player made by itself; with --builtin the user made it, so it
  // must not appear even though the folder is empty.
  for (const auto& line : run.err_lines()) EXPECT_NE(line, builtin_note);
  EXPECT_TRUE(run.status == 0 || run.status == 1) << run.err;
}

}  // namespace
}  // namespace retrace
