#pragma once
// The stored form of the two show texts, text1.cod (the scroll text) and text2.cod (the wave
// text), and the layout rules the player depends on.
//
// Scroll text: file byte n holds code n. Bytes 0..69 are an opening shown once; a code 0 sends the
// scroller back to byte 70, so the text must end with a 0 above 70 (a 0 at 70 would restart
// forever) and below 5356, the bytes the player reads.
//
// Wave text: the player puts 20h in place of file byte 0 before decoding, so the text proper
// starts at offset 1, and its end code must stand at offset 3249 or before so that the decoded
// text (two bytes per character) leaves a zero in the player's 6500-byte buffer.
//
// Both functions here take and give the codes of the text proper, as the markup writes them: for
// a wave text that leaves out the leading blank the file's byte 0 becomes.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "check/text_markup.h"
#include "program/formats.h"

namespace retrace::kit {

inline constexpr size_t scroll_text_opening_length = 70;
inline constexpr size_t wave_text_last_end_offset = 3249;
// What the player puts in place of the wave text's file byte 0.
inline constexpr uint8_t wave_text_first_byte = 0x20;
// Control codes among the wave text's first characters (its leading blank included) start in
// view and never reach the line's last cell, where control codes act.
inline constexpr size_t wave_text_characters_in_view = 20;

struct TextFinding {
  enum class Severity { warning, refusal };
  Severity severity;
  std::optional<size_t> character;  // index in the codes the finding is about, if any
  std::string message;              // what is wrong and how to fix it
};

bool any_refusal(std::span<const TextFinding> findings);

// Checks `codes` (ending with the end code 0) against the layout rules of `kind`.
std::vector<TextFinding> check_text_layout(TextKind kind, std::span<const uint8_t> codes);

struct BuiltTextFile {
  std::vector<uint8_t> bytes;  // empty when a finding refused the text
  std::vector<TextFinding> findings;
};

// The stored bytes for `codes`; an end code 0 is appended unless the codes end with one. Nothing
// is built if the layout check refuses the text.
BuiltTextFile build_text_file(TextKind kind, std::span<const uint8_t> codes);

struct DecodedTextFile {
  std::vector<uint8_t> codes;  // up to and including the end code; empty if no end was found
  std::vector<TextFinding> findings;
};

// Decodes a file as the player reads it: only its first scroll_text_size or
// wave_text_raw_size bytes, zeros in place of the bytes a shorter file lacks, up to the first
// code 0. A file with no end within that is refused.
DecodedTextFile decode_text_file(TextKind kind, std::span<const uint8_t> file);

// A warning when no {reveal} in the decoded wave text `codes` ever acts: the picture and the big
// scroller then never show.
std::optional<TextFinding> missing_reveal_finding(std::span<const uint8_t> codes);

// Reads the start of a stored text file, as much as the player reads of it: a longer file is no
// fault, since the rest never counts.
bool read_stored_text(const std::string& path, TextKind kind, std::vector<uint8_t>& bytes,
                      std::string& error);

// The file offset at which code `character` of the text proper is stored.
size_t text_file_offset(TextKind kind, size_t character);

}  // namespace retrace::kit
