// The sample player on the emulated PC: sound_start and sound_stop through the one entry, and the
// timer handler driven by real timer interrupts, watched through its port writes, the speaker line
// and the machine's state.
#include "sound/sample_player.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "host/headless/headless_host.h"
#include "host/session/run_program.h"
#include "host/session/sound_note.h"
#include "host/session/typed_keys.h"
#include "program/program.h"
#include "sound/player_fixture.h"

namespace retrace {
namespace {

using namespace test_support;
using platform::FarPointer;

constexpr FarPointer timer_vector_offset_word{0, 0x20};
constexpr FarPointer timer_vector_segment_word{0, 0x22};
constexpr FarPointer other_timer_handler{0x2000, 0x0100};

FarPointer timer_vector(platform::Machine& pc) {
  return {pc.read_word(timer_vector_segment_word), pc.read_word(timer_vector_offset_word)};
}

// A sample file whose reads can be made to fail, and which notes how much room each read had.
class ScriptedSource : public platform::DataSource {
 public:
  ScriptedSource(std::vector<uint8_t> bytes, int failing_read)
      : bytes_(std::move(bytes)), failing_read_(failing_read) {}

  std::unique_ptr<platform::DataFile> open(const std::string& name, platform::OpenError& error,
                                           std::string& reason) override {
    if (!contains(name)) {
      error = platform::OpenError::not_found;
      reason = "no such file here";
      return nullptr;
    }
    error = platform::OpenError::none;
    return std::make_unique<File>(*this);
  }
  bool contains(const std::string& name) const override {
    return platform::dos_name_key(name) == "SP.SMP";
  }
  std::string describe() const override { return "a scripted sample"; }

  std::vector<size_t> room_per_read;

 private:
  class File : public platform::DataFile {
   public:
    explicit File(ScriptedSource& source) : source_(source) {}
    bool read(std::span<uint8_t> dest, size_t& got, std::string& reason) override {
      source_.room_per_read.push_back(dest.size());
      got = 0;
      if (static_cast<int>(source_.room_per_read.size()) == source_.failing_read_) {
        reason = "sector not found";
        return false;
      }
      got = std::min(dest.size(), source_.bytes_.size() - position_);
      std::copy_n(source_.bytes_.begin() + static_cast<std::ptrdiff_t>(position_), got,
                  dest.begin());
      position_ += got;
      return true;
    }
    bool seek(uint32_t, std::string&) override { return false; }

   private:
    ScriptedSource& source_;
    size_t position_ = 0;
  };

  std::vector<uint8_t> bytes_;
  int failing_read_;
};

class RecordingObserver : public platform::MachineObserver {
 public:
  void port_written(uint64_t clock, uint16_t port, uint8_t value) override {
    writes.push_back({clock, port, value});
  }
  std::vector<ClockedPortWrite> writes;
};

// The player alone on a machine, its handler installed as start-up installs it, started at time 0.
class PlayerRig {
 public:
  explicit PlayerRig(std::shared_ptr<platform::DataSource> data)
      : machine_(std::make_unique<platform::Machine>(
            platform::MachineConfig{platform::AdapterKind::vga, std::move(data)})),
        program_(std::make_unique<Program>(*machine_)) {
    machine_->install_handler(timer_tick_address, [this] { timer_tick(*program_); });
  }
  static PlayerRig with_sample(std::vector<uint8_t> file) {
    auto source = std::make_shared<platform::MemoryDataSource>();
    source->add("SP.SMP", std::move(file));
    return PlayerRig(source);
  }

  // A state unlike the one DOS leaves, so that giving back is not mistaken for setting defaults.
  void set_unusual_state() {
    pc().interrupt_controller().write_port(platform::interrupt_mask_port, 0xB8);
    pc().speaker().write_port(0x30, pc().clock().now());
    pc().install_handler(other_timer_handler, [this] {
      ++other_handler_ticks;
      pc().interrupt_controller().write_port(platform::interrupt_command_port, 0x20);
    });
    pc().write_word(timer_vector_offset_word, other_timer_handler.offset);
    pc().write_word(timer_vector_segment_word, other_timer_handler.segment);
  }
  void watch() { pc().set_observer(&observer_); }

  // Lets the timer run with interrupts enabled until `tick` ticks have fallen due.
  void run_until_tick(size_t tick) {
    pc().enable_interrupts();
    pc().advance_to(pc().clock().units_from_timer_clocks(tick * tick_clocks));
  }
  std::vector<Tick> ticks() const {
    std::string error;
    std::vector<Tick> ticks = ticks_from_writes(observer_.writes, error);
    EXPECT_EQ(error, "");
    return ticks;
  }

