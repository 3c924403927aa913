// Files that appear whole or not at all: the text is written to a temporary
// file beside the target and renamed over it when complete.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

namespace kinetra {

class AtomicOutputFile {
 public:
  AtomicOutputFile() = default;
  ~AtomicOutputFile();  // an uncommitted file is discarded
  AtomicOutputFile(const AtomicOutputFile&) = delete;
  AtomicOutputFile& operator=(const AtomicOutputFile&) = delete;

  // Creates the temporary file. False, with Error() set, when it cannot.
  bool Open(const std::filesystem::path& target);
  bool IsOpen() const { return file_ != nullptr; }
  void Write(std::string_view text);
  void Write(const void* data, size_t size);
  // Flushes, closes and renames the file into place. False, with Error()
  // set, when any write or the rename failed; the target is then untouched.
  bool Commit();
  void Discard();
  // "<file>: <problem>" after a failure, else empty.
  const std::string& Error() const { return error_; }

 private:
  void Fail(const std::string& problem);

  std::filesystem::path target_;
  std::filesystem::path temporary_;
  std::FILE* file_ = nullptr;
  std::string error_;
};

// Writes a whole file atomically; "<file>: <problem>" on failure, else empty.
std::string WriteWholeFile(const std::filesystem::path& target, std::string_view contents);

}  // namespace kinetra
