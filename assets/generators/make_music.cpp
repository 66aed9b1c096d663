// Plays the built-in show's music into a WAV file: a four-bar loop in A minor (Am F C G) for a
// pulse-wave lead, a pulse bass, a quiet arpeggio and a small drum kit, at about 102 beats a
// minute. It lasts exactly as long as one pass of the player's looped sample, so that
// `retrace-kit sample encode --loop` makes it repeat in time, and it is rendered as a cycle (every
// tail wraps round to the start), so the loop has no seam of its own. The file starts half a
// sixteenth before the first downbeat, in a step where everything rests: the kit's fade into the
// player's held-low level at the loop point falls there.
//
// Usage: make_music OUT.wav
#include <sndfile.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "kit/sample_file.h"

namespace {

constexpr int rate = 48000;
constexpr int steps = 64;  // sixteenths: four bars of four beats
constexpr double pi = std::numbers::pi;

// Frames at 48 kHz that the kit resamples to exactly one loop of the player.
const int frames = static_cast<int>(std::lround(static_cast<double>(retrace::kit::loop_capacity) *
                                                rate / retrace::kit::tick_rate_hz));
const double step_frames = static_cast<double>(frames) / steps;
// The file's first frame is half a step before the music's first downbeat.
const double start_offset = step_frames / 2;

// One voice per line, one token per sixteenth: a note (A4, C#5), '-' holds it, '.' rests.
constexpr const char* lead_part =
    "A4 - C5 - E5 - - - D5 - C5 - D5 - E5 - "
    "F5 - - - E5 - C5 - A4 - - - C5 - - - "
    "G5 - - - E5 - C5 - E5 - G5 - C6 - B5 - "
    "B5 - - - G5 - D5 - B4 - D5 - G5 - - . ";
constexpr const char* bass_part =
    "A2 . A3 . A2 . A3 . A2 . A3 . A2 . G2 . "
    "F2 . F3 . F2 . F3 . F2 . F3 . F2 . E2 . "
    "C3 . C4 . C3 . C4 . C3 . C4 . C3 . D3 . "
    "G2 . G3 . G2 . G3 . G2 . G3 . D3 . B2 . ";
// The chord of each bar, for the arpeggio.
constexpr const char* chords[4] = {"A4 C5 E5", "F4 A4 C5", "C5 E5 G5", "G4 B4 D5"};
// Drums, one character per sixteenth: k kick, s snare, h hi-hat, . nothing.
constexpr const char* drum_part =
    "k.h.s.h.k.h.s.h."
    "k.h.s.h.k.k.s.h."
    "k.h.s.h.k.h.s.h."
    "k.h.s.h.k.k.s.s.";

double note_frequency(const std::string& name) {
  static constexpr int semitones[7] = {9, 11, 0, 2, 4, 5, 7};  // A B C D E F G above C
  int semitone = semitones[name[0] - 'A'];
  size_t i = 1;
  if (name[i] == '#') {
    ++semitone;
    ++i;
  }
  const int octave = name[i] - '0';
  const int midi = 12 * (octave + 1) + semitone;
  return 440.0 * std::pow(2.0, (midi - 69) / 12.0);
}

struct Note {
  int step;
  int length;  // in steps
  double frequency;
};

std::vector<Note> read_part(const char* part) {
  std::istringstream tokens(part);
  std::vector<Note> notes;
  std::string token;
  int step = 0;
  while (tokens >> token) {
    if (token == "-") {
      if (!notes.empty() && notes.back().step + notes.back().length == step) ++notes.back().length;
    } else if (token != ".") {
      notes.push_back({step, 1, note_frequency(token)});
    }
    ++step;
  }
  return notes;
}

// The loop, one value per frame; sounds that run past its end wrap round to its start.
class Cycle {
 public:
  Cycle() : values_(static_cast<size_t>(frames), 0.0) {}
  void add(long frame, double value) {
    const long n = static_cast<long>(values_.size());
    values_[static_cast<size_t>(((frame % n) + n) % n)] += value;
  }
  const std::vector<double>& values() const { return values_; }

 private:
  std::vector<double> values_;
};

long step_frame(double step) {
  return std::lround(start_offset + step * step_frames);
}

// A band-limited pulse wave (its two edges smoothed with polynomial steps), -1..1.
class Pulse {
 public:
  Pulse(double frequency, double duty) : increment_(frequency / rate), duty_(duty) {}
  void set_frequency(double frequency) { increment_ = frequency / rate; }
  double next() {
    const double t = phase_;
    double value = t < duty_ ? 1.0 : -1.0;
    value += blep(t);
    value -= blep(std::fmod(t - duty_ + 1.0, 1.0));
    phase_ += increment_;
    if (phase_ >= 1.0) phase_ -= 1.0;
    return value - (2.0 * duty_ - 1.0);  // no DC
  }