  platform::Machine& pc() { return *machine_; }
  Program& program() { return *program_; }
  PlayerVariables& variables() { return program_->player.player_variables; }
  std::vector<ClockedPortWrite>& writes() { return observer_.writes; }
  int other_handler_ticks = 0;

 private:
  std::unique_ptr<platform::Machine> machine_;
  std::unique_ptr<Program> program_;
  RecordingObserver observer_;
};

// What a run leaves that sound_start may take and sound_stop must give back.
struct BoardState {
  FarPointer vector;
  uint8_t mask, speaker_bits, floppy;
  uint32_t channel_0_divisor;
  uint8_t channel_0_mode;
  bool interrupts;
  bool operator==(const BoardState&) const = default;
};

BoardState board_state(platform::Machine& pc) {
  return {timer_vector(pc),       pc.interrupt_controller().mask(), pc.speaker().read_port(),
          pc.floppy().value(),    pc.timer().channel_0_divisor(),   pc.timer().channel_0_mode(),
          pc.interrupts_enabled()};
}

void PrintTo(const BoardState& s, std::ostream* os) {
  *os << std::hex << "vector " << s.vector.segment << ":" << s.vector.offset << " mask "
      << int(s.mask) << " port 61h " << int(s.speaker_bits) << " 3F2h " << int(s.floppy) << std::dec
      << " divisor " << s.channel_0_divisor << " mode " << int(s.channel_0_mode)
      << (s.interrupts ? " IF on" : " IF off");
}

// --- starting

TEST(SoundStart, HandsTheTimerToTheHandlerAndReturnsWithInterruptsOff) {
  PlayerRig rig = PlayerRig::with_sample(position_coded_samples(1000));
  rig.watch();
  sound_command(rig.program(), sound_command_start);

  EXPECT_FALSE(rig.pc().interrupts_enabled());
  EXPECT_EQ(rig.variables().playing, 1);
  EXPECT_EQ(timer_vector(rig.pc()).linear(), timer_tick_address.linear());
  EXPECT_EQ(rig.pc().interrupt_controller().mask(), 0xFE);
  EXPECT_EQ(rig.pc().speaker().read_port(), 0x03);
  EXPECT_EQ(rig.pc().timer().channel_0_divisor(), 72u);
  EXPECT_EQ(rig.pc().timer().channel_0_mode(), 3);
  EXPECT_EQ(rig.pc().timer().channel_2_mode(), 0);
  const std::vector<std::pair<uint16_t, uint8_t>> expected = {
      {0x43, 0x36}, {0x40, 0x48}, {0x40, 0x00}, {0x61, 0x03}, {0x21, 0xFE}, {0x43, 0xB0}};
  ASSERT_EQ(rig.writes().size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(rig.writes()[i].port, expected[i].first) << "write " << i;
    EXPECT_EQ(rig.writes()[i].value, expected[i].second) << "write " << i;
  }

  // Ticks fall due while interrupts are off, but none is taken until the caller enables them.
  rig.pc().advance_to(rig.pc().clock().units_from_timer_clocks(10 * tick_clocks));
  EXPECT_EQ(rig.writes().size(), expected.size());
}

TEST(SoundStart, SixteenBitCommandOneStartsAndAnyOtherStops) {
  for (uint16_t command : {0x0000, 0x0002, 0x0003, 0x0101, 0x8001, 0xFFFF}) {
    SCOPED_TRACE(command);
    PlayerRig rig = PlayerRig::with_sample(position_coded_samples(1000));
    sound_command(rig.program(), command);
    EXPECT_EQ(rig.variables().playing, 0);
    sound_command(rig.program(), sound_command_start);
    ASSERT_EQ(rig.variables().playing, 1);
    sound_command(rig.program(), command);
    EXPECT_EQ(rig.variables().playing, 0);
    EXPECT_EQ(rig.pc().interrupt_controller().mask(), 0xFC);
  }
}

// --- the table of passes

TEST(TimerTick, PlaysTheTableOfPassesTickByTick72ClocksApart) {
  const std::vector<uint8_t> file = position_coded_samples(file_capacity);
  PlayerRig rig = PlayerRig::with_sample(file);
  rig.watch();
  sound_command(rig.program(), sound_command_start);
  constexpr size_t third_pass_first_tick = first_pass_ticks + later_pass_ticks + 1;
  rig.run_until_tick(third_pass_first_tick + 100);
  const std::vector<Tick> ticks = rig.ticks();
  ASSERT_EQ(ticks.size(), third_pass_first_tick + 100);

  for (size_t t = 0; t < ticks.size(); ++t)
    ASSERT_EQ(ticks[t].clock, (t + 1) * tick_clocks) << "tick " << t + 1;

  // The first tick and each tick that switches windows, told from what was heard.
  struct Switch {
    size_t tick;
    uint32_t buffer_offset;
  };
  const FileLocator locator(file);
  for (const Switch& s : {Switch{1, 1}, Switch{65536, 65520}, Switch{131072, 171682},
                          Switch{first_pass_ticks + 1, 268}, Switch{221202, 65488},
                          Switch{286738, 171650}, Switch{third_pass_first_tick, 268}}) {
    EXPECT_EQ(buffer_offset_heard(ticks, s.tick, locator), s.buffer_offset) << "tick " << s.tick;
  }
  expect_table_of_passes(ticks, file);
}

// One tick per sample: the count and the drive light it writes, and how long the speaker line is
// held low from the tick on (the line rises when the count has run out; 0 runs out only after the
// tick).
TEST(TimerTick, CountIsTheSampleShiftedRightTwiceAndTheLightComesOnAbove200) {
  struct Case {
    uint8_t sample, count, light;
    uint32_t low_clocks;
  };
  const Case cases[] = {{200, 50, 0x00, 50}, {201, 50, 0x10, 50}, {255, 63, 0x10, 63},
                        {0, 0, 0x00, 72},    {1, 0, 0x00, 72},    {2, 0, 0x00, 72},
                        {3, 0, 0x00, 72},    {4, 1, 0x00, 1},     {199, 49, 0x00, 49},
                        {128, 32, 0x00, 32}, {252, 63, 0x10, 63}, {7, 1, 0x00, 1}};
  std::vector<uint8_t> file = {0x55};  // byte 0 is never played
  for (const Case& c : cases) file.push_back(c.sample);
  PlayerRig rig = PlayerRig::with_sample(file);
  rig.watch();
  rig.pc().speaker().keep_edges(true);  // as a host that plays or records the sound does
  sound_command(rig.program(), sound_command_start);
  const size_t played = std::size(cases);
  rig.run_until_tick(played + 1);  // the next tick's writes close the last case's line
  const std::vector<Tick> ticks = rig.ticks();
  ASSERT_EQ(ticks.size(), played + 1);

  const std::vector<platform::SpeakerEdge> edges = rig.pc().speaker().take_edges();
  const uint64_t clock_units = rig.pc().clock().units_per_timer_clock();
  // Time the line is low in [from, to), from the edges.
  const auto low_time = [&](uint64_t from, uint64_t to) {
    bool high = false;
    for (const platform::SpeakerEdge& e : edges)
      if (e.time <= from) high = e.high;
    uint64_t low = 0, cursor = from;
    for (const platform::SpeakerEdge& e : edges) {
      if (e.time <= from || e.time >= to) continue;
      if (!high) low += e.time - cursor;
      cursor = e.time;
      high = e.high;
    }
    if (!high) low += to - cursor;
    return low;
  };
  for (size_t i = 0; i < played; ++i) {
    SCOPED_TRACE("sample " + std::to_string(cases[i].sample));
    EXPECT_EQ(ticks[i].count, cases[i].count);
    EXPECT_EQ(ticks[i].drive_light, cases[i].light);
    const uint64_t start = ticks[i].clock * clock_units;
    EXPECT_EQ(low_time(start, start + tick_clocks * clock_units),
              cases[i].low_clocks * clock_units);
  }
}

// --- files that do not fill the reads exactly

TEST(SoundStart, LongFileIsReadOnlyIntoTheBufferAndItsSurplusIsNeverPlayed) {
  const std::vector<uint8_t> file = position_coded_samples(200000);
  auto source = std::make_shared<ScriptedSource>(file, 0);
  PlayerRig rig(source);
  rig.watch();
  sound_command(rig.program(), sound_command_start);
  // Read 3 lands 24894 bytes below the buffer's end: that is all the room it is given.
  EXPECT_EQ(source->room_per_read, (std::vector<size_t>{65535, 65535, 24894}));
  const std::vector<uint8_t> expected = buffer_after_reads(file);
  const auto& buffer = rig.program().player.sample_buffer;
  ASSERT_EQ(buffer.size(), expected.size());
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), buffer.begin()));
  EXPECT_STREQ(rig.variables().file_name, "sp.smp");
  EXPECT_EQ(rig.variables().window_index, 0);

  rig.run_until_tick(first_pass_ticks + 1000);
  expect_table_of_passes(rig.ticks(), file);
}

