#pragma once
// The five data files as the program reads them: how many bytes of each it takes, into which
// buffer, and the control codes its texts carry. The kit builds its files against the same names.
#include <array>
#include <cstddef>
#include <cstdint>

namespace retrace {

// The five data files, in the order the kit lists them.
enum class ShowFileId { font, scroll_text, wave_text, picture, sample };
inline constexpr size_t show_file_count = 5;
// Their names as the program opens them, in the order of ShowFileId.
inline constexpr std::array<const char*, show_file_count> show_file_names = {
    "font32.fnt", "text1.cod", "text2.cod", "bild.pcm", "sp.smp"};
inline constexpr std::array<ShowFileId, show_file_count> show_file_ids = {
    ShowFileId::font, ShowFileId::scroll_text, ShowFileId::wave_text, ShowFileId::picture,
    ShowFileId::sample};

constexpr size_t show_file_index(ShowFileId id) {
  return static_cast<size_t>(id);
}
constexpr const char* show_file_name(ShowFileId id) {
  return show_file_names[show_file_index(id)];
}

// font32.fnt: three banks (one per bit plane) of 60 glyphs, 32 rows of 4 bytes each.
inline constexpr size_t big_glyph_bytes = 128;
inline constexpr size_t big_font_bank_size = 60 * big_glyph_bytes;  // 7680
inline constexpr size_t big_font_size = 3 * big_font_bank_size;     // 23040

// text1.cod: the scroll text, one code a byte. The first 70 are an opening shown once.
inline constexpr size_t scroll_text_size = 5356;
inline constexpr uint16_t scroll_text_restart = 70;
inline constexpr uint8_t scroll_code_restart = 0;
inline constexpr uint8_t scroll_code_pause = 1;
inline constexpr uint8_t scroll_code_blank = 0x20;

// text2.cod: the wave text, read raw, then decoded to two bytes a character.
inline constexpr size_t wave_text_raw_size = 6314;
inline constexpr size_t wave_text_size = 6500;
// Every decoded character takes two bytes of wave_text (itself and a blank), so decoding stops
// here to leave at least one zero byte behind the text.
inline constexpr size_t wave_text_max_characters = 3249;
inline constexpr uint8_t wave_code_end = 0;
inline constexpr uint8_t wave_code_hold = 1;
inline constexpr uint8_t wave_code_reveal = 2;

// bild.pcm: three run-length coded planes of 8000 bytes, rows 160 bytes apart in video memory;
// at most 9999 bytes are read, into a buffer that stays zero behind them.
inline constexpr int picture_plane_count = 3;
inline constexpr size_t picture_plane_size = 8000;
inline constexpr size_t picture_read_length = 9999;
inline constexpr size_t picture_row_pitch = 160;
inline constexpr size_t picture_buffer_size = 15000;

// sp.smp: one unsigned byte a timer tick. The player's timer rate is channel 0's divisor:
// 1193182 / 72 ticks a second.
inline constexpr uint16_t tick_divisor = 72;
inline constexpr size_t sample_buffer_size = 196576;

}  // namespace retrace
