// The show session that every host drives: what it does at a frame and a retrace, in which
// order, and what it leaves to the host.
#include "host/session/show_session.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/fixture_show.h"

namespace retrace {
namespace {

using host::SessionOptions;
using host::ShowSession;

SessionOptions fixture_options(const std::string& typed, const std::string& left_out = "") {
  SessionOptions options;
  options.data = test_support::FixtureShow().memory(left_out);
  std::string error;
  options.typed_keys = *host::parse_typed_keys(typed, error);
  return options;
}

// Writes down each step the session takes with it, and stops where a test says.
class StepLog : public host::SessionHost, public host::SessionOutputs {
 public:
  std::vector<std::string> steps;
  std::vector<std::string> notes;
  int exhausted = 0;
  uint64_t samples = 0;
  const platform::Picture* offered = nullptr;
  std::function<void(ShowSession&, const std::string&)> at_step;

  void take_sound(ShowSession& session) {
    session.sound().add_sink([this](std::span<const int16_t> s) {
      samples += s.size();
      log("sound");
    });
  }
  void frame_began(ShowSession& session, uint32_t frame) override {
    log("frame " + std::to_string(frame), &session);
  }
  void retrace_began(ShowSession& session) override { log("retrace", &session); }
  void refreshed(ShowSession& session) override { log("refreshed", &session); }
  const platform::Picture* picture() const override { return &picture_; }
  void typed_keys_exhausted(ShowSession&) override {
    ++exhausted;
    throw platform::MachineStop{ExitStatus::usage, "no key left"};
  }
  void note(const std::string& line) override { notes.push_back(line); }

  void frame_wait_began(ShowSession& session, uint32_t frame) override {
    log("outputs frame " + std::to_string(frame), &session);
  }
  void refresh(ShowSession& session, const platform::Picture* scanned) override {
    offered = scanned;
    log("outputs refresh", &session);
  }
  bool wants_port_writes() const override { return false; }
  void port_written(uint64_t, uint16_t, uint8_t) override {}