TEST(SoundStart, ShortFilePlaysZerosAfterItsEndAndLaterPassesBeginAtItsByte268) {
  const std::vector<uint8_t> file = position_coded_samples(1000);
  PlayerRig rig = PlayerRig::with_sample(file);
  rig.watch();
  sound_command(rig.program(), sound_command_start);
  rig.run_until_tick(first_pass_ticks + 2000);
  const std::vector<Tick> ticks = rig.ticks();
  ASSERT_EQ(ticks.size(), first_pass_ticks + 2000);

  for (size_t t = 1; t < file.size(); ++t) ASSERT_EQ(ticks[t - 1].count, file[t] >> 2);
  size_t silent = 0;
  for (size_t t = file.size(); t <= first_pass_ticks; ++t)
    silent += ticks[t - 1].count == 0 && ticks[t - 1].drive_light == 0;
  EXPECT_EQ(silent, first_pass_ticks - (file.size() - 1));
  const FileLocator locator(file);
  EXPECT_EQ(buffer_offset_heard(ticks, first_pass_ticks + 1, locator), 268u);
  expect_table_of_passes(ticks, file);
}

// --- a sample file that cannot be loaded

struct FailureCase {
  const char* name;
  bool file_exists;
  int failing_read;  // 1, 2 or 3; 0: none
  const char* reason;
};

