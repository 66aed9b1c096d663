// retrace-kit sample encode|decode: the sound file sp.smp.
#include <cstdio>
#include <memory>
#include <string>

#include "app/kit_commands.h"
#include "app/kit_messages.h"
#include "kit/sample_file.h"

namespace retrace::app {

namespace {

struct SampleArguments {
  std::string input;
  std::string output;
  kit::SampleEncodeOptions encode;
  int bits = 16;
};

// "155964 samples (9.41 s)"
std::string samples_text(size_t samples) {
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, " (%.2f s)",
                static_cast<double>(samples) / kit::tick_rate_hz);
  return std::to_string(samples) + " samples" + seconds;
}

int run_encode(const SampleArguments& arguments) {
  kit::SampleReport report;
  std::string error;
  if (!kit::encode_sample(arguments.input, arguments.output, arguments.encode, report, error)) {
    kit_error("sample encode", error);
    return 1;
  }
  std::string details = samples_text(report.samples);
  if (arguments.encode.loop)
    details += ", a loop of " + samples_text(report.sound_samples) + " of sound";
  if (report.was_cut) details += ", cut from " + samples_text(report.source_samples);
  kit_wrote("sample encode", arguments.output, details);
  return 0;
}

int run_decode(const SampleArguments& arguments) {
  kit::SampleReport report;
  std::string error;
  if (!kit::decode_sample(arguments.input, arguments.output, arguments.bits, report, error)) {
    kit_error("sample decode", error);
    return 1;
  }
  kit_wrote("sample decode", arguments.output,
            samples_text(report.samples) + ", " + std::to_string(arguments.bits) + "-bit WAV at " +
                std::to_string(kit::decoded_wav_rate_hz) + " Hz");
  return 0;
}

}  // namespace

void add_sample_commands(CLI::App& app, int& status) {
  auto arguments = std::make_shared<SampleArguments>();
  CLI::App* sample = app.add_subcommand(
      "sample",
      "Make or inspect sp.smp: raw 8-bit unsigned samples, no header, one played per timer tick "
      "(16571.97 per second); the player uses at most 155964 of them");
  sample->require_subcommand(1);

  CLI::App* encode =
      sample->add_subcommand("encode", "Convert a WAV, FLAC or OGG sound into a sample file");
  encode->footer(
      "The sound is mixed to mono, resampled to 16571.97 Hz, normalised and centred at 128.\n"
      "Without --loop the samples are written in order; a sound longer than 155964 samples "
      "(9.41 s) is refused unless --cut is given.\n"
      "With --loop the sound is laid out so that, from the player's second pass on, it repeats "
      "as one seamless loop in the order the player really plays the file. It may be at most "
      "155586 samples (9.38 s). Each pass holds 32 ticks that the player always plays at the "
      "held-low level; the loop's seam is put there and fades into and out of it over 50 ms.\n");
  encode->add_option("IN.wav", arguments->input, "the sound: WAV, FLAC or OGG")->required();
  encode->add_option("OUT.smp", arguments->output, "the sample file to write, e.g. sp.smp")
      ->required();
  encode->add_flag("--cut", arguments->encode.cut,
                   "cut a sound that is too long to fit, with a 20 ms fade-out");
  encode->add_flag("--loop", arguments->encode.loop,
                   "lay the sound out as one seamless loop of the player's later passes");
  encode->callback([arguments, &status] {
    if (outputs_ready("sample encode", {arguments->output}, status))
      status = run_encode(*arguments);
  });

  CLI::App* decode = sample->add_subcommand("decode", "Convert a sample file into a WAV file");
  decode->footer(
      "The WAV file is mono at 16572 Hz (the tick rate rounded), one frame per byte of the "
      "sample file, in file order.\n");
  decode->add_option("IN.smp", arguments->input, "the sample file, e.g. sp.smp")->required();
  decode->add_option("OUT.wav", arguments->output, "the WAV file to write")->required();
  decode->add_option("--bits", arguments->bits, "bits per sample of the WAV file")
      ->check(CLI::IsMember({8, 16}))
      ->default_val(16);
  decode->callback([arguments, &status] {
    if (outputs_ready("sample decode", {arguments->output}, status))
      status = run_decode(*arguments);
  });
}

}  // namespace retrace::app
