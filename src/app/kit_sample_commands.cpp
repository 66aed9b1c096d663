// retrace-kit sample encode|decode: the sound file sp.smp.
#include <cstdio>
#include <memory>
#include <string>

#include "app/kit_commands.h"
#include "kit/sample_file.h"

namespace retrace::app {

namespace {

struct SampleArguments {
  std::string input;
  std::string output;
  kit::SampleEncodeOptions encode;
  int bits = 16;
};

double seconds_of(size_t samples) {
  return static_cast<double>(samples) / kit::tick_rate_hz;
}

int run_encode(const SampleArguments& arguments) {
  kit::SampleReport report;
  std::string error;
  if (!kit::encode_sample(arguments.input, arguments.output, arguments.encode, report, error)) {
    std::fprintf(stderr, "retrace-kit sample encode: %s\n", error.c_str());
    return 1;
  }
  std::printf("wrote %s: %zu samples (%.2f s)", arguments.output.c_str(), report.samples,
              seconds_of(report.samples));
  if (arguments.encode.loop) {
    std::printf(", a loop of %zu samples of sound (%.2f s)", report.sound_samples,
                seconds_of(report.sound_samples));
  }
  if (report.was_cut) {
    std::printf(", cut from %zu samples (%.2f s)", report.source_samples,
                seconds_of(report.source_samples));
  }
  std::printf("\n");
  return 0;
}

int run_decode(const SampleArguments& arguments) {
  kit::SampleReport report;
  std::string error;
  if (!kit::decode_sample(arguments.input, arguments.output, arguments.bits, report, error)) {
    std::fprintf(stderr, "retrace-kit sample decode: %s\n", error.c_str());
    return 1;
  }
  std::printf("wrote %s: %zu samples (%.2f s), %d-bit WAV at %d Hz\n", arguments.output.c_str(),
              report.samples, seconds_of(report.samples), arguments.bits, kit::decoded_wav_rate_hz);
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
  encode->add_option("input", arguments->input, "the sound: WAV, FLAC or OGG")->required();
  encode->add_option("output", arguments->output, "the sample file to write, e.g. sp.smp")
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
  decode->add_option("input", arguments->input, "the sample file, e.g. sp.smp")->required();
  decode->add_option("output", arguments->output, "the WAV file to write")->required();
  decode->add_option("--bits", arguments->bits, "bits per sample of the WAV file")
      ->check(CLI::IsMember({8, 16}))
      ->default_val(16);
  decode->callback([arguments, &status] {
    if (outputs_ready("sample decode", {arguments->output}, status))
      status = run_decode(*arguments);
  });
}

}  // namespace retrace::app
