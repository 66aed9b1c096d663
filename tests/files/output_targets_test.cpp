// Where an output goes, for the player and the kit alike: what the name points at decides how it
// is written, nothing is ever left half-written or as a temporary, and a target that cannot be
// written is refused before any work, with its real reason.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "files/output_file.h"
#include "files/wav_writer.h"
#include "support/media_probe.h"
#include "support/program_run.h"
#include "support/temp_folder.h"

namespace retrace {
namespace {

namespace fs = std::filesystem;
using test_support::read_text;
using test_support::run_command;
using test_support::TempFolder;

bool is_root() {
  return ::geteuid() == 0;
}

// Names in the folder that a run should never leave: temporaries of an output.
std::vector<std::string> leftovers(const TempFolder& folder) {
  std::vector<std::string> found;
  for (const std::string& name : folder.entries())
    if (name.find(".part") != std::string::npos) found.push_back(name);
  return found;
}

struct Target {
  const char* name;
  // Makes what the output's name points at, in `folder`; returns the name to give, or "" when
  // this machine cannot make it (the case is then skipped).
  std::function<std::string(const TempFolder& folder)> make;
  int player_status;
  int kit_status;
  const char* message;  // a part of the message on standard error; "" for none
  // What is left afterwards, given what the program wrote when it wrote.
  std::function<void(const TempFolder& folder, bool wrote)> check;
};
// The case by its name in the listing of tests.
void PrintTo(const Target& c, std::ostream* os) {
  *os << c.name;
}

void expect_file_holds_output(const fs::path& path, bool wrote) {
  EXPECT_TRUE(fs::is_regular_file(path)) << path;
  if (wrote) {
    EXPECT_GT(fs::file_size(path), 0u) << path;
  }
}

const std::vector<Target>& targets() {
  static const std::vector<Target> list = {
      {"new_name", [](const TempFolder&) { return std::string("out.txt"); }, 0, 0, "",
       [](const TempFolder& f, bool wrote) { expect_file_holds_output(f / "out.txt", wrote); }},
      {"existing_file_replaced_keeping_its_permissions",
       [](const TempFolder& f) {
         std::ofstream(f / "out.txt") << "old";
         fs::permissions(f / "out.txt", fs::perms(0640));
         return std::string("out.txt");
       },
       0, 0, "",
       [](const TempFolder& f, bool wrote) {
         expect_file_holds_output(f / "out.txt", wrote);
         EXPECT_NE(read_text(f / "out.txt"), "old");
         EXPECT_EQ(fs::status(f / "out.txt").permissions() & fs::perms::all, fs::perms(0640));
       }},
      {"symlink_stays_a_link_and_its_target_is_written",
       [](const TempFolder& f) {
         fs::create_directory(f / "real");
         std::ofstream(f / "real/out.txt") << "old";
         fs::create_symlink("real/out.txt", f / "link.txt");
         return std::string("link.txt");
       },
       0, 0, "",
       [](const TempFolder& f, bool wrote) {
         EXPECT_TRUE(fs::is_symlink(f / "link.txt"));
         expect_file_holds_output(f / "real/out.txt", wrote);
         EXPECT_NE(read_text(f / "real/out.txt"), "old");
       }},
      {"dangling_symlink_makes_its_target",
       [](const TempFolder& f) {
         fs::create_symlink("made.txt", f / "link.txt");
         return std::string("link.txt");
       },
       0, 0, "",
       [](const TempFolder& f, bool wrote) {
         EXPECT_TRUE(fs::is_symlink(f / "link.txt"));
         expect_file_holds_output(f / "made.txt", wrote);
       }},
      {"fifo_without_a_reader_is_refused_at_once",
       [](const TempFolder& f) {
         ::mkfifo((f / "pipe").c_str(), 0644);
         return std::string("pipe");
       },
       3, 1, "no program reads",
       [](const TempFolder& f, bool) {
         EXPECT_EQ(fs::status(f / "pipe").type(), fs::file_type::fifo);
       }},
      {"device_node_is_written_as_it_is",
       [](const TempFolder& f) {
         // A null device of the test's own, so nothing of the system's is at stake.
         if (!is_root() || ::mknod((f / "null").c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0)
           return std::string();
         return std::string("null");
       },
       0, 0, "",
       [](const TempFolder& f, bool) {
         EXPECT_EQ(fs::status(f / "null").type(), fs::file_type::character);
       }},
      {"full_device_is_an_error",
       [](const TempFolder&) {
         return fs::exists("/dev/full") ? std::string("/dev/full") : std::string();
       },
       3, 1, "No space left on device", [](const TempFolder&, bool) {}},
      {"folder_is_refused",
       [](const TempFolder& f) {
         fs::create_directory(f / "out.txt");
         return std::string("out.txt");
       },
       3, 1, "it is a folder",
       [](const TempFolder& f, bool) { EXPECT_TRUE(fs::is_empty(f / "out.txt")); }},
      {"missing_folder_is_named", [](const TempFolder&) { return std::string("nowhere/out.txt"); },
       3, 1, "the folder nowhere does not exist", [](const TempFolder&, bool) {}},
      {"unwritable_folder_says_permission_denied",
       [](const TempFolder& f) {
         if (is_root()) return std::string();  // root writes anywhere
         fs::create_directory(f / "locked");
         fs::permissions(f / "locked", fs::perms(0555));
         return std::string("locked/out.txt");
       },
       3, 1, "Permission denied",
       [](const TempFolder& f, bool) {
         EXPECT_TRUE(fs::is_empty(f / "locked"));
         fs::permissions(f / "locked", fs::perms(0755));
       }},
  };
  return list;
}

// A kit command that writes one output: a scroll text decoded to markup.
std::string kit_command(const TempFolder& folder, const std::string& output) {
  std::ofstream(folder / "text1.cod", std::ios::binary) << std::string(100, 'A');
  return "text decode text1.cod --scroll -o " + output;
}

class OutputTargets : public ::testing::TestWithParam<Target> {};

TEST_P(OutputTargets, PlayerTrace) {
  const Target& target = GetParam();
  TempFolder folder;
  const std::string output = target.make(folder);
  if (output.empty()) GTEST_SKIP() << "this machine cannot make that target here";
  const auto run =
      run_command(RETRACE_PLAYER_PATH,
                  "--headless --builtin --type n --esc-after 30 --trace " + output, folder.path());
  EXPECT_EQ(run.status, target.player_status) << run.err;
  if (*target.message) {
    EXPECT_NE(run.err.find(target.message), std::string::npos) << run.err;
  }
  target.check(folder, run.status == 0);
  EXPECT_EQ(leftovers(folder), std::vector<std::string>{});
}

TEST_P(OutputTargets, KitOutput) {
  const Target& target = GetParam();
  TempFolder folder;
  const std::string output = target.make(folder);
  if (output.empty()) GTEST_SKIP() << "this machine cannot make that target here";
  const auto run = run_command(RETRACE_KIT_PATH, kit_command(folder, output), folder.path());
  EXPECT_EQ(run.status, target.kit_status) << run.err;
  if (*target.message) {
    EXPECT_NE(run.err.find(target.message), std::string::npos) << run.err;
  }
  target.check(folder, run.status == 0);
  EXPECT_EQ(leftovers(folder), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Files, OutputTargets, ::testing::ValuesIn(targets()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(OutputTargets, AFifoWithAReaderGetsTheOutput) {
  TempFolder folder;
  ASSERT_EQ(::mkfifo((folder / "pipe").c_str(), 0644), 0);
  std::string read;
  std::thread reader([&] { read = read_text(folder / "pipe"); });
  // The reader opens the FIFO first; the writer then finds it read.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const auto run =
      run_command(RETRACE_PLAYER_PATH, "--headless --builtin --type n --esc-after 30 --trace pipe",
                  folder.path());
  reader.join();
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(read.find("\"frame\": 30"), std::string::npos);
}

// A recording through a FIFO cannot go back to fill its header in: each container still decodes.
TEST(OutputTargets, ARecordingThroughAFifoDecodes) {
  for (const char* name : {"piped.mkv", "piped.mp4"}) {
    SCOPED_TRACE(name);
    TempFolder folder;
    ASSERT_EQ(::mkfifo((folder / name).c_str(), 0644), 0);
    std::string received;
    std::thread reader([&] { received = read_text(folder / name); });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const auto run =
        run_command(RETRACE_PLAYER_PATH,
                    std::string("--headless --builtin --type y --esc-after 200 --record ") + name,
                    folder.path());
    reader.join();
    if (run.status == 3 && std::string(name).ends_with(".mp4")) continue;  // no H.264 here
    EXPECT_EQ(run.status, 0) << run.err;
    fs::remove(folder / name);
    std::ofstream(folder / name, std::ios::binary) << received;
    const test_support::MediaSummary media = test_support::probe_media(folder / name);
    ASSERT_TRUE(media.opened) << media.error;
    EXPECT_GT(media.video_frames, 150);
    EXPECT_GT(media.audio_samples, 0);
  }
}

TEST(OutputTargets, StandardOutputWorksAsATarget) {
  TempFolder folder;
  const auto run =
      run_command(RETRACE_PLAYER_PATH,
                  "--headless --builtin --type n --esc-after 5 --trace /dev/stdout", folder.path());
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("{\"frame\": 5,"), std::string::npos) << run.out;
  EXPECT_EQ(folder.entries(), std::vector<std::string>{});
}

// Two outputs that name one file would overwrite each other: a usage error, before the show.
TEST(OutputTargets, OneFileNamedForTwoOutputsIsAUsageError) {
  struct Case {
    const char* arguments;
  };
  const Case cases[] = {
      {"--trace same.txt --trace-ports same.txt"},  {"--trace same.wav --record-audio same.wav"},
      {"--screenshot 5:x.png --dump-vram 5:x.png"}, {"--trace a.txt --trace-ports ./sub/../a.txt"},
      {"--trace link.txt --trace-ports a.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    TempFolder folder;
    fs::create_directory(folder / "sub");
    fs::create_symlink("a.txt", folder / "link.txt");
    const auto run = run_command(
        RETRACE_PLAYER_PATH,
        std::string("--headless --builtin --type n --esc-after 5 ") + c.arguments, folder.path());
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_NE(run.err.find("for two outputs"), std::string::npos) << run.err;
    EXPECT_EQ(folder.entries(), (std::vector<std::string>{"link.txt", "sub"}));
  }
  TempFolder folder;
  std::ofstream(folder / "in.pcm") << "x";
  const auto kit =
      run_command(RETRACE_KIT_PATH, "picture encode in.png out.pcm --coded out.pcm", folder.path());
  EXPECT_EQ(kit.status, 2) << kit.err;
}

// An output is checked against what the command reads: an input by any name, and every one of the
// five names of the show folder it reads, in any case and whether the file is there yet or not.
// A device claims no kind and is nobody's input.
TEST(OutputTargets, AnOutputNeverTakesTheShowsOrAnInputsPlace) {
  TempFolder folder;
  fs::create_directory(folder / "show");
  fs::create_directory(folder / "other");
  std::ofstream(folder / "show/sp.smp") << "sample";
  const files::CommandInputs inputs{{{folder / "in.pcm"}, {"/dev/null"}}, folder / "show"};
  struct Case {
    std::string output;
    std::vector<files::FileKind> kinds;
    const char* says;  // "" when the output may be written
  };
  const Case cases[] = {
      {folder / "show/SP.SMP", {files::FileKind::sample}, "would be the show's sp.smp in "},
      {folder / "show/bild.pcm", {files::FileKind::picture}, "would be the show's bild.pcm in "},
      {folder / "show/../show/sp.smp", {files::FileKind::sample}, "is the show's file "},
      {folder / "show/mine.pcm", {files::FileKind::picture}, ""},
      {folder / "other/sp.smp", {files::FileKind::sample}, ""},
      {folder / "other/../in.pcm", {files::FileKind::picture}, "is the input "},
      {"/dev/null", {files::FileKind::png}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output);
    std::vector<std::string> errors;
    bool only_mistakes = false;
    const bool ready = files::check_outputs({{c.output, c.kinds}}, inputs, errors, only_mistakes);
    if (*c.says == '\0') {
      EXPECT_TRUE(ready) << (errors.empty() ? "" : errors.front());
      continue;
    }
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find(c.says), std::string::npos) << errors[0];
    EXPECT_TRUE(only_mistakes);
  }
  EXPECT_EQ(folder.entries(), (std::vector<std::string>{"other", "show"}));
}

// Every output that cannot be written is named before the show starts, not only the first, and
// not after the show has run.
TEST(OutputTargets, EveryUnusableOutputIsNamedBeforeTheShow) {
  TempFolder folder;
  fs::create_directory(folder / "taken.mkv");
  fs::create_directory(folder / "taken.wav");
  const auto started = std::chrono::steady_clock::now();
  const auto run = run_command(RETRACE_PLAYER_PATH,
                               "--headless --builtin --type n --esc-after 5000 --record taken.mkv "
                               "--record-audio taken.wav --trace missing/t.txt --trace-ports p.txt",
                               folder.path());
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  EXPECT_EQ(run.status, 3) << run.err;
  for (const char* name : {"taken.mkv", "taken.wav"}) {
    EXPECT_NE(run.err.find(std::string("cannot write ") + name + ": it is a folder"),
              std::string::npos)
        << run.err;
  }
  EXPECT_NE(run.err.find("cannot write missing/t.txt: the folder missing does not exist"),
            std::string::npos)
      << run.err;
  // Refused before a frame ran: the show's 5000 frames would take far longer than this.
  EXPECT_LT(seconds, 30.0);
  EXPECT_EQ(folder.entries(), (std::vector<std::string>{"taken.mkv", "taken.wav"}));
}

// With standard error closed, a file the player opens must not take its place.
TEST(OutputTargets, AClosedStandardErrorTakesNoOutputsPlace) {
  TempFolder folder;
  // No sound file in this show: the player says so on standard error, which is closed.
  fs::create_directory(folder / "show");
  const auto exported = run_command(RETRACE_KIT_PATH, "export-builtin show", folder.path());
  ASSERT_EQ(exported.status, 0) << exported.err;
  fs::remove(folder / "show/sp.smp");
  const auto run = test_support::run_shell(
      RETRACE_PLAYER_PATH " --headless --data show --type y --esc-after 5 --trace t.jsonl 2>&-",
      folder.path());
  ASSERT_EQ(run.status, 0);
  const std::string trace = read_text(folder / "t.jsonl");
  EXPECT_EQ(trace.find("retrace:"), std::string::npos) << trace;
  EXPECT_EQ(trace.rfind("{\"frame\": 1,", 0), 0u) << trace;
}

// A test's folder holding small/, a 64 KB filesystem of its own, where the machine allows it.
class SmallFilesystem : public TempFolder {
 public:
  SmallFilesystem() {
    fs::create_directory(fs_path() / "small");
    mounted_ =
        is_root() && ::mount("tmpfs", (fs_path() / "small").c_str(), "tmpfs", 0, "size=64k") == 0;
  }
  ~SmallFilesystem() {
    if (mounted_) ::umount((fs_path() / "small").c_str());
  }
  bool mounted() const { return mounted_; }

 private:
  bool mounted_ = false;
};

// A small filesystem that fills up: the run stops, names every output that could not be
// written, keeps none of them half-written, and ends as a host fault.
TEST(OutputTargets, AFullDiskStopsTheRunAndNamesEveryOutput) {
  SmallFilesystem folder;
  if (!folder.mounted()) GTEST_SKIP() << "cannot mount a small filesystem here";
  const fs::path small = folder.fs_path() / "small";
  const auto run =
      run_command(RETRACE_PLAYER_PATH,
                  "--headless --builtin --type n --esc-after 3000 --trace small/t.jsonl "
                  "--trace-ports small/p.txt --record-audio small/a.wav",
                  folder.path());
  EXPECT_EQ(run.status, 3) << run.err;
  for (const char* name : {"small/t.jsonl", "small/p.txt", "small/a.wav"}) {
    EXPECT_NE(run.err.find(std::string("cannot write ") + name), std::string::npos) << name << "\n"
                                                                                    << run.err;
  }
  EXPECT_NE(run.err.find("No space left on device"), std::string::npos) << run.err;
  EXPECT_TRUE(fs::is_empty(small));
}

// export-builtin writes all five files or none.
TEST(OutputTargets, ExportToAFullDiskLeavesNoShowBehind) {
  SmallFilesystem folder;
  if (!folder.mounted()) GTEST_SKIP() << "cannot mount a small filesystem here";
  const fs::path small = folder.fs_path() / "small";
  const auto run = run_command(RETRACE_KIT_PATH, "export-builtin small", folder.path());
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_NE(run.err.find("No space left on device"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("nothing was written"), std::string::npos) << run.err;
  EXPECT_TRUE(fs::is_empty(small));
}

// A recording interrupted by any of the signals that end a run is a finished, playable file,
// and the run ends with 128 + the signal.
class InterruptedRecording : public ::testing::TestWithParam<int> {};

TEST_P(InterruptedRecording, LeavesPlayableFiles) {
  const int signal_number = GetParam();
  TempFolder folder;
  const std::string video = folder / "cut.mkv", audio = folder / "cut.wav";
  const pid_t child = test_support::start_player(
      {"--headless", "--builtin", "--type", "y", "--record", video, "--record-audio", audio},
      folder / "err.txt");
  // Wait until the recording has begun (up to 30 s on a busy machine).
  for (int i = 0; i < 1500; ++i) {
    bool started = false;
    for (const auto& entry : fs::directory_iterator(folder.fs_path()))
      started |= entry.path().filename().string().rfind("cut.mkv.part", 0) == 0 &&
                 fs::file_size(entry.path()) > 100000;
    if (started) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ::kill(child, signal_number);
  const auto run = test_support::wait_player(child, folder / "err.txt", 60);
  ASSERT_TRUE(run.has_value());
  EXPECT_EQ(run->status, 128 + signal_number) << run->err;
  const test_support::MediaSummary media = test_support::probe_media(video);
  ASSERT_TRUE(media.opened) << media.error;
  EXPECT_GT(media.video_frames, 0);
  EXPECT_GT(media.audio_samples, 0);
  EXPECT_GT(fs::file_size(audio), 44u);
  EXPECT_EQ(leftovers(folder), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Files, InterruptedRecording,
                         ::testing::Values(SIGINT, SIGTERM, SIGHUP, SIGPIPE),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

// A data file that is not a regular file (a FIFO, a device) is refused as a missing one would
// be, with a message, by the player and the check alike: reading it could block or never end.
TEST(DataFiles, OnlyARegularFileIsADataFile) {
  struct Case {
    const char* name;
    std::function<bool(const fs::path&)> make;  // false when it cannot be made here
  };
  const Case cases[] = {
      {"fifo", [](const fs::path& p) { return ::mkfifo(p.c_str(), 0644) == 0; }},
      {"link_to_dev_zero",
       [](const fs::path& p) {
         std::error_code ec;
         fs::create_symlink("/dev/zero", p, ec);
         return !ec;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    ASSERT_EQ(run_command(RETRACE_KIT_PATH, "export-builtin show", folder.path()).status, 0);
    fs::remove(folder / "show/text1.cod");
    if (!c.make(folder.fs_path() / "show/text1.cod")) continue;
    const auto started = std::chrono::steady_clock::now();
    const auto played = run_command(RETRACE_PLAYER_PATH,
                                    "--headless --data show --type n --esc-after 5", folder.path());
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
    EXPECT_EQ(played.status, 1) << played.err;
    EXPECT_NE(played.err.find("text1.cod"), std::string::npos) << played.err;
    EXPECT_NE(played.err.find("not a regular file"), std::string::npos) << played.err;
    const auto checked = run_command(RETRACE_KIT_PATH, "check show", folder.path());
    EXPECT_NE(checked.status, 0) << checked.out << checked.err;
    const std::string said = checked.out + checked.err;
    EXPECT_NE(said.find("text1.cod"), std::string::npos) << said;
    EXPECT_NE(said.find("not a regular file"), std::string::npos) << said;
  }
}

// A WAV longer than a plain header can count becomes RF64, its sizes in the ds64 chunk.
TEST(WavFile, PastThePlainLimitItBecomesRf64) {
  TempFolder folder;
  const std::vector<int16_t> samples(5000, 1234);
  struct Case {
    uint64_t limit;
    const char* form;
  };
  for (const Case c : {Case{files::WavWriter::plain_size_limit, "RIFF"}, Case{9000, "RF64"}}) {
    SCOPED_TRACE(c.form);
    const std::string path = folder / (std::string(c.form) + ".wav");
    files::WavWriter wav(path, 48000, 16, c.limit);
    std::string error;
    ASSERT_TRUE(wav.open(error)) << error;
    wav.write(samples);
    ASSERT_TRUE(wav.finish(error)) << error;
    const std::string bytes = read_text(path);
    auto u32 = [&](size_t at) {
      return uint32_t(uint8_t(bytes[at])) | uint32_t(uint8_t(bytes[at + 1])) << 8 |
             uint32_t(uint8_t(bytes[at + 2])) << 16 | uint32_t(uint8_t(bytes[at + 3])) << 24;
    };
    EXPECT_EQ(bytes.substr(0, 4), c.form);
    const size_t header = std::string(c.form) == "RF64" ? 80 : 44;
    ASSERT_EQ(bytes.size(), header + samples.size() * 2);
    EXPECT_EQ(bytes.substr(header - 8, 4), "data");
    if (header == 80) {
      EXPECT_EQ(bytes.substr(12, 4), "ds64");
      EXPECT_EQ(u32(20), bytes.size() - 8);    // the RIFF size, low word
      EXPECT_EQ(u32(28), samples.size() * 2);  // the data size, low word
      EXPECT_EQ(u32(36), samples.size());      // the sample count
      EXPECT_EQ(u32(4), 0xFFFFFFFFu);
    } else {
      EXPECT_EQ(u32(4), bytes.size() - 8);
      EXPECT_EQ(u32(40), samples.size() * 2);
    }
    // The samples are all there, after the header.
    EXPECT_EQ(uint8_t(bytes[header]) | uint8_t(bytes[header + 1]) << 8, 1234);
    EXPECT_EQ(uint8_t(bytes.back()) << 8 | uint8_t(bytes[bytes.size() - 2]), 1234);
  }
}

}  // namespace
}  // namespace retrace