 private:
  double blep(double t) const {
    const double dt = increment_;
    if (t < dt) {
      const double x = t / dt;
      return x + x - x * x - 1.0;
    }
    if (t > 1.0 - dt) {
      const double x = (t - 1.0) / dt;
      return x * x + x + x + 1.0;
    }
    return 0.0;
  }
  double phase_ = 0.0;
  double increment_;
  double duty_;
};

// Attack, decay to a sustain level, and a release after the note's end; `frame` counts from the
// note's start.
double envelope(long frame, long length, double attack, double decay, double sustain,
                double release) {
  const double t = static_cast<double>(frame) / rate;
  const double end = static_cast<double>(length) / rate;
  double level =
      t < attack ? t / attack : sustain + (1.0 - sustain) * std::exp(-(t - attack) / decay);
  if (t > end) level *= std::exp(-(t - end) / release);
  return level;
}

struct Tone {
  double duty;
  double volume;
  double attack, decay, sustain, release;
  double length_scale;  // how much of its written length a note sounds
  double vibrato;       // depth in semitones, for notes longer than a beat
};

void play_part(Cycle& cycle, const std::vector<Note>& notes, const Tone& tone) {
  for (const Note& note : notes) {
    const long start = step_frame(note.step);
    const long length = static_cast<long>(note.length * step_frames * tone.length_scale);
    const long tail = static_cast<long>(tone.release * rate * 6);
    Pulse pulse(note.frequency, tone.duty);
    for (long i = 0; i < length + tail; ++i) {
      if (tone.vibrato > 0 && note.length >= 4) {
        // A held note wavers a little in pitch once it has sounded for a moment.
        const double t = static_cast<double>(i) / rate;
        const double depth = tone.vibrato * std::clamp((t - 0.15) * 4.0, 0.0, 1.0);
        pulse.set_frequency(note.frequency *
                            std::pow(2.0, depth * std::sin(2 * pi * 5.5 * t) / 12.0));
      }
      const double value = pulse.next();
      cycle.add(start + i,
                tone.volume * value *
                    envelope(i, length, tone.attack, tone.decay, tone.sustain, tone.release));
    }
  }
}

// Drums from noise and falling sine tones; `noise` is a plain shift-register generator.
class Noise {
 public:
  double next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return static_cast<double>(state_ & 0xffff) / 32768.0 - 1.0;
  }

 private:
  uint32_t state_ = 0x1234567u;
};

void play_drums(Cycle& cycle) {
  Noise noise;
  for (int step = 0; step < steps; ++step) {
    const char drum = drum_part[step];
    const long start = step_frame(step);
    if (drum == 'k') {
      double phase = 0;
      for (long i = 0; i < rate / 6; ++i) {
        const double t = static_cast<double>(i) / rate;
        phase += 2 * pi * (45.0 + 130.0 * std::exp(-t / 0.025)) / rate;
        cycle.add(start + i, 0.55 * std::sin(phase) * std::exp(-t / 0.07));
      }
    } else if (drum == 's') {
      double phase = 0;
      double low = 0;
      for (long i = 0; i < rate / 5; ++i) {
        const double t = static_cast<double>(i) / rate;
        phase += 2 * pi * 185.0 / rate;
        const double white = noise.next();
        low += 0.35 * (white - low);
        cycle.add(start + i,
                  0.3 * low * std::exp(-t / 0.06) + 0.25 * std::sin(phase) * std::exp(-t / 0.03));
      }
    } else if (drum == 'h') {
      double previous = 0;
      for (long i = 0; i < rate / 25; ++i) {
        const double t = static_cast<double>(i) / rate;
        const double white = noise.next();
        cycle.add(start + i, 0.12 * (white - previous) * std::exp(-t / 0.012));
        previous = white;
      }
    }
  }
}

std::vector<Note> arpeggio() {
  std::vector<Note> notes;
  for (int step = 0; step < steps - 1; ++step) {
    std::istringstream tones(chords[step / 16]);
    std::vector<std::string> names{std::istream_iterator<std::string>(tones),
                                   std::istream_iterator<std::string>()};
    notes.push_back({step, 1, note_frequency(names[static_cast<size_t>(step) % names.size()])});
  }
  return notes;
}

bool write_wav(const std::string& path, const std::vector<double>& values, std::string& error) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
  const std::string part = path + ".part";
  SNDFILE* file = sf_open(part.c_str(), SFM_WRITE, &info);
  if (!file) {
    error = "cannot write " + path + ": " + sf_strerror(nullptr);
    return false;
  }
  std::vector<float> samples(values.begin(), values.end());
  const sf_count_t written =
      sf_writef_float(file, samples.data(), static_cast<sf_count_t>(samples.size()));
  const bool closed = sf_close(file) == 0;
  if (written != static_cast<sf_count_t>(samples.size()) || !closed ||
      std::rename(part.c_str(), path.c_str()) != 0) {
    std::remove(part.c_str());
    error = "cannot write " + path;
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_music OUT.wav\n");
    return 2;
  }
  if (retrace::kit::resampled_length(frames, rate) != retrace::kit::loop_capacity) {
    std::fprintf(stderr, "make_music: %d frames do not make one loop of the player\n", frames);
    return 1;
  }
  Cycle cycle;
  play_part(cycle, read_part(lead_part), {0.25, 0.40, 0.004, 0.12, 0.7, 0.03, 0.9, 0.25});
  play_part(cycle, read_part(bass_part), {0.5, 0.26, 0.002, 0.08, 0.55, 0.02, 0.85, 0.0});
  play_part(cycle, arpeggio(), {0.125, 0.07, 0.002, 0.04, 0.3, 0.02, 0.7, 0.0});
  play_drums(cycle);

  // A gentle limiter: the kit scales the peak to full level, so a few loud drum hits must not
  // push the melody down into the speaker's coarse steps.
  std::vector<double> mix = cycle.values();
  for (double& value : mix) value = std::tanh(1.3 * value);
  std::string error;
  if (!write_wav(argv[1], mix, error)) {
    std::fprintf(stderr, "make_music: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