void PrintTo(const FailureCase& c, std::ostream* os) {
  *os << c.name;
}

class SoundStartFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(SoundStartFailure, TouchesNothingAndSoundStopThenChangesNothing) {
  const FailureCase& c = GetParam();
  std::shared_ptr<platform::DataSource> source;
  if (c.file_exists) {
    source =
        std::make_shared<ScriptedSource>(position_coded_samples(file_capacity), c.failing_read);
  } else {
    source = std::make_shared<platform::MemoryDataSource>();
  }
  PlayerRig rig(source);
  rig.set_unusual_state();
  rig.pc().floppy().write_port(0x1C);
  rig.watch();
  rig.program().control.sound_enabled = 1;
  const BoardState before = board_state(rig.pc());

  sound_command(rig.program(), sound_command_start);
  EXPECT_EQ(board_state(rig.pc()), before);
  EXPECT_EQ(rig.pc().timer().channel_2_mode(), 3);
  EXPECT_EQ(rig.variables().playing, 0);
  sound_command(rig.program(), sound_command_stop);
  EXPECT_EQ(board_state(rig.pc()), before);
  EXPECT_TRUE(rig.writes().empty());

  // The timer goes on ticking into the handler that was there, at its own rate.
  rig.pc().advance_to(rig.pc().clock().units_from_timer_clocks(3 * 65536));
  EXPECT_EQ(rig.other_handler_ticks, 3);
  EXPECT_TRUE(rig.ticks().empty());

