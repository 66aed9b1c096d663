// retrace-kit sample encode|decode: the sound file sp.smp.
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

#include "app/common/option_checks.h"
#include "app/kit/kit_commands.h"
#include "app/kit/kit_messages.h"
#include "check/big_font.h"
#include "check/text_files.h"
#include "files/output_file.h"
#include "files/wav_writer.h"
#include "host/preview/show_preview.h"
#include "kit/picture_codec.h"
#include "kit/sample_file.h"

namespace retrace::app {

namespace {

// Converts a sound into the player's raw sample file and turns such a file back into a WAV. One
// argument struct serves both directions. Encoding hands its options to the kit, then prints
// warnings and a summary from the report it gets back. Decoding takes one of two ways: the samples
// in file order, or the sound as played, for which a small show is built in memory around the
// sample and the player is run on it. The warnings do not change the exit status.
struct SampleArguments {
  std::string input;
  std::string output;
  kit::SampleEncodeOptions encode;
  // Used only for the WAV in file order; the as-played way writes 16-bit samples whatever this
  // holds.
  int bits = 16;
  bool as_played = false;  // the sound as the player plays it, not the samples in file order
  // Read only together with as_played. The option limits it to 0.01 to 600 seconds.
  double seconds = 20.0;
  std::string sound_model = "speaker";
};

// "155964 samples (9.41 s)", the seconds rounded as every message about sample lengths rounds.
std::string samples_text(size_t samples) {
  // At 16571.97 samples a second, 155964 samples last 9.411 s, which gives the 9.41 s of the
  // example.
  return std::to_string(samples) + " samples (" + kit::sample_seconds_text(samples) + ")";
}

// A show that plays nothing but `sample`: the sound does not depend on what the other files
// hold, since the player loads them before it starts the sound and loading takes no time.
std::shared_ptr<platform::MemoryDataSource> show_around(std::vector<uint8_t> sample) {
  // Holds the five files by the names the player looks for, so no folder on disk is needed.
  auto data = std::make_shared<platform::MemoryDataSource>();
  data->add("font32.fnt", std::vector<uint8_t>(retrace::big_font_size, 0));
  // One blank more than the opening. With the 70 characters that the markup help names, this makes
  // 71, the shortest scroll text the layout rules allow.
  const std::vector<uint8_t> scroll(kit::scroll_text_opening_length + 1, ' ');
  data->add("text1.cod", kit::build_text_file(kit::TextKind::scroll, scroll).bytes);
  // Blanks contain neither a hold nor a reveal code, so the line just runs through.
  const std::vector<uint8_t> wave(kit::wave_text_characters_in_view + 10, ' ');
  data->add("text2.cod", kit::build_text_file(kit::TextKind::wave, wave).bytes);
  kit::EncodedPicture black;
  std::string error;
  // The vector is value-initialised, so its 64000 pixels (640 x 100) are all 0.
  const platform::Picture dark{
      kit::picture_width, kit::picture_height,
      std::vector<uint32_t>(size_t{kit::picture_width} * kit::picture_height)};
  kit::encode_picture(dark, {}, black, error);
  data->add("bild.pcm", black.stream);
  // The sample arrives by value and is moved in, so the caller can hand over its buffer without a
  // copy.
  data->add("sp.smp", std::move(sample));
  return data;
}

// Reads the sample, runs the player on a show built around it and writes the sound it makes as a
// WAV. The output file is opened only after rendering has succeeded.
ExitStatus run_as_played(const SampleArguments& arguments) {
  // Reports and returns the failure status together, which keeps each check below to one line.
  auto report = [](const std::string& message) {
    kit_error("sample decode", message);
    return ExitStatus::data_file;
  };
  std::vector<uint8_t> sample;
  std::string error;
  // Bytes past the read limit are not loaded, so an oversized file costs no more memory than the
  // limit.
  if (!files::read_file_start(arguments.input, kit::sample_file_read_limit, sample, error)) {
    return report(error);
  }
  host::SessionOptions options;
  // sample is given away here. The vector named samples further down is something else: the
  // rendered 16-bit output.
  options.data = show_around(std::move(sample));
  // Answers the sound question with yes, where the preview command answers "n" to switch the sound
  // off. Without it there would be nothing to render.
  options.typed_keys = *host::parse_typed_keys("y", error);
  // Anything but "raw" selects the speaker; the option accepts only these two names.
  options.sound_model =
      arguments.sound_model == "raw" ? host::SoundModel::raw : host::SoundModel::speaker;
  std::vector<int16_t> samples;
  uint64_t first_tick = 0;
  if (!host::render_as_played(options, arguments.seconds, samples, first_tick, error)) {
    return report(error);
  }
  // The same rate constant goes into the WAV and into the closing message, so the two cannot
  // disagree.
  files::WavWriter wav(arguments.output, host::default_output_rate);
  if (!wav.open(error)) return report(error);
  wav.write(samples);
  // Success is reported only after finish has gone through, since an error in completing the file
  // shows up here.
  if (!wav.finish(error)) return report(error);
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.2f s", arguments.seconds);
  kit_wrote("sample decode", arguments.output,
            std::string(seconds) + " of " + arguments.input +
                " as the player plays it (passes and loop seams included), 16-bit WAV at " +
                std::to_string(host::default_output_rate) + " Hz through the " +
                arguments.sound_model + " sound model");
  return ExitStatus::done;
}

// "-62.4 dBFS" for a peak of 1 at full scale.
std::string dbfs_text(double peak) {
  char text[32];
  // Twenty times the decimal logarithm: a peak of 0.5 gives -6.0 dBFS and 0.01 gives -40.0. The
  // peak must be above zero, because the logarithm of 0 is minus infinity; the caller checks that.
  std::snprintf(text, sizeof text, "%.1f dBFS", 20 * std::log10(peak));
  return text;
}

// The warnings about what the file will sound like that the user may not expect: noise raised
// to full scale, a pause in a loop.
void warn_about_encoded_sound(const SampleArguments& arguments, const kit::SampleReport& report) {
  // With keep_level nothing is raised, so there is nothing to warn about. A peak of exactly 0 is
  // left out too, which also keeps the logarithm in dbfs_text defined.
  if (!arguments.encode.keep_level && report.peak > 0 && report.peak < kit::quiet_peak) {
    kit_warning("sample encode",
                arguments.input + " is near silence (its peak is " + dbfs_text(report.peak) +
                    "): normalising raises it to full scale, noise and all; pass --no-normalise "
                    "to keep its level");
  }
  if (arguments.encode.loop && report.loop_pause >= kit::unheard_loop_pause) {
    const size_t plays = report.loop_plays;
    // Gives the longest sound that fits k times into one pass, rounded down to whole samples. For
    // the 155586 samples that the help names as the longest loop, k = 2 gives 77793 and k = 3
    // gives 51862. k is a divisor and so must be at least 1.
    const auto fitting = [](size_t k) {
      const size_t samples = kit::loop_capacity / k;
      return kit::sample_seconds_text(samples) + " (" + std::to_string(samples) + " samples, " +
             (k == 1   ? std::string("once")
              : k == 2 ? std::string("twice")
                       : std::to_string(k) + " times") +
             " a pass)";
    };
    // Offers the nearest lengths on either side. A sound of 60000 samples fits twice into 155586
    // and leaves 35586, about 2.15 s; the user can lengthen it to 77793 for two plays or shorten
    // it to 51862 for three.
    kit_warning("sample encode",
                arguments.input + " lasts " + kit::sample_seconds_text(report.sound_samples) +
                    (plays == 1   ? ", played once a pass,"
                     : plays == 2 ? ", played twice a pass,"
                                  : ", played " + std::to_string(plays) + " times a pass,") +
                    " which leaves a pause of " + kit::sample_seconds_text(report.loop_pause) +
                    " at the loop's seam every pass; to loop without it make the sound " +
                    fitting(plays) + " or " + fitting(plays + 1));
  }
}

// encode_sample writes the output itself, so by the time the warnings appear the file is already
// there. They describe the result and do not hold it back.
ExitStatus run_encode(const SampleArguments& arguments) {
  kit::SampleReport report;
  std::string error;
  if (!kit::encode_sample(arguments.input, arguments.output, arguments.encode, report, error)) {
    kit_error("sample encode", error);
    return ExitStatus::data_file;
  }
  warn_about_encoded_sound(arguments, report);
  std::string details = samples_text(report.samples);
  // For a loop the file's length and the sound's length differ: samples counts the whole file,
  // sound_samples one run of the loop.
  if (arguments.encode.loop) {
    details += ", a loop of " + samples_text(report.sound_samples) + " of sound";
    if (report.loop_plays > 1) details += " played " + std::to_string(report.loop_plays) + " times";
  }
  // source_samples is the length before the cut, so the user can see how much was lost.
  if (report.was_cut) details += ", cut from " + samples_text(report.source_samples);
  kit_wrote("sample encode", arguments.output, details);
  return ExitStatus::done;
}

// The as-played way branches off first and does not look at bits. The rest converts the file byte
// for byte in file order.
ExitStatus run_decode(const SampleArguments& arguments) {
  if (arguments.as_played) return run_as_played(arguments);
  kit::SampleReport report;
  std::string error;
  if (!kit::decode_sample(arguments.input, arguments.output, arguments.bits, report, error)) {
    kit_error("sample decode", error);
    return ExitStatus::data_file;
  }
  kit_wrote("sample decode", arguments.output,
            samples_text(report.samples) + ", " + std::to_string(arguments.bits) + "-bit WAV at " +
                std::to_string(kit::decoded_wav_rate_hz) + " Hz");
  return ExitStatus::done;
}

}  // namespace

void add_sample_commands(CLI::App& app, ExitStatus& status) {
  // Both subcommands share this struct. That works because exactly one of them runs, as the next
  // call demands, so their fields cannot mix.
  auto arguments = std::make_shared<SampleArguments>();
  CLI::App* sample = app.add_subcommand(
      "sample",
      "Make or inspect sp.smp: raw 8-bit unsigned samples, no header, one played per timer tick "
      "(16571.97 per second); the player uses at most 155964 of them");
  sample->require_subcommand(1);

  CLI::App* encode =
      sample->add_subcommand("encode", "Convert a WAV, FLAC or OGG sound into a sample file");
  encode->footer(
      "The sound is mixed to mono, resampled to 16571.97 Hz, normalised (unless --no-normalise) "
      "and centred at 128. A sound whose peak is below -40 dBFS is near silence: normalising "
      "would raise its noise to full scale, and a warning says so.\n"
      "Without --loop the samples are written in order; a sound longer than 155964 samples "
      "(9.41 s) is refused unless --cut is given.\n"
      "With --loop the sound is laid out so that, from the player's second pass on, it repeats "
      "as one seamless loop in the order the player really plays the file. It may be at most "
      "155586 samples (9.38 s). Each pass holds 32 ticks that the player always plays at the "
      "held-low level; the loop's seam is put there and fades into and out of it over 50 ms. A "
      "shorter loop plays as many whole times in a row as fit in a pass; what they leave over "
      "is a pause at the seam, and a warning names it (with the lengths that leave none) when "
      "it is 50 ms or more.\n");
  encode->add_option("IN.wav", arguments->input, "the sound: WAV, FLAC or OGG")
      ->required()
      ->check(file_name());
  encode->add_option("OUT.smp", arguments->output, "the sample file to write, e.g. sp.smp")
      ->required()
      ->check(file_name());
  // The three flags write straight into the options handed to the encoder, so run_encode has
  // nothing to translate.
  encode->add_flag("--cut", arguments->encode.cut,
                   "cut a sound that is too long to fit, with a 20 ms fade-out");
  encode->add_flag("--loop", arguments->encode.loop,
                   "lay the sound out as one seamless loop of the player's later passes");
  // The flag is the negative of the default: left out, keep_level stays false and the sound is
  // normalised.
  encode->add_flag("--no-normalise", arguments->encode.keep_level,
                   "keep the sound's own level: its full scale is the file's, a quiet sound "
                   "stays quiet");
  // The output path is checked before the input's kind, and encoding starts only when both pass.
  encode->callback([arguments, &status] {
    if (!outputs_ready("sample encode", {{arguments->output, {files::FileKind::sample}}},
                       {{{arguments->input}}}, status))
      return;
    if (input_of_kind("sample encode", arguments->input, files::InputKind::sound, status))
      status = run_encode(*arguments);
  });

  CLI::App* decode = sample->add_subcommand("decode", "Convert a sample file into a WAV file");
  decode->footer(
      "The WAV file is mono at 16572 Hz (the tick rate rounded), one frame per byte of the "
      "sample file, in file order.\n"
      "With --as-played it is the sound as the audience hears it instead: the player's own code "
      "plays the file from its first tick on, in the order the player really plays it (the "
      "first pass, then the later passes with their loop seams), and the speaker synthesis of "
      "the window turns it into 16-bit PCM at 48000 Hz. A first pass lasts 9.41 s, a later one "
      "9.39 s; the default 20 s hold the first seam.\n");
  decode->add_option("IN.smp", arguments->input, "the sample file, e.g. sp.smp")
      ->required()
      ->check(file_name());
  decode->add_option("OUT.wav", arguments->output, "the WAV file to write")
      ->required()
      ->check(file_name());
  // Kept in a variable because the options below refer to it: two of them need it and --bits
  // excludes it. It must therefore be added before them.
  CLI::Option* as_played =
      decode->add_flag("--as-played", arguments->as_played,
                       "write the sound as the player plays it, not the samples in file order "
                       "(see below)");
  // Giving --seconds without --as-played is refused by the parser. The default of 20 does not
  // count as given, so a plain decode is not affected.
  decode
      ->add_option("--seconds", arguments->seconds,
                   "how much of the sound --as-played writes, from its first tick")
      ->check(number_between(0.01, 600.0))
      ->type_name("S")
      ->capture_default_str()
      ->needs(as_played);
  choose_from(decode->add_option(
                  "--sound-model", arguments->sound_model,
                  "how --as-played sounds: speaker (a small cone, as the window plays it) or raw"),
              {"speaker", "raw"})
      ->capture_default_str()
      ->needs(as_played);
  // The default of 16 does not count as given either, so --as-played alone passes the exclusion;
  // only an explicit --bits clashes with it.
  choose_from(decode->add_option("--bits", arguments->bits,
                                 "bits per sample of the WAV file in file order (--as-played "
                                 "writes 16)"),
              {"8", "16"})
      ->default_val(16)
      ->excludes(as_played);
  // One gate for both ways of decoding, since each reads a sample file and writes a WAV.
  decode->callback([arguments, &status] {
    if (!outputs_ready("sample decode", {{arguments->output, {files::FileKind::wav}}},
                       {{{arguments->input}}}, status))
      return;
    if (input_of_kind("sample decode", arguments->input, files::InputKind::sample, status))
      status = run_decode(*arguments);
  });
}

}  // namespace retrace::app