 private:
  void log(const std::string& step, ShowSession* session = nullptr) {
    // Sound comes in many chunks at a retrace only when the tap is behind; one line is enough.
    if (step == "sound" && !steps.empty() && steps.back() == "sound") return;
    steps.push_back(step);
    if (at_step && session) at_step(*session, step);
  }
  platform::Picture picture_;
};

// The steps of one frame and the retrace it waits for, in the order every host relies on: the
// outputs see the frame before the host, the host takes the finished picture before the sound
// is rendered, and the outputs record the host's own picture before the host shows it.
TEST(ShowSession, TakesEachStepOfAFrameInOrder) {
  const SessionOptions options = fixture_options("y");
  ShowSession session(options);
  StepLog log;
  session.attach(log);
  log.take_sound(session);
  log.at_step = [](ShowSession& s, const std::string& step) {
    if (step == "refreshed" && s.frames_seen() == 3)
      throw platform::MachineStop{ExitStatus::done, ""};
  };
  EXPECT_EQ(session.run(log).status, ExitStatus::done);
  const std::vector<std::string> frame_three = {"outputs frame 3", "frame 3",         "retrace",
                                                "sound",           "outputs refresh", "refreshed"};
  ASSERT_GE(log.steps.size(), frame_three.size());
  const std::vector<std::string> last(
      log.steps.end() - static_cast<std::ptrdiff_t>(frame_three.size()), log.steps.end());
  EXPECT_EQ(last, frame_three);
  EXPECT_EQ(log.offered, log.picture());
}

// The sound goes up to the show's last moment, past its last retrace, as a recording holds it.
TEST(ShowSession, RendersTheSoundUpToTheEnd) {
  SessionOptions options = fixture_options("y");
  options.esc_after = 20;
  ShowSession session(options);
  StepLog log;
  log.take_sound(session);
  uint64_t at_last_retrace = 0;
  log.at_step = [&](ShowSession&, const std::string& step) {
    if (step == "refreshed") at_last_retrace = log.samples;
  };
  EXPECT_EQ(session.run(log).status, ExitStatus::done);
  const platform::VirtualClock& clock = session.machine().clock();
  const double end_samples = clock.seconds_at(clock.now()) * host::default_output_rate;
  EXPECT_GT(log.samples, at_last_retrace);
  EXPECT_NEAR(static_cast<double>(log.samples), end_samples, 1.0);
}

// The first picture is the refresh that ends with frame 1's retrace: a run that stops before the
// host is done with it has shown nothing of the show.
TEST(ShowSession, FirstPictureIsTakenOnceTheHostIsDoneWithFrameOne) {
  struct Case {
    const char* name;
    uint32_t frame;
    const char* stop_at;
    bool taken;
  };
  const Case cases[] = {
      {"at frame 1's retrace", 1, "retrace", false},
      {"while frame 1's picture is shown", 1, "refreshed", false},
      {"at frame 2's wait", 2, "frame 2", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SessionOptions options = fixture_options("n");
    ShowSession session(options);
    StepLog log;
    log.at_step = [&c](ShowSession& s, const std::string& step) {
      if (step == c.stop_at && s.frames_seen() == c.frame)
        throw platform::MachineStop{ExitStatus::done, ""};
    };
    session.run(log);
    EXPECT_EQ(session.first_picture_taken(), c.taken);
  }
}

// The typed keys answer the prompt; the host hears of a wait only when they are all given.
TEST(ShowSession, TellsTheHostWhenTheTypedKeysRunOut) {
  struct Case {
    const char* typed;
    int exhausted;
    ExitStatus status;
  };
  for (const Case& c : {Case{"", 1, ExitStatus::usage}, Case{"x", 1, ExitStatus::usage},
                        Case{"n", 0, ExitStatus::done}}) {
    SCOPED_TRACE(std::string("typed \"") + c.typed + "\"");
    SessionOptions options = fixture_options(c.typed);
    options.esc_after = 5;
    ShowSession session(options);
    StepLog log;
    EXPECT_EQ(session.run(log).status, c.status);
    EXPECT_EQ(log.exhausted, c.exhausted);
  }
}

// Esc from --esc-after, from --seconds, or from the host's keyboard through the relay, each ends
// the show in the frame it is pressed.
TEST(ShowSession, EndsOnEscFromItsOptionsOrTheHostsKeys) {
  struct Case {
    const char* name;
    std::optional<uint32_t> esc_after;
    std::optional<double> seconds;
    uint32_t key_at_frame;  // 0: none
  };
  const Case cases[] = {
      {"--esc-after 40", 40, std::nullopt, 0},
      {"--seconds 1", std::nullopt, 1.0, 0},
      {"Esc from the host at frame 40", std::nullopt, std::nullopt, 40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SessionOptions options = fixture_options("n");
    options.esc_after = c.esc_after;
    options.end_seconds = c.seconds;
    ShowSession session(options);
    StepLog log;
    log.at_step = [&](ShowSession& s, const std::string& step) {
      if (step == "refreshed" && c.key_at_frame != 0 && s.frames_seen() == c.key_at_frame) {
        s.keys().key_down(platform::scan_code_escape);
        s.keys().key_up(platform::scan_code_escape);
      }
      if (s.frames_seen() > 500)
        throw platform::MachineStop{ExitStatus::host_fault, "Esc went unanswered"};
    };
    EXPECT_EQ(session.run(log).status, ExitStatus::done);
    if (c.esc_after) {
      EXPECT_EQ(session.frames_seen(), *c.esc_after);
    }
    if (c.key_at_frame) {
      // Sent at the end of the frame's retrace, the key is seen by that frame.
      EXPECT_EQ(session.frames_seen(), c.key_at_frame);
    }
    if (c.seconds) {
      const double frame_seconds =
          session.machine().clock().seconds_at(session.machine().frame_period());
      const double last = session.machine().clock().seconds_at(session.machine().clock().now());
      EXPECT_GE(last, *c.seconds);
      EXPECT_LT(last, *c.seconds + 3 * frame_seconds);
    }
  }
}

// A show that asked for sound and plays silently says why to its host, once.
TEST(ShowSession, GivesTheSilentSoundNoteToTheHostOnce) {
  SessionOptions options = fixture_options("y", "sp.smp");
  options.esc_after = 30;
  ShowSession session(options);
  StepLog log;
  EXPECT_EQ(session.run(log).status, ExitStatus::done);
  ASSERT_EQ(log.notes.size(), 1u);
  EXPECT_NE(log.notes[0].find("sp.smp"), std::string::npos) << log.notes[0];

  const SessionOptions playing = fixture_options("y");
  ShowSession heard(playing);
  StepLog quiet;
  quiet.at_step = [](ShowSession& s, const std::string&) {
    if (s.frames_seen() == 30) throw platform::MachineStop{ExitStatus::done, ""};
  };
  heard.run(quiet);
  EXPECT_TRUE(quiet.notes.empty());
}

}  // namespace
}  // namespace retrace
