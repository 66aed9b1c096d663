#include "effects/scroller_show.h"

#include <algorithm>

#include <cstdio>

#include "app/common/builtin_show.h"
#include "host/headless/headless_host.h"
#include "host/session/typed_keys.h"

namespace retrace::test_support {
namespace {

constexpr size_t font_file_bytes = 23040;
constexpr size_t text_file_bytes = 5356;
constexpr uint32_t restart_offset = 70;
constexpr int pause_frames = 240;
constexpr int blank_glyph = 0;

// The decoding rule, kept apart from the program's: add the key, rotate by three bits (left for
// an odd key, right for an even one).
uint8_t decode_with_key(uint8_t stored, uint8_t key) {
  const unsigned sum = static_cast<uint8_t>(stored + key);
  const unsigned rotated = (key & 1) ? (sum << 3 | sum >> 5) : (sum >> 3 | sum << 5);
  return static_cast<uint8_t>(rotated);
}

uint8_t key_of_offset(uint32_t offset) {
  return static_cast<uint8_t>(text_starting_key + offset);
}

int glyph_of(uint8_t code) {
  return code >= 32 && code <= 91 ? code - 32 : blank_glyph;
}

// The RGB colours of values 0..7 on screen.
constexpr std::array<uint32_t, 8> colour_rgb = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA,
                                                0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA};

class CheckingObserver : public platform::MachineObserver {
 public:
  CheckingObserver(const Program& program, uint32_t esc_frame, const FrameCheck& check,
                   host::TypedKeyFeeder& keys)
      : program_(program), esc_frame_(esc_frame), check_(check), keys_(keys) {}

  void frame_wait_began(platform::Machine& machine, uint32_t frame) override {
    frames = frame;
    if (check_) check_(machine, program_, frame);
    if (frame >= esc_frame_) machine.key_event(platform::scan_code_escape);
  }
  void keystroke_awaited(platform::Machine& machine) override {
    if (!keys_.feed(machine))
      throw platform::MachineStop{ExitStatus::usage, "the show waits for a key"};
  }

  uint32_t frames = 0;

 private:
  const Program& program_;
  uint32_t esc_frame_;
  const FrameCheck& check_;
  host::TypedKeyFeeder& keys_;
};

}  // namespace

uint8_t marked_font_byte(int bank, int glyph, int row, int k) {
  const int code = 32 + glyph;
  switch (k) {
    case 0:
      return static_cast<uint8_t>(code);
    case 1:
      return static_cast<uint8_t>((bank + 1) << 5 | row);
    case 2:
      return static_cast<uint8_t>(0x80 | bank << 5 | row);
    default:
      return static_cast<uint8_t>(~code);
  }
}

std::vector<uint8_t> marked_font() {
  std::vector<uint8_t> font;
  for (int bank = 0; bank < 3; ++bank)
    for (int glyph = 0; glyph < font_glyphs; ++glyph)
      for (int row = 0; row < glyph_rows; ++row)
        for (int k = 0; k < glyph_row_bytes; ++k)
          font.push_back(marked_font_byte(bank, glyph, row, k));
  return font;
}

std::vector<uint8_t> codes_of(const std::string& text) {
  return {text.begin(), text.end()};
}

std::vector<uint8_t> builtin_picture() {
  for (const BuiltinFile& file : builtin_show_files())
    if (file.name == "bild.pcm") return file.bytes;
  return {};
}

std::vector<uint8_t> revealing_wave_codes() {
  // The reveal acts when it reaches the line's last cell, so it stands at character 20.
  std::vector<uint8_t> codes = codes_of("WAVE LINE OF THE TEST");
  codes[20] = 2;
  const std::vector<uint8_t> rest = codes_of(" AND ON IT GOES");
  codes.insert(codes.end(), rest.begin(), rest.end());
  codes.push_back(0);
  return codes;
}

std::vector<uint8_t> revealing_wave_text() {
  return encode_text(revealing_wave_codes());
}

FixtureShow scroller_fixture(const std::vector<uint8_t>& scroll_codes) {
  FixtureShow show;
  show.scroll_codes = scroll_codes;
  // The program blanks the wave text's first byte: the show's own stands there.
  const std::vector<uint8_t> wave = revealing_wave_codes();
  show.wave_codes.assign(wave.begin() + 1, wave.end());
  show.font = marked_font();
  show.picture = builtin_picture();
  return show;
}

RecordingDataSource::RecordingDataSource(const FixtureShow& show,
                                         const std::vector<std::string>& left_out) {
  for (const auto& [name, bytes] : show.files("sp.smp")) {
    if (std::find(left_out.begin(), left_out.end(), name) == left_out.end())
      files_.add(name, bytes);
  }
}

