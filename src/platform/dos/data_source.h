#pragma once
// Where DOS finds the program's files: a folder of the host, or a set of files in memory (the
// built-in show and the tests). Names are matched as DOS matches them: case does not matter, and
// trailing spaces are no part of a name. A name with a path or drive in it matches nothing. Host
// files are only ever opened for reading.
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace retrace::platform {

class DataFile {
 public:
  virtual ~DataFile() = default;
  // Reads up to dest.size() bytes from the file position on; `got` says how many came.
  virtual bool read(std::span<uint8_t> dest, size_t& got, std::string& reason) = 0;
  virtual bool seek(uint32_t offset, std::string& reason) = 0;
};

enum class OpenError { none, not_found, access_denied, other };

class DataSource {
 public:
  virtual ~DataSource() = default;
  // `name` is as the program gave it, trailing spaces already removed.
  virtual std::unique_ptr<DataFile> open(const std::string& name, OpenError& error,
                                         std::string& reason) = 0;
  virtual bool contains(const std::string& name) const = 0;
  virtual std::string describe() const = 0;
};

// DOS's notion of a plain file name: no folder, no drive, not empty.
bool is_plain_file_name(const std::string& name);
// The upper-case form under which DOS compares names.
std::string dos_name_key(const std::string& name);

class DirectoryDataSource : public DataSource {
 public:
  explicit DirectoryDataSource(std::string folder) : folder_(std::move(folder)) {}
  std::unique_ptr<DataFile> open(const std::string& name, OpenError& error,
                                 std::string& reason) override;
  bool contains(const std::string& name) const override;
  std::string describe() const override { return folder_; }

 private:
  // The host name of the folder's regular file that DOS would take for `name`; failing that,
  // of another entry of that name (a folder, which open() then refuses); else "".
  std::string find(const std::string& name) const;
  std::string folder_;
};

class MemoryDataSource : public DataSource {
 public:
  void add(const std::string& name, std::vector<uint8_t> bytes);
  std::unique_ptr<DataFile> open(const std::string& name, OpenError& error,
                                 std::string& reason) override;
  bool contains(const std::string& name) const override;
  std::string describe() const override { return "the built-in show"; }
  void set_description(std::string text) { description_ = std::move(text); }

 private:
  std::map<std::string, std::shared_ptr<const std::vector<uint8_t>>> files_;
  std::string description_;
};

}  // namespace retrace::platform
