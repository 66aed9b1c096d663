// The house plan holds: its layers in the tree (and the check that holds them finds a crossing),
// and the libraries each program links.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/program_run.h"
#include "support/temp_folder.h"

namespace retrace {
namespace {

using test_support::run_command;
using test_support::TempFolder;

// Runs the layer rules and the link rules as outside commands and judges them by exit status and
// output. The first two tests hand a source tree to the CMake check: the real tree must pass, and
// made-up trees with one include each show that the check can refuse as well as accept. The last
// two read the built binaries with readelf and nm, so they see what was really linked. There each
// search for something absent is paired with a guard that the listing was produced.
test_support::CommandRun check_layers(const std::string& source_dir, const std::string& folder) {
  // CMake takes -D definitions only before -P, so the order of the two matters. The script comes
  // from the real source folder even when source_dir is a temporary tree.
  return run_command(
      RETRACE_CMAKE_COMMAND,
      "-DSOURCE_DIR=" + source_dir + " -P " RETRACE_SOURCE_DIR "/cmake/check_layers.cmake", folder);
}

TEST(HouseLayers, TheTreeIncludesOnlyDownwards) {
  TempFolder folder;
  const auto run = check_layers(RETRACE_SOURCE_DIR, folder.path());
  EXPECT_EQ(run.status, 0) << run.out << run.err;
}

// Each row builds a tree of one file, so the verdict can only come from that file's include. The
// included header is never created: the check has to judge by the paths alone.
TEST(HouseLayers, EveryForbiddenEdgeIsNamed) {
  struct Crossing {
    const char* file;
    const char* include;
    bool allowed;
  };
  // The allowed rows catch a check that refuses too much. The verdict hangs on both ends:
  // host/show_outputs.h is refused from host/session but allowed from host/headless.
  const Crossing crossings[] = {
      {"platform/video/dac.h", "program/program.h", false},
      {"platform/machine.cpp", "host/run_stats.h", false},
      {"effects/wave_line.cpp", "host/sound/audio_tap.h", false},
      {"sound/sample_player.cpp", "control/start_up.h", false},
      {"program/program.h", "effects/wave_line.h", false},
      {"kit/picture_codec.cpp", "host/record/observation.h", false},
      {"files/png_io.cpp", "kit/picture_codec.h", false},
      {"host/sound/audio_tap.cpp", "host/window/audio_output.h", false},
      {"host/record/recording.cpp", "host/window/window_host.h", false},
      {"host/headless/headless_host.cpp", "app/player/player_data.h", false},
      {"host/session/show_session.cpp", "host/record/recording.h", false},
      {"host/session/show_session.cpp", "files/wav_writer.h", false},
      {"host/session/show_session.cpp", "host/show_outputs.h", false},
      {"host/web/web_player.cpp", "host/show_outputs.h", false},
      {"host/headless/headless_host.cpp", "host/show_outputs.h", true},
      {"host/preview/show_preview.cpp", "host/session/show_session.h", true},
      {"check/show_check.cpp", "kit/sample_file.h", false},
      {"check/text_files.cpp", "host/record/observation.h", false},
      {"files/foreign_file.cpp", "check/show_check.h", false},
      {"app/player/player_run.cpp", "kit/picture_codec.h", false},
      {"app/player/player_run.cpp", "app/kit/kit_commands.h", false},
      {"app/web/web_show_check.cpp", "kit/sample_file.h", false},
      {"app/web/web_show_check.cpp", "host/window/window_host.h", false},
      {"app/kit/kit_show_commands.cpp", "host/window/window_host.h", false},
      {"app/kit/kit_show_commands.cpp", "app/player/player_data.h", false},
      {"app/common/usage_error.cpp", "host/show_outputs.h", false},
      {"app/common/usage_error.cpp", "kit/picture_codec.h", false},
      {"check/text_files.cpp", "program/formats.h", true},
      {"files/output_kind.cpp", "program/formats.h", true},
      {"kit/sample_file.cpp", "check/sample_length.h", true},
      {"host/window/window_host.cpp", "host/record/recording.h", true},
      {"app/player/retrace_main.cpp", "host/window/window_host.h", true},
      {"app/player/player_watch.cpp", "check/show_check.h", true},
      {"app/web/web_show_check.cpp", "check/show_check.h", true},
      {"app/kit/kit_sample_commands.cpp", "kit/sample_file.h", true},
      {"app/kit/kit_command_line.cpp", "app/common/usage_error.h", true},
  };
  for (const Crossing& c : crossings) {
    SCOPED_TRACE(std::string(c.file) + " -> " + c.include);
    // A new tree for each row, since a refused file left over from an earlier row would make a
    // later allowed row fail.
    TempFolder tree;
    const auto path = tree.fs_path() / "src" / c.file;
    std::filesystem::create_directories(path.parent_path());
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // check reads it.
    std::ofstream(path) << "#include <cstdint>\n#include \"" << c.include << "\"\n";
    const auto run = check_layers(tree.path(), tree.path());
    if (c.allowed) {
      EXPECT_EQ(run.status, 0) << run.err;
    } else {
      EXPECT_NE(run.status, 0);
      // A failing status alone could also come from a script that does not run, so the message
      // must name both the file, as in "src/platform/video/dac.h: ", and the include.
      EXPECT_NE(run.err.find(std::string("src/") + c.file + ": "), std::string::npos) << run.err;
      EXPECT_NE(run.err.find(c.include), std::string::npos) << run.err;
    }
  }
}

// The player links what it uses: the kit's font, sound file and resampling libraries are the
// kit's alone.
TEST(HouseLayers, ThePlayerLinksNoneOfTheKitsLibraries) {
  TempFolder folder;
  const auto player = run_command("readelf", "-d " RETRACE_PLAYER_PATH, folder.path());
  const auto kit = run_command("readelf", "-d " RETRACE_KIT_PATH, folder.path());
  // Without output the searches for absent libraries below would pass for nothing, so both
  // commands must succeed first.
  ASSERT_EQ(player.status, 0) << player.err;
  ASSERT_EQ(kit.status, 0) << kit.err;
  for (const char* library : {"libfreetype", "libsndfile", "libsoxr"}) {
    EXPECT_EQ(player.out.find(library), std::string::npos) << library << " in\n" << player.out;
    // Finding the name in the kit proves it is spelled as readelf prints it, which gives its
    // absence from the player meaning.
    EXPECT_NE(kit.out.find(library), std::string::npos) << library << " not in\n" << kit.out;
  }
  for (const char* library : {"libSDL2", "libavcodec"})
    EXPECT_EQ(kit.out.find(library), std::string::npos) << library << " in\n" << kit.out;
}

// The player reads show folders with the check alone: not one of the kit's converters is in it,
// only the check's formats, which the converters build on.
TEST(HouseLayers, ThePlayerHoldsNoneOfTheKitsConverters) {
  TempFolder folder;
  const auto converters =
      run_command("nm", "--defined-only --extern-only -C " RETRACE_KIT_LIBRARY_PATH, folder.path());
  // Without --extern-only here, so that a converter present as a local symbol is found too.
  const auto player = run_command("nm", "--defined-only -C " RETRACE_PLAYER_PATH, folder.path());
  ASSERT_EQ(converters.status, 0) << converters.err;
  ASSERT_EQ(player.status, 0) << player.err;
  // Code the converters' library defines for itself ("T"), by name: "retrace::kit::encode_...".
  std::vector<std::string> names;
  std::istringstream lines(converters.out);
  for (std::string line; std::getline(lines, line);) {
    const size_t kind = line.find(" T retrace::kit::");
    // Skips the three characters " T ", so the name starts at "retrace::kit::" and keeps its
    // parameter list.
    if (kind != std::string::npos) names.push_back(line.substr(kind + 3));
  }
  // An empty list would let the loop below pass without comparing anything.
  ASSERT_FALSE(names.empty()) << converters.out;
  for (const std::string& name : names)
    EXPECT_EQ(player.out.find(" " + name), std::string::npos) << name << " is in the player";
}

}  // namespace
}  // namespace retrace