  // The host tells the user why the show is silent.
  const auto note = host::silent_sound_note(rig.pc(), rig.program());
  ASSERT_TRUE(note.has_value());
  EXPECT_NE(note->find("sp.smp"), std::string::npos) << *note;
  EXPECT_NE(note->find(c.reason), std::string::npos) << *note;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SoundStartFailure,
    ::testing::Values(FailureCase{"Missing", false, 0, "no such file"},
                      FailureCase{"FirstReadFails", true, 1, "sector not found"},
                      FailureCase{"SecondReadFails", true, 2, "sector not found"},
                      FailureCase{"ThirdReadFails", true, 3, "sector not found"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SilentSoundNote, OnlyWhenSoundWasChosenAndDoesNotPlay) {
  {
    PlayerRig rig = PlayerRig::with_sample(position_coded_samples(1000));
    rig.program().control.sound_enabled = 1;
    sound_command(rig.program(), sound_command_start);
    EXPECT_EQ(host::silent_sound_note(rig.pc(), rig.program()), std::nullopt);
  }
  {
    PlayerRig rig(std::make_shared<platform::MemoryDataSource>());
    rig.program().control.sound_enabled = 0;
    EXPECT_EQ(host::silent_sound_note(rig.pc(), rig.program()), std::nullopt);
  }
}

// --- stopping

TEST(SoundStop, GivesBackTheVectorMaskAndPort61hAndSlowsChannel0To65536) {
  PlayerRig rig = PlayerRig::with_sample(position_coded_samples(file_capacity));
  rig.set_unusual_state();
  const BoardState found = board_state(rig.pc());
  rig.watch();
  sound_command(rig.program(), sound_command_start);
  rig.run_until_tick(1000);
  const std::vector<Tick> ticks = rig.ticks();
  ASSERT_EQ(ticks.size(), 1000u);
  const size_t writes_before_stop = rig.writes().size();

  sound_command(rig.program(), sound_command_stop);
  BoardState expected = found;
  expected.floppy = ticks.back().drive_light;  // 3F2h keeps the last value a tick wrote
  EXPECT_EQ(board_state(rig.pc()), expected);
  EXPECT_EQ(rig.pc().timer().channel_2_mode(), 0);  // channel 2 is not given back either
  EXPECT_EQ(rig.variables().playing, 0);
  const std::vector<std::pair<uint16_t, uint8_t>> stop_writes = {
      {0x21, 0xB8}, {0x61, 0x30}, {0x43, 0x36}, {0x40, 0x00}, {0x40, 0x00}};
  ASSERT_EQ(rig.writes().size(), writes_before_stop + stop_writes.size());
  for (size_t i = 0; i < stop_writes.size(); ++i) {
    EXPECT_EQ(rig.writes()[writes_before_stop + i].port, stop_writes[i].first) << i;
    EXPECT_EQ(rig.writes()[writes_before_stop + i].value, stop_writes[i].second) << i;
  }

  // A second stop has nothing left to give back.
  sound_command(rig.program(), sound_command_stop);
  EXPECT_EQ(rig.writes().size(), writes_before_stop + stop_writes.size());

  // The handler that was replaced gets the ticks again, at the slow rate, and the player none.
  const uint64_t stopped_at = rig.pc().clock().timer_clocks();
  rig.pc().advance_to(rig.pc().clock().units_from_timer_clocks(stopped_at + 2 * 65536));
  EXPECT_EQ(rig.other_handler_ticks, 2);
  EXPECT_EQ(rig.ticks().size(), 1000u);
}

// --- inside the whole program

class WatchingObserver : public RecordingObserver {
 public:
  explicit WatchingObserver(uint32_t esc_frame) : esc_frame_(esc_frame) {}
  void frame_wait_began(platform::Machine& machine, uint32_t frame) override {
    frame_starts.push_back(writes.size());  // the writes made before frame `frame`'s wait
    if (frame == 1) note_at_first_frame = host::silent_sound_note(machine, *program);
    if (frame == esc_frame_) machine.key_event(platform::scan_code_escape);
  }
  const Program* program = nullptr;
  std::vector<size_t> frame_starts;
  std::optional<std::string> note_at_first_frame;

 private:
  uint32_t esc_frame_;
};

TEST(SamplePlayerInTheShow, FirstTickComesInTheFirstFrameTailAndEscGivesEverythingBack) {
  auto source = std::make_shared<platform::MemoryDataSource>();
  FixtureShow show = letters_show();
  show.sample = position_coded_samples(file_capacity);
  for (const auto& [name, bytes] : show.files()) source->add(name, bytes);
  platform::Machine pc({platform::AdapterKind::vga, source});
  auto program = std::make_unique<Program>(pc);
  std::string error;
  host::TypedKeyFeeder keys(*host::parse_typed_keys("y", error));
  keys.preload(pc);
  const BoardState dos_left = board_state(pc);
  WatchingObserver observer(3);
  observer.program = program.get();
  pc.set_observer(&observer);

  const host::RunResult result = host::run_program(pc, *program);
  pc.set_observer(nullptr);
  EXPECT_EQ(result.status, ExitStatus::done) << result.message;
  ASSERT_EQ(observer.frame_starts.size(), 3u);

  size_t start_write = 0;  // sound_start's first write
  while (start_write < observer.writes.size() &&
         !(observer.writes[start_write].port == 0x43 && observer.writes[start_write].value == 0x36))
    ++start_write;
  size_t first_tick = 0;
  while (first_tick < observer.writes.size() && observer.writes[first_tick].port != 0x42)
    ++first_tick;
  ASSERT_LT(first_tick, observer.writes.size());
  EXPECT_LT(start_write, observer.frame_starts[0]);  // started before the first frame
  EXPECT_GE(first_tick, observer.frame_starts[0]);   // first ticked after its drawing
  EXPECT_LT(first_tick, observer.frame_starts[1]);
  EXPECT_EQ(observer.writes[first_tick].clock, observer.writes[start_write].clock + tick_clocks);

  // After Esc the board is as DOS left it, but for 3F2h, which keeps the last tick's value.
  BoardState expected = dos_left;
  expected.floppy = pc.floppy().value();
  EXPECT_EQ(board_state(pc), expected);
  EXPECT_EQ(observer.note_at_first_frame, std::nullopt);
}

}  // namespace
}  // namespace retrace
