// An output's kind from its name, for both programs: the show's names and the extensions alike
// in any case, and which names an output of each kind may carry.
#include "files/output_kind.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace retrace::files {
namespace {

TEST(OutputKind, TheNameSaysTheKindInAnyCase) {
  struct Case {
    const char* path;
    FileKind kind;
  };
  const Case cases[] = {
      {"shot.png", FileKind::png},
      {"shot.PNG", FileKind::png},
      {"out/Shot.Png", FileKind::png},
      {"show.MKV", FileKind::mkv},
      {"show.mp4", FileKind::mp4},
      {"colours.GPL", FileKind::gpl},
      {"page.htm", FileKind::html},
      {"heard.Wav", FileKind::wav},
      {"run.jsonl", FileKind::jsonl},
      {"notes.txt", FileKind::text},
      {"planes.bin", FileKind::raw},
      {"photo.JPEG", FileKind::jpeg},
      {"voice.ogg", FileKind::ogg},
      // The show's names say which of its files; its extensions only the format.
      {"FONT32.FNT", FileKind::font},
      {"show/Text1.cod", FileKind::scroll_text},
      {"TEXT2.COD", FileKind::wave_text},
      {"mine.cod", FileKind::show_text},
      {"bild.pcm", FileKind::picture},
      {"other.PCM", FileKind::picture},
      {"SP.SMP", FileKind::sample},
      // Nothing claimed.
      {"shot", FileKind::unknown},
      {".gpl", FileKind::unknown},
      {"folder.png/shot", FileKind::unknown},
      {"archive.tar.gz", FileKind::unknown},
      {"run.log", FileKind::unknown},
  };
  for (const Case& c : cases) EXPECT_EQ(kind_from_name(c.path), c.kind) << c.path;
}

TEST(OutputKind, AnOutputTakesOnlyANameThatClaimsNoOtherKind) {
  struct Case {
    const char* path;
    std::vector<FileKind> written;
    const char* problem;  // the message after "OUT: "; "" when the name will do
  };
  const Case cases[] = {
      // Formats with an extension of their own must carry it.
      {"shot.PNG", {FileKind::png}, ""},
      {"shot", {FileKind::png}, "this output is a PNG image; the name must end in .png"},
      {"shot.jpg",
       {FileKind::png},
       "this output is a PNG image, not a JPEG image; the name must end in .png"},
      {"show.MKV", {FileKind::mkv, FileKind::mp4}, ""},
      {"show.Mp4", {FileKind::mkv, FileKind::mp4}, ""},
      {"show.avi",
       {FileKind::mkv, FileKind::mp4},
       "this output is a Matroska video or an MP4 video, not an AVI video; the name must end in "
       ".mkv or .mp4"},
      {"colours.GPL", {FileKind::gpl, FileKind::png}, ""},
      {"page", {FileKind::html}, "this output is a web page; the name must end in .html"},
      // The show's files may carry any name of no other kind, but not another show file's.
      {"mytext", {FileKind::scroll_text}, ""},
      {"mine.COD", {FileKind::wave_text}, ""},
      {"show/text1.cod", {FileKind::scroll_text}, ""},
      {"show/TEXT2.COD",
       {FileKind::scroll_text},
       "this output is a scroll text, not a wave text; name it show/text1.cod"},
      {"scroll.txt",
       {FileKind::scroll_text},
       "this output is a scroll text, not plain text; name it scroll.cod"},
      {"sheet.png",
       {FileKind::font},
       "this output is a big font file, not a PNG image; name it sheet.fnt"},
      {"tune.pcm",
       {FileKind::sample},
       "this output is a sample file, not a picture file; name it tune.smp"},
      // Text and raw bytes: likewise, and a trace and a port log are both text.
      {"run", {FileKind::jsonl}, ""},
      {"run.txt", {FileKind::jsonl}, ""},
      {"ports.jsonl", {FileKind::text}, ""},
      {"ports.log", {FileKind::text}, ""},
      {"run.png",
       {FileKind::jsonl},
       "this output is JSON Lines text, not a PNG image; name it "
       "run.jsonl"},
      {"planes", {FileKind::raw}, ""},
      {"show/sp.smp",
       {FileKind::raw},
       "this output is raw bytes, not a sample file; name it show/sp.bin"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const auto problem = output_name_problem("OUT", c.path, c.written);
    if (*c.problem == '\0') {
      EXPECT_FALSE(problem) << *problem;
    } else {
      ASSERT_TRUE(problem);
      EXPECT_EQ(*problem, std::string("OUT: ") + c.problem);
    }
  }
}

}  // namespace
}  // namespace retrace::files