std::unique_ptr<platform::DataFile> RecordingDataSource::open(const std::string& name,
                                                              platform::OpenError& error,
                                                              std::string& reason) {
  opened_.push_back(name);
  return files_.open(name, error, reason);
}

ScrollerRun run_scroller_show(const FixtureShow& show, uint32_t esc_frame, const FrameCheck& check,
                              platform::AdapterKind adapter,
                              const std::vector<std::string>& left_out) {
  auto data = std::make_shared<RecordingDataSource>(show, left_out);
  platform::Machine machine({adapter, data, platform::builtin_rom_font()});
  auto program = std::make_unique<Program>(machine);
  std::string error;
  host::TypedKeyFeeder keys(*host::parse_typed_keys("n", error));
  keys.preload(machine);
  CheckingObserver observer(*program, esc_frame, check, keys);
  machine.set_observer(&observer);
  ScrollerRun run;
  run.result = host::run_program(machine, *program);
  machine.set_observer(nullptr);
  run.frames = observer.frames;
  run.opened = data->opened();
  run.graphics_mode_at_end = machine.video().graphics_mode();
  return run;
}

ScrollerModel::ScrollerModel(std::vector<uint8_t> font_file, std::vector<uint8_t> text_file)
    : font_(std::move(font_file)), text_(std::move(text_file)) {
  // Only the first bytes of each file are read; what a short file lacks stays zero.
  font_.resize(font_file_bytes, 0);
  text_.resize(text_file_bytes, 0);
}

uint8_t ScrollerModel::code_at(uint32_t offset) const {
  return decode_with_key(text_[offset], key_of_offset(offset));
}

uint8_t ScrollerModel::font_byte(int bank, int glyph, int row, int k) const {
  return font_[static_cast<size_t>(
      ((bank * font_glyphs + glyph) * glyph_rows + row) * glyph_row_bytes + k)];
}

// The code of the letter due now. A text that runs to the end of its 5356 bytes goes back to byte
// 70; an end code met at byte 70 just after going back there shows as a blank letter.
uint8_t ScrollerModel::fetch() {
  bool went_back = false;
  for (;;) {
    if (position_ >= text_file_bytes) {
      position_ = restart_offset;
      went_back = true;
    }
    const uint8_t code = code_at(position_);
    if (code != 0) return code;
    if (went_back && position_ == restart_offset) return ' ';
    position_ = restart_offset;
    went_back = true;
  }
}

bool ScrollerModel::run_frame() {
  ++frame_;
  // A refresh shows the start that was held at the previous frame's wait (the mode set's 0 before
  // the first); the wait of this frame finds the start the previous frame's tail wrote.
  shown_start_ = frame_ == 1 ? 0 : held_start_;
  held_start_ = written_start_;
  if (pause_left_ > 0) {
    --pause_left_;
    return false;
  }
  const uint8_t code = fetch();
  if (code == 1) {
    ++position_;
    pause_left_ = pause_frames - 1;  // this frame is the first of the pause
    return false;
  }
  const int glyph = glyph_of(code);
  // The window's right edge: the first byte right of the 80 shown under this frame's start.
  const uint32_t right_of_window = scroll_area_start + scroll_position_ + window_bytes;
  if (draw_phase_ == 0) letter_column_ = right_of_window;
  if (draw_phase_ <= 2) {
    // Plane p is drawn p frames after plane 0, into the same four byte columns, rows 0..31.
    const int plane = draw_phase_;
    for (int row = 0; row < glyph_rows; ++row)
      for (int k = 0; k < glyph_row_bytes; ++k)
        planes_[plane][(letter_column_ + row * scroll_row_bytes + k) & 0xFFFF] =
            font_byte(plane, glyph, row, k);
  } else if (draw_phase_ == 3) {
    // The reflection, three frames after plane 0 and so three bytes behind the window's edge:
    // glyph row 2k of bank 0 on row 51 - k.
    const uint32_t column = right_of_window - 3;
    for (int k2 = 0; k2 < 16; ++k2)
      for (int k = 0; k < glyph_row_bytes; ++k)
        planes_[0][(column + (51 - k2) * scroll_row_bytes + k) & 0xFFFF] =
            font_byte(0, glyph, 2 * k2, k);
    ++position_;
  }
  draw_phase_ = (draw_phase_ + 1) % 5;
  written_start_ = static_cast<uint16_t>(scroll_area_start + scroll_position_);
  scroll_position_ = (scroll_position_ + 1) % 160;
  return true;
}

std::string compare_scroll_area(const platform::Machine& machine, const ScrollerModel& model) {
  const auto& planes = machine.video().memory().planes;
  return compare_scroll_area({planes[0].data(), planes[1].data(), planes[2].data()}, model);
}

