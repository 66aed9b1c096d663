// retrace-kit picture encode|decode: between a PNG image and bild.pcm, the show's picture.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/common/option_checks.h"
#include "app/kit/kit_commands.h"
#include "app/kit/kit_messages.h"
#include "check/picture_strip.h"
#include "files/output_file.h"
#include "files/png_io.h"
#include "host/preview/show_preview.h"
#include "kit/palette_file.h"
#include "kit/picture_codec.h"
#include "kit/picture_fit.h"

namespace retrace::app {
namespace {

// Converts between a PNG image and the show's picture file. The option parser fills a shared
// argument struct; the subcommand's callback then vets the output paths and the kind of the input
// before run_encode or run_decode does the work and yields the exit status. Encoding reads, fits
// if asked, codes, warns and only then writes, with the picture file committed last. Decoding
// writes its images first and afterwards warns about a stream that runs too far or stops early.
// When a second output fails, the ones already written are removed.
struct EncodeArguments {
  std::string input;
  std::string output;
  // Empty means the option was not given. The code tests both image paths with empty() before it
  // writes or removes anything.
  std::string coded;
  std::string coded_screen;
  bool dither = false;
  bool fit = false;
  // Starts at the player's read length, which is also the upper bound of --max-bytes, so the
  // budget can be lowered but not raised.
  size_t max_bytes = retrace::picture_read_length;
};

struct DecodeArguments {
  std::string input;
  std::string output;
  std::string screen;
};

// Reads exactly the first three elements, so it relies on the format having three planes: sizes of
// 3000, 2500 and 2800 become "3000, 2500, 2800".
std::string plane_sizes(const std::array<size_t, retrace::picture_plane_count>& sizes) {
  return std::to_string(sizes[0]) + ", " + std::to_string(sizes[1]) + ", " +
         std::to_string(sizes[2]);
}

// Works from input to output so that nothing reaches the disk before the picture has been coded,
// apart from the trial image for a stream that is too long. Each failure is reported here and
// returned as data_file.
ExitStatus run_encode(const EncodeArguments& args) {
  platform::Picture image;
  std::string error;
  if (!files::read_png(args.input, image, error)) {
    kit_error("picture encode", error);
    return ExitStatus::data_file;
  }
  // Both dimensions must match exactly. An image of the right size skips this block, so --fit
  // leaves it untouched.
  if (image.width != kit::picture_width || image.height != kit::picture_height) {
    if (!args.fit) {
      kit_error("picture encode",
                args.input + " is " + std::to_string(image.width) + "x" +
                    std::to_string(image.height) + " pixels, but the picture must be " +
                    std::to_string(kit::picture_width) + "x" + std::to_string(kit::picture_height) +
                    "; add --fit to scale and crop it");
      return ExitStatus::data_file;
    }
    image = kit::fit_picture(image);
  }
  kit::EncodedPicture encoded;
  // A false result does not mean that encoded is empty: when stream_too_long is set, its mapping
  // and its coded image are still used below.
  const bool coded = kit::encode_picture(
      image, {.dither = args.dither, .max_bytes = args.max_bytes}, encoded, error);
  // The colour mapping also exists for a picture that proved too long, so its warning is given in
  // both cases. Other failures skip it.
  if (coded || encoded.stream_too_long) {
    if (const auto warning = kit::colour_mapping_warning(encoded.mapping, args.dither))
      kit_warning("picture encode", args.input + ": " + *warning);
  }
  if (!coded) {
    // Too large to code: the author still gets to see what the nearest coding looks like.
    std::string coded_error;
    // Only the --coded image is written on this path. There is no stream within the budget, so
    // --coded-screen is left alone.
    if (encoded.stream_too_long && !args.coded.empty()) {
      // A separate string keeps the encoder's reason in error intact. The result of this extra
      // write is appended to it, and the command fails either way.
      if (files::write_png(args.coded, encoded.coded, coded_error)) {
        error += "; " + args.coded + " shows what this coding would look like, and no " +
                 args.output + " was written";
      } else {
        error += "; " + coded_error;
      }
    }
    kit_error("picture encode", args.input + ": " + error);
    return ExitStatus::data_file;
  }
  // Judged on the coded planes rather than on the source image, so it has to wait until coding has
  // succeeded. An empty string means there is nothing to warn about.
  if (const std::string strip = kit::bottom_strip_warning(encoded.planes); !strip.empty())
    kit_warning("picture encode", args.input + ": " + strip);

  // Every file appears, or none: the picture file is committed only after the coded images.
  files::OutputFile output(args.output);
  // The short circuit skips the write when the open failed, and error then holds the message of
  // whichever step went wrong.
  if (!output.open(error) || !output.write(encoded.stream, error)) {
    kit_error("picture encode", error);
    return ExitStatus::data_file;
  }
  // Undoes the images once the commit has failed. By then each requested image has been written,
  // so a non-empty path is enough to know what to remove.
  auto remove_images = [&args] {
    for (const std::string* path : {&args.coded, &args.coded_screen}) {
      if (!path->empty()) std::remove(path->c_str());
    }
  };
  // The first image to be written, so a failure here has no earlier one to take back.
  if (!args.coded.empty() && !files::write_png(args.coded, encoded.coded, error)) {
    kit_error("picture encode", error);
    return ExitStatus::data_file;
  }
  // The screen is drawn from the coded stream, not from the source image, so it includes the
  // colour choices and the pixels changed in row 99.
  if (!args.coded_screen.empty() &&
      !files::write_png(args.coded_screen, host::picture_screen(encoded.stream), error)) {
    kit_error("picture encode", error);
    // At this point the --coded image is the only other image that can exist; without this removal
    // a failed command would leave it behind.
    if (!args.coded.empty()) std::remove(args.coded.c_str());
    return ExitStatus::data_file;
  }
  // The last step that can fail. Moving it before the images would leave a new picture file behind
  // when one of them could not be written.
  if (!output.commit(error)) {
    kit_error("picture encode", error);
    remove_images();
    return ExitStatus::data_file;
  }
  char error_text[32];
  // Three decimals, so 0.01234 is reported as 0.012. snprintf cuts text that is too long for the
  // buffer instead of running over it.
  std::snprintf(error_text, sizeof error_text, "%.3f", encoded.mean_error);
  std::string report = std::to_string(encoded.stream.size()) + " of " +
                       std::to_string(args.max_bytes) + " bytes (planes " +
                       plane_sizes(encoded.plane_stream_bytes) + "), mean colour error " +
                       error_text;
  // Names the size that the nearest colours would have needed. With a budget of 9999 and
  // nearest_bytes of 11200 the user sees that 1201 bytes had to be saved.
  if (encoded.fitted_to_budget) {
    report += "; colours chosen again to fit, since the nearest ones take " +
              std::to_string(encoded.nearest_bytes) + " bytes";
  }
  // Only a count of 1 takes the singular; 0 reads "0 pixels changed" and gets no remark about row
  // 99.
  report += ", " + std::to_string(encoded.changed_pixels) +
            (encoded.changed_pixels == 1 ? " pixel changed" : " pixels changed");
  if (encoded.changed_pixels > 0) report += " at the end of row 99 so that the planes end cleanly";
  kit_wrote("picture encode", args.output, report);
  return ExitStatus::done;
}

// Fails only when a file cannot be read or written. A damaged stream is still turned into an image
// and leads to warnings with a status of done.
ExitStatus run_decode(const DecodeArguments& args) {
  std::vector<uint8_t> bytes;
  std::string error;
  if (!files::read_whole_file(args.input, bytes, error)) {
    kit_error("picture decode", error);
    return ExitStatus::data_file;
  }
  // Decoding has no failure result. What went wrong is read later from stream_length, complete and
  // planes_done.
  const kit::DecodedPicture decoded = kit::decode_picture(bytes);
  if (!files::write_png(args.output, kit::image_from_planes(decoded.planes), error)) {
    kit_error("picture decode", error);
    return ExitStatus::data_file;
  }
  // The screen is built from the raw file bytes, while the image above comes from the decoded
  // planes. If this write fails, the first image is removed so that no half result stays.
  if (!args.screen.empty() && !files::write_png(args.screen, host::picture_screen(bytes), error)) {
    kit_error("picture decode", error);
    std::remove(args.output.c_str());
    return ExitStatus::data_file;
  }
  // A damaged file still shows something; say what the player makes of it.
  const size_t read = std::min(bytes.size(), retrace::picture_read_length);
  // The limit is the smaller of the file size and the read length. A 5000-byte file whose stream
  // needs 5200 bytes is said to run past the end of the file; a 12000-byte file whose stream needs
  // 10100 is said to run past the 9999 bytes that are read.
  if (decoded.stream_length > read) {
    kit_warning(
        "picture decode",
        args.input + ": the stream runs past " +
            (bytes.size() > retrace::picture_read_length
                 ? "the " + std::to_string(retrace::picture_read_length) + " bytes that are read"
                 : "the end of the file (" + std::to_string(bytes.size()) + " bytes)") +
            "; the bytes behind are taken as zero");
  }
  // Planes are numbered from 0, so the count of finished planes is also the number of the
  // unfinished one. With planes_done at 1 of 3 the message names plane 1 and the later planes;
  // with 2 it names plane 2 alone.
  if (!decoded.complete) {
    kit_warning(
        "picture decode",
        args.input + ": the stream never finishes plane " + std::to_string(decoded.planes_done) +
            "; its remaining bytes" +
            (decoded.planes_done + 1 < retrace::picture_plane_count ? " and the later planes"
                                                                    : "") +
            " stay zero");
  }
  kit_wrote("picture decode", args.output,
            std::to_string(kit::picture_width) + "x" + std::to_string(kit::picture_height) +
                " picture from " + std::to_string(decoded.stream_length) + " of " +
                std::to_string(retrace::picture_read_length) + " stream bytes (planes " +
                plane_sizes(decoded.plane_stream_bytes) + ")");
  return ExitStatus::done;
}

}  // namespace

// The callbacks keep a reference to status, so the caller's variable must outlive the parsing of
// the command line.
void add_picture_commands(CLI::App& app, ExitStatus& status) {
  CLI::App* picture = app.add_subcommand(
      "picture", "Make or show bild.pcm, the 640x100 eight-colour picture under the wave text");
  picture->require_subcommand(1);

  // The options are bound to fields of this struct and the callback runs after this function has
  // returned. The callback's copy of the pointer keeps the struct alive until then.
  auto encode_args = std::make_shared<EncodeArguments>();
  CLI::App* encode = picture->add_subcommand(
      "encode",
      "Code a 640x100 PNG image as bild.pcm. Each pixel takes the one of the eight colours "
      "that looks nearest to it (compared as the eye sees colours, so greys stay grey):\n" +
          kit::palette_listing() +
          "\nThe last pixels of row 99 are changed where the format cannot hold them as they are "
          "(the count is reported). The player reads 9999 bytes of the file: a picture whose "
          "nearest colours take more has its colours chosen again, trading detail for longer "
          "runs where the eye misses it least, until it fits (--max-bytes lowers the budget). "
          "The report gives the bytes and the mean colour error. A warning says "
          "when the coding keeps only one or two colours or loses most of the contrast, and "
          "when the picture's rows 0-8 will show again in the strip at the screen's bottom.");
  encode->add_option("IN.png", encode_args->input, "the image to code")
      ->required()
      ->check(file_name());
  encode->add_option("OUT.pcm", encode_args->output, "the picture file to write")
      ->required()
      ->check(file_name());
  encode->add_flag("--dither", encode_args->dither,
                   "mix the eight colours in a 4x4 ordered pattern for shades between them "
                   "(makes the file larger)");
  encode->add_flag("--fit", encode_args->fit,
                   "scale an image of another size to cover 640x100, keeping its aspect, and "
                   "crop the centre");
  encode
      ->add_option("--max-bytes", encode_args->max_bytes,
                   "code the picture in at most N bytes (default and most: 9999)")
      ->transform(whole_number(1, static_cast<int64_t>(retrace::picture_read_length)))
      ->type_name("N");
  encode
      ->add_option("--coded", encode_args->coded,
                   "also write CODED.png, the picture exactly as it was coded and will be shown")
      ->check(file_name())
      ->type_name("CODED.png");
  encode
      ->add_option("--coded-screen", encode_args->coded_screen,
                   "also write SCREEN.png, the whole 640x400 screen with the coded picture in "
                   "place (and the strip at the bottom that repeats its top rows)")
      ->check(file_name())
      ->type_name("SCREEN.png");
  // Runs once the arguments are parsed. The outputs are vetted before the input, and when a check
  // says no, status is left to the helper that received it.
  encode->callback([encode_args, &status] {
    const EncodeArguments& a = *encode_args;
    // The optional images are listed even when their paths are empty. Their third field names the
    // option, so that a message can point to it.
    if (!outputs_ready(
            "picture encode",
            {{a.output, {files::FileKind::picture}},
             {a.coded, {files::FileKind::png}, "--coded " + a.coded},
             {a.coded_screen, {files::FileKind::png}, "--coded-screen " + a.coded_screen}},
            {{{a.input}}}, status))
      return;
    if (input_of_kind("picture encode", encode_args->input, files::InputKind::png_image, status))
      status = run_encode(*encode_args);
  });

  auto decode_args = std::make_shared<DecodeArguments>();
  CLI::App* decode = picture->add_subcommand(
      "decode",
      "Show bild.pcm as the player does: read its first 9999 bytes and write the 640x100 "
      "picture they make as a PNG image. Its colours:\n" +
          kit::palette_listing());
  decode->add_option("IN.pcm", decode_args->input, "the picture file to read")
      ->required()
      ->check(file_name());
  decode->add_option("OUT.png", decode_args->output, "the image to write")
      ->required()
      ->check(file_name());
  decode
      ->add_option("--screen", decode_args->screen,
                   "also write SCREEN.png, the whole 640x400 screen with the picture in place "
                   "as the player shows it once revealed (the wave text and letters aside)")
      ->check(file_name())
      ->type_name("SCREEN.png");
  // The same gate as for encode, with the kinds swapped: the outputs are PNG images and the input
  // must be a picture file.
  decode->callback([decode_args, &status] {
    const DecodeArguments& a = *decode_args;
    if (!outputs_ready("picture decode",
                       {{a.output, {files::FileKind::png}},
                        {a.screen, {files::FileKind::png}, "--screen " + a.screen}},
                       {{{a.input}}}, status))
      return;
    if (input_of_kind("picture decode", decode_args->input, files::InputKind::picture, status))
      status = run_decode(*decode_args);
  });
}

}  // namespace retrace::app
