// DOS file services over both data sources: reads that stay inside their buffer, name matching
// as DOS does it, read-only host files, folders, and the failure the player reports.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <string_view>
#include <vector>

#include "platform/machine.h"
#include "platform_test_support.h"
#include "support/temp_folder.h"

namespace retrace::platform {
namespace {

using namespace test_support;
using retrace::test_support::TempFolder;
namespace fs = std::filesystem;

constexpr uint8_t access_read = 0;
constexpr uint8_t access_read_write = 2;

std::vector<uint8_t> file_bytes(size_t size) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 13 + 1);
  return bytes;
}

void write_file(const TempFolder& folder, const std::string& name,
                const std::vector<uint8_t>& bytes) {
  std::ofstream out(folder / name, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

DosResult open_name(Machine& m, std::string_view name, uint8_t access = access_read_write) {
  std::vector<char> field(name.begin(), name.end());
  field.push_back('\0');
  return m.dos().open_file(field, access);
}

enum class SourceKind { memory, folder };
void PrintTo(SourceKind kind, std::ostream* os) {
  *os << (kind == SourceKind::memory ? "memory" : "folder");
}

// One machine over a data source of either kind holding the given files.
class DosFiles : public ::testing::TestWithParam<SourceKind> {
 protected:
  void add(const std::string& name, const std::vector<uint8_t>& bytes) {
    if (GetParam() == SourceKind::memory) {
      memory_->add(name, bytes);
    } else {
      write_file(folder_, name, bytes);
    }
  }
  Machine& m() {
    if (!machine_) {
      std::shared_ptr<DataSource> source = memory_;
      if (GetParam() == SourceKind::folder)
        source = std::make_shared<DirectoryDataSource>(folder_.path());
      machine_ = make_machine(AdapterKind::vga, source);
    }
    return *machine_;
  }

  TempFolder folder_;
  std::shared_ptr<MemoryDataSource> memory_ = std::make_shared<MemoryDataSource>();
  std::unique_ptr<Machine> machine_;
};

TEST_P(DosFiles, AReadNeverWritesPastItsBuffer) {
  add("BILD.PCM", file_bytes(100));
  constexpr size_t guard = 32, span_size = 16;
  struct Case {
    uint16_t count;
    size_t expected_bytes;
  };
  for (const Case c : {Case{50, span_size}, Case{0xFFFF, span_size}, Case{10, 10}, Case{0, 0}}) {
    SCOPED_TRACE(::testing::Message() << "count " << c.count);
    std::array<uint8_t, guard + span_size + guard> memory;
    memory.fill(0xEE);
    const DosResult opened = open_name(m(), "BILD.PCM");
    ASSERT_FALSE(opened.carry);
    const DosResult read =
        m().dos().read_file(opened.value, c.count, std::span(memory).subspan(guard, span_size));
    ASSERT_FALSE(read.carry);
    EXPECT_EQ(read.value, c.expected_bytes);
    const std::vector<uint8_t> bytes = file_bytes(100);
    for (size_t i = 0; i < memory.size(); ++i) {
      const bool written = i >= guard && i < guard + c.expected_bytes;
      EXPECT_EQ(memory[i], written ? bytes[i - guard] : 0xEE) << "byte " << i;
    }
  }
}

TEST_P(DosFiles, AShortFileLeavesTheRestOfTheBufferAsItWas) {
  add("SP.SMP", file_bytes(5));
  std::array<uint8_t, 12> buffer{};
  const DosResult opened = open_name(m(), "SP.SMP", access_read);
  ASSERT_FALSE(opened.carry);
  const DosResult read = m().dos().read_file(opened.value, 12, buffer);
  ASSERT_FALSE(read.carry);
  EXPECT_EQ(read.value, 5);
  const std::vector<uint8_t> bytes = file_bytes(5);
  for (size_t i = 0; i < buffer.size(); ++i) EXPECT_EQ(buffer[i], i < 5 ? bytes[i] : 0) << i;
  // A second read at the end gives nothing and writes nothing.
  buffer.fill(0x77);
  EXPECT_EQ(m().dos().read_file(opened.value, 12, buffer).value, 0);
  EXPECT_EQ(buffer[0], 0x77);
}

TEST_P(DosFiles, MovingThePointerToTheStartReadsTheFileAgain) {
  add("BILD.PCM", file_bytes(20));
  const DosResult opened = open_name(m(), "BILD.PCM");
  std::array<uint8_t, 8> first{}, again{};
  m().dos().read_file(opened.value, 8, first);
  EXPECT_FALSE(m().dos().move_file_pointer(opened.value, 0, 0).carry);
  m().dos().read_file(opened.value, 8, again);
  EXPECT_EQ(first, again);
  EXPECT_EQ(first[0], file_bytes(1)[0]);
}

TEST_P(DosFiles, AReadFromPastTheEndGivesNothing) {
  add("BILD.PCM", file_bytes(20));
  const DosResult opened = open_name(m(), "BILD.PCM");
  ASSERT_FALSE(m().dos().move_file_pointer(opened.value, 0, 1000).carry);
  std::array<uint8_t, 8> buffer{};
  buffer.fill(0x5A);
  const DosResult read = m().dos().read_file(opened.value, 8, buffer);
  EXPECT_FALSE(read.carry);
  EXPECT_EQ(read.value, 0);
  EXPECT_EQ(buffer[0], 0x5A);
}

TEST_P(DosFiles, NamesMatchWhateverTheirCaseAndTrailingSpaces) {
  add("bild.pcm", file_bytes(3));
  add("FONT32.FNT", file_bytes(4));
  struct Case {
    const char* name;
    bool opens;
  };
  for (const Case c :
       {Case{"BILD.PCM", true}, Case{"bild.pcm", true}, Case{"Bild.Pcm", true},
        Case{"bild.pcm    ", true}, Case{"font32.fnt", true}, Case{"FONT32.FNT ", true},
        Case{"bild.pc", false}, Case{"bild", false}, Case{" bild.pcm", false}, Case{"", false},
        Case{"./bild.pcm", false}, Case{"sub/bild.pcm", false}, Case{"..\\bild.pcm", false},
        Case{"A:BILD.PCM", false}, Case{"C:\\BILD.PCM", false}}) {
    SCOPED_TRACE(::testing::Message() << '"' << c.name << '"');
    const DosResult result = open_name(m(), c.name);
    EXPECT_EQ(result.carry, !c.opens);
    if (!c.opens) {
      EXPECT_EQ(result.value, dos_error_file_not_found);
    }
  }
}

TEST_P(DosFiles, TheLastFailureNamesTheFileAndTheReason) {
  EXPECT_FALSE(m().dos().last_failure().has_value());
  const DosResult result = open_name(m(), "text1.cod   ");
  EXPECT_TRUE(result.carry);
  ASSERT_TRUE(m().dos().last_failure().has_value());
  EXPECT_EQ(m().dos().last_failure()->file_name, "text1.cod");
  EXPECT_FALSE(m().dos().last_failure()->reason.empty());
}

TEST_P(DosFiles, BadHandlesAndAccessModesFail) {
  add("BILD.PCM", file_bytes(3));
  std::array<uint8_t, 4> buffer{};
  EXPECT_EQ(m().dos().read_file(99, 4, buffer).carry, true);
  EXPECT_EQ(m().dos().read_file(0, 4, buffer).carry, true);
  EXPECT_EQ(open_name(m(), "BILD.PCM", 3).value, dos_error_invalid_access);
  EXPECT_TRUE(m().dos().move_file_pointer(42, 0, 0).carry);
}

TEST_P(DosFiles, TheHandlesRunOutWithoutHarm) {
  add("BILD.PCM", file_bytes(3));
  int opened = 0;
  for (int i = 0; i < 40; ++i) opened += open_name(m(), "BILD.PCM").carry ? 0 : 1;
  EXPECT_EQ(opened, Dos::max_handles - Dos::first_file_handle);
  const DosResult failed = open_name(m(), "BILD.PCM");
  EXPECT_TRUE(failed.carry);
  EXPECT_EQ(failed.value, dos_error_too_many_open_files);
}

INSTANTIATE_TEST_SUITE_P(Sources, DosFiles,
                         ::testing::Values(SourceKind::memory, SourceKind::folder),
                         [](const auto& info) {
                           return info.param == SourceKind::memory ? "memory" : "folder";
                         });

TEST(DosFolder, AReadOnlyFileOpensForReadAndWriteAndIsOpenedReadOnly) {
  TempFolder folder;
  write_file(folder, "text2.cod", file_bytes(30));
  fs::permissions(folder / "text2.cod", fs::perms(0444));
  auto m = make_machine(AdapterKind::vga, std::make_shared<DirectoryDataSource>(folder.path()));
  const DosResult opened = open_name(*m, "TEXT2.COD", access_read_write);
  ASSERT_FALSE(opened.carry) << m->dos().last_failure()->reason;
  std::array<uint8_t, 30> buffer{};
  const DosResult read = m->dos().read_file(opened.value, 30, buffer);
  ASSERT_FALSE(read.carry);
  EXPECT_EQ(read.value, 30);
  EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.end()), file_bytes(30));

  // Root ignores the permission bits, so look at how the host file was opened as well: some
  // descriptor of this process holds it, and for reading only.
  const fs::path target = fs::canonical(folder / "text2.cod");
  int descriptors_of_file = 0;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    if (fs::read_symlink(entry.path(), ec) != target) continue;
    ++descriptors_of_file;
    const int flags = ::fcntl(std::stoi(entry.path().filename().string()), F_GETFL);
    EXPECT_EQ(flags & O_ACCMODE, O_RDONLY);
  }
  EXPECT_EQ(descriptors_of_file, 1);
}