std::string compare_scroll_area(const std::array<const uint8_t*, 3>& planes,
                                const ScrollerModel& model) {
  for (int plane = 0; plane < 3; ++plane) {
    for (uint32_t offset = scroll_area_start; offset < scroll_area_shown_end; ++offset) {
      const uint8_t actual = planes[plane][offset];
      const uint8_t expected = model.memory(plane, offset);
      if (actual == expected) continue;
      char text[200];
      std::snprintf(text, sizeof text,
                    "frame %u: plane %d, offset %u (area row %u, byte column %u): %02x, "
                    "expected %02x",
                    model.frame(), plane, offset, (offset - scroll_area_start) / scroll_row_bytes,
                    (offset - scroll_area_start) % scroll_row_bytes, actual, expected);
      return text;
    }
  }
  return "";
}

int colour_value_at(const platform::Picture& picture, int x, int row) {
  const int scan_line = picture.height == 400 ? 2 * row : row;
  if (x < 0 || x >= picture.width || scan_line < 0 || scan_line >= picture.height) return -2;
  const uint32_t rgb = picture.pixels[static_cast<size_t>(scan_line) * picture.width + x];
  for (int value = 0; value < 8; ++value)
    if (colour_rgb[value] == rgb) return value;
  return -1;
}

int model_colour_value_at(const ScrollerModel& model, uint16_t start, int x, int row) {
  const uint32_t offset = (start + row * scroll_row_bytes + x / 8) & 0xFFFF;
  const int bit = 7 - x % 8;
  int value = 0;
  for (int plane = 0; plane < 3; ++plane)
    value |= (model.memory(plane, offset) >> bit & 1) << plane;
  return value;
}

BandImage expected_band(const std::vector<uint8_t>& font_file, const std::vector<uint8_t>& codes,
                        uint32_t frame) {
  std::vector<uint8_t> font = font_file;
  font.resize(font_file_bytes, 0);
  BandImage band{};
  // How far the shown start has moved on, and in which pass of scroll_position's 160 it lies.
  const long shown = frame >= 3 ? frame - 3 : 0;
  const long shown_cycle = shown / 160;
  // Paints one byte of one plane, x_byte bytes right of the shown start on band row `row`.
  auto paint = [&](int plane, long x_byte, int row, uint8_t bits) {
    long rel = x_byte + 160L * row;
    const long screen_row = rel >= 0 ? rel / 160 : -((-rel + 159) / 160);
    const long column = rel - screen_row * 160;
    if (column >= 80 || screen_row < 0 || screen_row >= 95) return;
    for (int bit = 0; bit < 8; ++bit) {
      uint8_t& pixel = band[screen_row][column * 8 + bit];
      const uint8_t mask = static_cast<uint8_t>(1 << plane);
      pixel = static_cast<uint8_t>((bits >> (7 - bit) & 1) ? pixel | mask : pixel & ~mask);
    }
  };
  auto glyph_byte = [&](int bank, int glyph, int row, int k) {
    return font[static_cast<size_t>(
        ((bank * font_glyphs + glyph) * glyph_rows + row) * glyph_row_bytes + k)];
  };
  struct Piece {
    uint32_t drawn;  // frame
    size_t byte;
    int plane;  // 3: the reflection
  };
  std::vector<Piece> pieces;
  for (size_t i = 0; i < codes.size() && 5 * i <= frame + 2; ++i) {
    for (int p = 0; p < 3; ++p)
      if (i >= 1) pieces.push_back({static_cast<uint32_t>(5 * i - 2 + p), i, p});
    pieces.push_back({static_cast<uint32_t>(5 * i + 1), i, 3});
  }
  for (const Piece& piece : pieces) {
    if (piece.drawn > frame) continue;
    const int glyph = glyph_of(codes[piece.byte]);
    const long drawn_cycle = (piece.drawn - 1) / 160;
    const int shift = static_cast<int>(shown_cycle - drawn_cycle);
    const long x_byte = 77 + 5L * static_cast<long>(piece.byte) - shown;
    for (int k = 0; k < glyph_row_bytes; ++k) {
      if (piece.plane < 3) {
        for (int row = 0; row < glyph_rows; ++row)
          paint(piece.plane, x_byte + k, row + shift, glyph_byte(piece.plane, glyph, row, k));
      } else {
        for (int k2 = 0; k2 < 16; ++k2)
          paint(0, x_byte + k, 51 - k2 + shift, glyph_byte(0, glyph, 2 * k2, k));
      }
    }
  }
  return band;
}

}  // namespace retrace::test_support
