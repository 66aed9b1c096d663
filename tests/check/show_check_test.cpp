// The show check: the built-in show passes, and each kind of fault in each file is found.
#include "check/show_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "app/common/builtin_show.h"
#include "check/big_font.h"
#include "kit/picture_codec.h"
#include "program/text_encoding.h"
#include "support/fixture_show.h"
#include "support/temp_folder.h"

namespace {

using namespace retrace;
using kit::ShowFiles;
using kit::ShowFinding;
using Severity = ShowFinding::Severity;
using Bytes = std::vector<uint8_t>;

// Each file goes into the slot at its name's position in show_file_names, and the tests index
// those slots by ShowFileId, so the name table and the enum must keep the same order. A show file
// that is not built in leaves its slot without bytes, which the clean-show test reports by name.
ShowFiles builtin_files() {
  ShowFiles files;
  for (const BuiltinFile& file : builtin_show_files()) {
    const auto* at = std::find_if(show_file_names.begin(), show_file_names.end(),
                                  [&](const char* name) { return file.name == name; });
    // The built-in list may hold names that are not among the checked show files. Without this
    // skip the index below would be one past the last slot.
    if (at == show_file_names.end()) continue;
    files[static_cast<size_t>(at - show_file_names.begin())] =
        kit::show_file_from_bytes(file.bytes);
  }
  return files;
}

// Gives one line per finding. Most tests print it as the failure message, and the damaged-text
// test also searches it, so the line end must stay between findings.
std::string listing(const std::vector<ShowFinding>& findings) {
  std::string text;
  for (const ShowFinding& finding : findings) text += kit::describe_show_finding(finding) + "\n";
  return text;
}

// Stored text bytes for `codes` at file offsets from `first_offset` on, with no layout check.
Bytes stored_text(const std::string& codes, size_t first_offset = 0) {
  return test_support::encode_text(Bytes(codes.begin(), codes.end()), first_offset);
}

// A scroll text: a 70-character opening, then `rest`, which should end with a 0.
Bytes scroll_text(const std::string& rest) {
  // The opening fills offsets 0 to 69, so `rest` starts at offset 70. The offsets expected in the
  // tests below count on that.
  return stored_text(std::string(70, 'O') + rest);
}

// A wave text file: the byte the player replaces, then `text`.
Bytes wave_text(const std::string& text) {
  Bytes bytes = {0x20};
  // The encoding takes the file offset into account, so the text must be encoded as starting at 1,
  // behind the byte already placed at 0. The character numbers in the wave findings follow from
  // this: in "w" + reveal, the reveal is character 2.
  const Bytes rest = stored_text(text, 1);
  bytes.insert(bytes.end(), rest.begin(), rest.end());
  return bytes;
}

// Built from a count and a character, because a string made from the literal "\0" would stop at
// the zero and be empty.
const std::string zero(1, '\0');
const std::string reveal(1, '\2');
const std::string good_wave = std::string(30, 'w') + reveal + "after" + zero;

// A picture stream whose last token is a literal pair that starts at `last_offset`, the file's
// last byte: its second byte is the zero behind the file. Plane 0 spends bytes on runs of one
// to put the last token where it is wanted.
Bytes stream_needing_one_more_byte(size_t last_offset) {
  // Two equal bytes followed by a count form a run, so these three bytes stand for 255 bytes of a
  // plane.
  const auto plane_of_long_runs = [](Bytes& stream, size_t runs, uint8_t value) {
    for (size_t i = 0; i < runs; ++i) stream.insert(stream.end(), {value, value, 255});
  };
  // Plane 1: 32 long runs (96 bytes); plane 2: 31 long runs, 46 pairs (185 bytes, 7997 made).
  constexpr size_t planes_1_2 = 96 + 185;
  // The rest of the stream has a fixed length of 281 bytes, so plane 0 must take up exactly what
  // is left. It consists of three-byte tokens and needs at least 32 of them, so `last_offset` must
  // be at least 377 and leave 2 when divided by 3, as 401 and 9998 do.
  const size_t plane_0 = last_offset - planes_1_2;
  // Each short run makes one plane byte, and long runs make up the rest to 7998, rounded up. The
  // loop adds short runs until the size fits. For 9998, plane 0 needs 9717 bytes, or 3239 tokens:
  // 3220 short runs leave 4778 bytes, which take 19 long runs. For 401 it needs 40 tokens: 8 short
  // and 32 long.
  size_t short_runs = 0;
  while (3 * short_runs + 3 * ((7998 - short_runs + 254) / 255) < plane_0) ++short_runs;
  // Catches a `last_offset` that no mix of runs can meet. It is an EXPECT because ASSERT macros
  // cannot be used in a function that returns a value.
  EXPECT_EQ(3 * short_runs + 3 * ((7998 - short_runs + 254) / 255), plane_0);
  Bytes stream;
  for (size_t i = 0; i < short_runs; ++i) stream.insert(stream.end(), {7, 7, 1});
  plane_of_long_runs(stream, (7998 - short_runs + 254) / 255, 7);
  // 31 runs would make only 7905 bytes, short of 7998, so the 32nd is needed to finish the plane.
  // Its overshoot does not carry into plane 2.
  plane_of_long_runs(stream, 32, 3);
  plane_of_long_runs(stream, 31, 5);
  // The two bytes differ, so each pair is taken literally and not as the start of a run. 7905 + 92
  // = 7997 leaves the plane one byte short, which forces the decoder to read one more token.
  for (int i = 0; i < 46; ++i) stream.insert(stream.end(), {1, 2});
  // The first half of that last token. Its partner would lie at `last_offset` + 1, which is offset
  // 9999 in the long case, just past the bytes the player reads.
  stream.push_back(9);
  EXPECT_EQ(stream.size(), last_offset + 1);
  return stream;
}

// The start of a file of another kind, padded to `size` bytes.
Bytes foreign(std::string start, size_t size = 600) {
  Bytes bytes(start.begin(), start.end());
  // Only ever pads and never cuts, so a size of 0 keeps a plain text exactly as written, with no
  // zeros behind it.
  bytes.resize(std::max(size, bytes.size()), 0);
  return bytes;
}

const std::string png_start = "\x89PNG\r\n\x1a\n\0\0\0\rIHDR";
// The length is passed because the data starts with a zero byte, where a plain string literal
// would end. It must be kept in step with the bytes if they change.
const std::string ttf_start = std::string("\0\1\0\0\0\x10\0\x80\0\4\0\0", 12) + "GDEF";
const std::string wav_start = std::string("RIFF\x24\x10\0\0WAVEfmt ", 16);
const std::string plain_text =
    "THE SCROLL TEXT OF MY SHOW, WRITTEN IN A PLAIN EDITOR AND COPIED IN AS IT IS.\n";

// A picture with something in its top row, which the screen's bottom strip repeats.
Bytes picture_with_a_lit_top_row() {
  platform::Picture image{640, 100, std::vector<uint32_t>(64000, 0)};
  // With no row term in the index, these are pixels 100 to 199 of row 0. All other rows stay
  // black.
  for (int x = 100; x < 200; ++x) image.pixels[x] = 0xAAAAAA;
  kit::EncodedPicture encoded;
  std::string error;
  EXPECT_TRUE(kit::encode_picture(image, {}, encoded, error)) << error;
  return encoded.stream;
}

// One way to damage the built-in show and the finding it must give. The severity has a second use:
// it decides whether the whole show must count as wrong.
struct Fault {
  const char* name;
  ShowFileId file;
  std::function<void(kit::ShowFile&)> damage;
  Severity severity;
  // Matched as a substring, so only the telling words and numbers need to be given here.
  const char* message;  // a part of the finding's message
};

void replace(kit::ShowFile& file, Bytes bytes) {
  file = kit::show_file_from_bytes(std::move(bytes));
}

// The numbers in the messages follow from the damage. A scroll text of 70 + 5300 = 5370 characters
// has no end code within 5356 bytes. In the late-ending wave text the reveal is at offset 1 and
// the 3298 letters at 2 to 3299, so the end code is at 3300. A full sample of 155964 bytes lasts
// 9.41 s, so 16572 bytes last 1.00 s.
const Fault faults[] = {
    {"font missing", ShowFileId::font, [](kit::ShowFile& f) { f = {}; }, Severity::error,
     "missing: the player ends at once"},
    {"font short", ShowFileId::font, [](kit::ShowFile& f) { replace(f, Bytes(23039, 0xff)); },
     Severity::error, "is 23039 bytes, short of 23040"},
    {"font long", ShowFileId::font,
     [](kit::ShowFile& f) {
       // The held bytes and the file's length are separate fields, so both must change together.
       // 23050 - 23040 gives the 10 unused bytes.
       f.bytes->resize(23050);
       f.size = 23050;
     },
     Severity::warning, "the last 10 bytes are never used"},
    {"font lacks a letter the text uses", ShowFileId::font,
     [](kit::ShowFile& f) {
       // Clears all 32 by 32 pixels of one glyph, whose index is the character code less the
       // font's first code. The warning appears only because the built-in scroll text uses an E,
       // so another letter would have to occur there too.
       kit::BigFont font = kit::big_font_from_bytes(*f.bytes);
       for (int row = 0; row < kit::big_glyph_size; ++row) {
         for (int column = 0; column < kit::big_glyph_size; ++column)
           kit::set_glyph_pixel(font, 'E' - kit::big_font_first_code, row, column, 0);
       }
       replace(f, kit::big_font_to_bytes(font));
     },
     Severity::warning, "whose glyph is blank (69 'E')"},

    {"scroll text missing", ShowFileId::scroll_text, [](kit::ShowFile& f) { f = {}; },
     Severity::error, "missing"},
    {"scroll text ends in its opening", ShowFileId::scroll_text,
     [](kit::ShowFile& f) { replace(f, stored_text("SHORT" + zero)); }, Severity::error,
     "the opening has only 5 characters"},
    {"scroll text ends at byte 70", ShowFileId::scroll_text,
     [](kit::ShowFile& f) { replace(f, scroll_text(zero)); }, Severity::error,
     "ends right after its 70-character opening"},
    {"scroll text without an end", ShowFileId::scroll_text,
     [](kit::ShowFile& f) { replace(f, scroll_text(std::string(5300, 'A'))); }, Severity::error,
     "no byte decodes to the end code 0 within the 5356 bytes"},
    {"scroll text cut short", ShowFileId::scroll_text,
     [](kit::ShowFile& f) { replace(f, scroll_text("MORE")); }, Severity::error,
     "holds no end code"},
    {"scroll text in lower case", ShowFileId::scroll_text,
     [](kit::ShowFile& f) { replace(f, scroll_text("Lower" + zero)); }, Severity::warning,
     "'o' is lower case"},

    {"wave text missing", ShowFileId::wave_text, [](kit::ShowFile& f) { f = {}; }, Severity::error,
     "missing"},
    {"wave text ends past 3249", ShowFileId::wave_text,
     [](kit::ShowFile& f) { replace(f, wave_text(reveal + std::string(3298, 'w') + zero)); },
     Severity::error, "wave text ends at offset 3300, past 3249"},
    {"wave text without an end", ShowFileId::wave_text,
     [](kit::ShowFile& f) { replace(f, wave_text(std::string(6313, 'w'))); }, Severity::error,
     "no byte decodes to the end code 0"},
    {"wave text never reveals", ShowFileId::wave_text,
     [](kit::ShowFile& f) { replace(f, wave_text(std::string(40, 'w') + zero)); },
     Severity::warning, "no {reveal} from character 20 on"},
    {"wave text reveals in view", ShowFileId::wave_text,
     [](kit::ShowFile& f) { replace(f, wave_text("w" + reveal + std::string(40, 'w') + zero)); },
     Severity::warning, "{reveal} at character 2 never takes effect"},
    {"wave text with a character past 127", ShowFileId::wave_text,
     [](kit::ShowFile& f) { replace(f, wave_text(std::string(30, 'w') + reveal + "\xe9" + zero)); },
     Severity::warning, "glyphs only for codes up to 127"},

    {"picture missing", ShowFileId::picture, [](kit::ShowFile& f) { f = {}; }, Severity::error,
     "missing"},
    {"picture empty", ShowFileId::picture, [](kit::ShowFile& f) { replace(f, {}); },
     Severity::error, "finishes only 0 of its 3 planes"},
    {"picture stream past 9999 bytes", ShowFileId::picture,
     [](kit::ShowFile& f) { replace(f, stream_needing_one_more_byte(9998)); }, Severity::error,
     "runs 1 byte past the 9999 bytes the player reads"},
    {"picture cut short", ShowFileId::picture,
     [](kit::ShowFile& f) { replace(f, stream_needing_one_more_byte(401)); }, Severity::error,
     "runs 1 byte past the end of the file"},
    {"picture with bytes behind its stream", ShowFileId::picture,
     [](kit::ShowFile& f) {
       f.bytes->insert(f.bytes->end(), 20, 0x55);
       // Must come after the insert to count the added bytes. The message can say exactly 20
       // because the built-in picture has nothing behind its stream.
       f.size = f.bytes->size();
     },
     Severity::warning, "20 bytes after the coded stream are never used"},

    {"picture row 0 in the bottom strip", ShowFileId::picture,
     [](kit::ShowFile& f) { replace(f, picture_with_a_lit_top_row()); }, Severity::warning,
     "picture row 0 shows again in a strip at the bottom of the screen"},

    // Files of another kind copied in under a show name, each with the command that converts it.
    {"font is a TrueType font", ShowFileId::font,
     [](kit::ShowFile& f) { replace(f, foreign(ttf_start, 30000)); }, Severity::error,
     "is a TrueType/OpenType font, not a big font file; to make one from it: retrace-kit font "
     "build "
     "FONT.ttf font32.fnt"},
    {"font is a PNG sheet", ShowFileId::font,
     [](kit::ShowFile& f) { replace(f, foreign(png_start, 30000)); }, Severity::error,
     "is a PNG image, not a big font file; to make one from it: retrace-kit font from-sheet "
     "SHEET.png font32.fnt"},
    {"scroll text is plain text", ShowFileId::scroll_text,
     [](kit::ShowFile& f) { replace(f, foreign(plain_text, 0)); }, Severity::error,
     "is plain text, not a scroll text; to make one from it: retrace-kit text encode "
     "TEXT.txt text1.cod --scroll"},
    {"wave text is plain text", ShowFileId::wave_text,
     [](kit::ShowFile& f) { replace(f, foreign("Hello from the wave line, {reveal} here.\n", 0)); },
     Severity::error, "retrace-kit text encode TEXT.txt text2.cod --wave"},
    {"picture is a PNG image", ShowFileId::picture,
     [](kit::ShowFile& f) { replace(f, foreign(png_start)); }, Severity::error,
     "is a PNG image, not a picture file; to make one from it: retrace-kit picture encode "
     "IMAGE.png bild.pcm"},
    {"sample is a WAV sound", ShowFileId::sample,
     [](kit::ShowFile& f) { replace(f, foreign(wav_start, 155964)); }, Severity::error,
     "is a WAV sound, not a sample file; to make one from it: retrace-kit sample encode "
     "SOUND.wav sp.smp"},
    {"sample is an Ogg sound", ShowFileId::sample,
     [](kit::ShowFile& f) { replace(f, foreign("OggS\0\2", 155964)); }, Severity::error,
     "is an Ogg sound"},
    {"sample is a FLAC sound", ShowFileId::sample,
     [](kit::ShowFile& f) { replace(f, foreign("fLaC\0\0\0\x22", 155964)); }, Severity::error,
     "is a FLAC sound"},

    {"sample missing", ShowFileId::sample, [](kit::ShowFile& f) { f = {}; }, Severity::warning,
     "missing: the show plays in silence"},
    {"sample empty", ShowFileId::sample, [](kit::ShowFile& f) { replace(f, {}); },
     Severity::warning, "empty"},
    {"sample too long", ShowFileId::sample, [](kit::ShowFile& f) { f.size = 155964 + 1000; },
     Severity::warning, "the last 1000 bytes are dropped"},
    {"sample short", ShowFileId::sample, [](kit::ShowFile& f) { replace(f, Bytes(16572, 128)); },
     Severity::warning, "each 9.41 s pass of the player falls silent after 1.00 s"},
};

// The baseline for the tests below: they put one damaged file into this show and blame every
// finding on it, so a finding here would upset them as well.
TEST(ShowCheck, TheBuiltInShowIsClean) {
  const ShowFiles files = builtin_files();
  for (size_t i = 0; i < show_file_count; ++i) {
    EXPECT_TRUE(files[i].bytes) << show_file_names[i] << " is not built in";
  }
  const std::vector<ShowFinding> findings = kit::check_show(files);
  EXPECT_TRUE(findings.empty()) << listing(findings);
}

TEST(ShowCheck, FindsEachKindOfFault) {
  for (const Fault& fault : faults) {
    SCOPED_TRACE(fault.name);
    // Loaded anew for each row, because some damage edits the bytes in place and must not reach
    // the next row.
    ShowFiles files = builtin_files();
    fault.damage(files[static_cast<size_t>(fault.file)]);
    const std::vector<ShowFinding> findings = kit::check_show(files);
    // One match is enough, since a single damage can give several findings for the same file.
    const bool found = std::any_of(findings.begin(), findings.end(), [&](const ShowFinding& f) {
      return f.file == fault.file && f.severity == fault.severity &&
             f.message.find(fault.message) != std::string::npos;
    });
    EXPECT_TRUE(found) << listing(findings);
    // A warning alone never makes the show wrong, and other files are not blamed.
    EXPECT_EQ(kit::any_show_error(findings), fault.severity == Severity::error)
        << listing(findings);
    for (const ShowFinding& finding : findings) {
      // A scroll text change may leave font glyph findings; nothing else moves.
      if (fault.file == ShowFileId::scroll_text && finding.file == ShowFileId::font) continue;
      EXPECT_EQ(finding.file, fault.file) << listing(findings);
    }
  }
}

TEST(ShowCheck, FindingsNameTheirOffset) {
  ShowFiles files = builtin_files();
  // The opening ends at offset 69, so A, B and C are at 70 to 72 and the lower-case letter is at
  // 73.
  files[static_cast<size_t>(ShowFileId::scroll_text)] =
      kit::show_file_from_bytes(scroll_text("ABCa" + zero));
  const std::vector<ShowFinding> findings = kit::check_show(files);
  // Must stop the test on failure, as the next line reads the first finding.
  ASSERT_EQ(findings.size(), 1u) << listing(findings);
  // The 34 characters end just after the quoted letter, which leaves the rest of the wording free
  // to change.
  EXPECT_EQ(kit::describe_show_finding(findings[0]).substr(0, 34),
            "text1.cod: offset 73: warning: 'a'");
}

TEST(ShowCheck, ADamagedTextGivesAFewLinesNotHundreds) {
  ShowFiles files = builtin_files();
  std::string codes;
  // 128 different codes that the check objects to. None of them is 0, so the text ends only at the
  // zero added behind them.
  for (int code = 128; code < 256; ++code) codes += static_cast<char>(code);
  files[static_cast<size_t>(ShowFileId::scroll_text)] =
      kit::show_file_from_bytes(scroll_text(codes + zero));
  const std::vector<ShowFinding> findings = kit::check_show(files);
  EXPECT_LE(findings.size(), 10u) << listing(findings);
  // With 128 bad codes, 120 summed up in one line means that 8 were listed one by one.
  EXPECT_NE(listing(findings).find("120 more warnings like these"), std::string::npos)
      << listing(findings);
}

class ShowFolder : public testing::Test {
 protected:
  void write(const std::string& name, const Bytes& bytes) const {
    // The stream is a temporary, so the file is flushed and closed by the end of the statement and
    // can be read at once. Binary mode keeps bytes equal to a line end from being translated.
    // Empty `bytes` still create an empty file.
    std::ofstream(folder_ / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  }
  test_support::TempFolder folder_;
};

TEST_F(ShowFolder, ReadsNamesAsThePlayerMatchesThem) {
  const ShowFiles builtin = builtin_files();
  write("FONT32.FNT", *builtin[0].bytes);
  write("Text2.Cod", *builtin[2].bytes);
  write("sp.smp", Bytes(200000, 128));  // longer than the check ever needs to read
  ShowFiles files;
  std::vector<ShowFinding> findings;
  std::string error;
  ASSERT_TRUE(kit::read_show_folder(folder_.path(), files, findings, error)) << error;
  EXPECT_TRUE(findings.empty()) << listing(findings);
  EXPECT_EQ(*files[0].bytes, *builtin[0].bytes);
  // The scroll text was never written. Reading the folder just leaves its slot without bytes and
  // adds no finding; reporting a missing file is left to check_show.
  EXPECT_FALSE(files[1].bytes);
  EXPECT_EQ(*files[2].bytes, *builtin[2].bytes);
  // The size is the file's full length even though only the first part is held, which lets the
  // check tell how many bytes are too many.
  EXPECT_EQ(files[4].size, 200000u);
  EXPECT_EQ(files[4].bytes->size(), kit::show_file_read_limit(ShowFileId::sample));
}

// Needs a file system that tells upper and lower case apart, so that the two writes make two
// files. The clash is a finding and not a failure, so the read itself still succeeds.
TEST_F(ShowFolder, TwoNamesForOneFileAreReported) {
  write("bild.pcm", {});
  write("BILD.PCM", {});
  ShowFiles files;
  std::vector<ShowFinding> findings;
  std::string error;
  ASSERT_TRUE(kit::read_show_folder(folder_.path(), files, findings, error)) << error;
  ASSERT_EQ(findings.size(), 1u) << listing(findings);
  EXPECT_EQ(findings[0].file, ShowFileId::picture);
  EXPECT_NE(findings[0].message.find("several files answer to this name"), std::string::npos);
}

// Covers both a path that is a file and one that does not exist. These make the call itself fail
// with an error text, unlike a missing show file inside a proper folder.
TEST_F(ShowFolder, ANonFolderIsRefused) {
  write("plain", {1});
  ShowFiles files;
  std::vector<ShowFinding> findings;
  std::string error;
  EXPECT_FALSE(kit::read_show_folder(folder_ / "plain", files, findings, error));
  EXPECT_NE(error.find("is not a folder"), std::string::npos);
  EXPECT_FALSE(kit::read_show_folder(folder_ / "none", files, findings, error));
}

}  // namespace