TEST(DosFolder, AFolderIsNotAFile) {
  TempFolder folder;
  fs::create_directory(folder / "FONT32.FNT");
  auto m = make_machine(AdapterKind::vga, std::make_shared<DirectoryDataSource>(folder.path()));
  const DosResult result = open_name(*m, "font32.fnt");
  EXPECT_TRUE(result.carry);
  ASSERT_TRUE(m->dos().last_failure().has_value());
  EXPECT_EQ(m->dos().last_failure()->file_name, "font32.fnt");
  EXPECT_NE(m->dos().last_failure()->reason.find("folder"), std::string::npos)
      << m->dos().last_failure()->reason;
}

TEST(DosFolder, AFileIsFoundBesideAFolderOfTheSameName) {
  TempFolder folder;
  // Whichever the folder listing gives first, the file is the one DOS sees.
  fs::create_directory(folder / "bild.pcm");
  write_file(folder, "BILD.PCM", file_bytes(7));
  auto m = make_machine(AdapterKind::vga, std::make_shared<DirectoryDataSource>(folder.path()));
  const DosResult opened = open_name(*m, "Bild.pcm");
  ASSERT_FALSE(opened.carry) << m->dos().last_failure()->reason;
  std::array<uint8_t, 7> buffer{};
  EXPECT_EQ(m->dos().read_file(opened.value, 7, buffer).value, 7);
}

TEST(DosFolder, AMissingFolderOpensNothing) {
  auto m = make_machine(AdapterKind::vga,
                        std::make_shared<DirectoryDataSource>("/nonexistent/retrace-data"));
  EXPECT_TRUE(open_name(*m, "BILD.PCM").carry);
  EXPECT_NE(m->dos().last_failure()->reason.find("/nonexistent/retrace-data"), std::string::npos);
}

TEST(DosWithoutData, EveryOpenFails) {
  auto m = make_machine(AdapterKind::ega);
  EXPECT_TRUE(open_name(*m, "BILD.PCM").carry);
  EXPECT_EQ(m->dos().last_failure()->file_name, "BILD.PCM");
}

}  // namespace
}  // namespace retrace::platform
