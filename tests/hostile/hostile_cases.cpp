#include "hostile/hostile_cases.h"

#include <algorithm>

#include "effects/big_scroller.h"
#include "effects/wave_line.h"

namespace retrace::test_support {
namespace {

constexpr size_t picture_read_length = 9999;
constexpr size_t sample_read_capacity = 155964;  // what the three reads take in
constexpr size_t oversized_length = size_t{1} << 20;

// A megabyte that is neither all one value nor any file's format.
Bytes pattern(size_t length) {
  Bytes bytes(length);
  for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<uint8_t>(i * 151 + (i >> 8) * 7);
  return bytes;
}

Bytes first_half(const Bytes& bytes) {
  return Bytes(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(bytes.size() / 2));
}

// What every kind gets: nothing, one byte, the good file cut in half, the whole read of 00h or of
// FFh, and far more than is read.
std::vector<HostileFile> common_cases(const std::string& file, size_t full_length) {
  const Bytes good = FixtureShow().files().at(file);
  return {{"Empty", file, {}},
          {"OneByte", file, {0xA5}},
          {"Truncated", file, first_half(good)},
          {"AllZero", file, Bytes(full_length, 0x00)},
          {"AllFF", file, Bytes(full_length, 0xFF)},
          {"Oversized", file, pattern(oversized_length)}};
}

// A wave text file: the program puts its own byte at offset 0, the codes follow.
Bytes wave_file(const std::vector<uint8_t>& codes) {
  std::vector<uint8_t> all(codes.size() + 1, 0x20);
  std::copy(codes.begin(), codes.end(), all.begin() + 1);
  return encode_text(all);
}

}  // namespace

std::vector<HostileFile> font_cases() {
  return common_cases("font32.fnt", big_font_size);
}

std::vector<HostileFile> scroll_text_cases() {
  std::vector<HostileFile> cases = common_cases("text1.cod", scroll_text_size);
  for (HostileFile& c : cases) c.esc_in_pause.reset();

  // Letters to the end of what is read: the last of them is left in frame 1 + 5 x 5355, and the
  // text must go on from byte 70 rather than read past its buffer.
  cases.push_back({"NoEndCode", "text1.cod", encode_text(letters(scroll_text_size)), 27000});

  // Byte 70 ends the text, so going back to it would go back again for ever without a frame.
  std::vector<uint8_t> byte_70_ends = letters(150);
  byte_70_ends[scroll_text_restart] = scroll_code_restart;
  byte_70_ends.push_back(scroll_code_restart);
  cases.push_back({"Byte70Ends", "text1.cod", encode_text(byte_70_ends)});

  cases.push_back({"EveryByteEnds", "text1.cod",
                   encode_text(std::vector<uint8_t>(scroll_text_size, scroll_code_restart))});

  HostileFile pauses{"EveryBytePauses", "text1.cod",
                     encode_text(std::vector<uint8_t>(scroll_text_size, scroll_code_pause)), 1000};
  pauses.esc_in_pause = true;
  cases.push_back(pauses);
  return cases;
}

std::vector<HostileFile> wave_text_cases() {
  std::vector<HostileFile> cases = common_cases("text2.cod", wave_text_raw_size);

  // Letters to the end of what is read, with no end code: decoding must stop inside the buffers.
  cases.push_back({"NoEndCode", "text2.cod", wave_file(letters(wave_text_raw_size - 1))});

  // An end code further on than 3249 characters, whose decoded text would not fit.
  std::vector<uint8_t> long_text = letters(4000);
  long_text.push_back(wave_code_end);
  cases.push_back({"LongerThan3249Characters", "text2.cod", wave_file(long_text)});

  // Holds and reveals one after another, with no end.
  std::vector<uint8_t> codes(wave_text_raw_size - 1);
  for (size_t i = 0; i < codes.size(); ++i) codes[i] = i % 2 ? wave_code_reveal : wave_code_hold;
  cases.push_back({"OnlyHoldAndRevealCodes", "text2.cod", wave_file(codes)});

  cases.push_back({"EndsAtOffset1", "text2.cod", wave_file({wave_code_end})});
  return cases;
}

std::vector<HostileFile> picture_cases() {
  // An empty file and one of FFh are run through the player with the picture's own tests.
  std::vector<HostileFile> cases;
  for (HostileFile& c : common_cases("bild.pcm", picture_read_length)) {
    if (c.name != "Empty" && c.name != "AllFF") cases.push_back(std::move(c));
  }
  // Runs of length 0 only: no plane ever ends, and the decoder must stop at the buffer's end.
  Bytes never_ends;
  while (never_ends.size() < picture_read_length) never_ends.insert(never_ends.end(), {7, 7, 0});
  cases.push_back({"NeverEndsAPlane", "bild.pcm", never_ends});
  return cases;
}

std::vector<HostileFile> sample_cases() {
  std::vector<HostileFile> cases = common_cases("sp.smp", sample_read_capacity);
  cases.push_back({"OneByteMoreThanItsReads", "sp.smp", pattern(sample_read_capacity + 1)});
  for (HostileFile& c : cases) c.both_adapters = true;
  return cases;
}

void PrintTo(const HostileRun& run, std::ostream* os) {
  *os << run.hostile.file << " " << run_name(run);
}

std::string run_name(const HostileRun& run) {
  return run.hostile.name + (run.sound ? "_SoundOn_" : "_SoundOff_") +
         (run.adapter == platform::AdapterKind::vga ? "Vga" : "Ega");
}

namespace {

std::vector<HostileRun> expand(const std::vector<HostileFile>& cases,
                               const std::vector<bool>& sounds) {
  std::vector<HostileRun> runs;
  for (const HostileFile& c : cases) {
    std::vector<platform::AdapterKind> adapters = {platform::AdapterKind::vga};
    if (c.both_adapters) adapters.push_back(platform::AdapterKind::ega);
    for (bool sound : sounds)
      for (platform::AdapterKind adapter : adapters) runs.push_back({c, sound, adapter});
  }
  return runs;
}

}  // namespace

std::vector<HostileRun> runs_with_and_without_sound(const std::vector<HostileFile>& cases) {
  return expand(cases, {true, false});
}

std::vector<HostileRun> runs_with_sound(const std::vector<HostileFile>& cases) {
  return expand(cases, {true});
}

std::map<std::string, Bytes> show_files(const HostileFile& hostile) {
  std::map<std::string, Bytes> files = FixtureShow().files();
  files[hostile.file] = hostile.content;
  return files;
}

}  // namespace retrace::test_support
