#include "kinetra/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace kinetra {

AtomicOutputFile::~AtomicOutputFile() { Discard(); }

void AtomicOutputFile::Fail(const std::string& problem) {
  if (error_.empty()) error_ = target_.string() + ": " + problem;
}

bool AtomicOutputFile::Open(const std::filesystem::path& target) {
  Discard();
  error_.clear();
  target_ = target;
  std::filesystem::path directory = target.parent_path();
  if (directory.empty()) directory = ".";
  // Built piece by piece: GCC 12 at -O3 warns falsely about "." + string.
  std::string hidden = ".";
  hidden += target.filename().string();
  hidden += ".XXXXXX";
  std::string pattern = (directory / hidden).string();
  int fd = mkstemp(pattern.data());
  if (fd < 0) {
    Fail(std::strerror(errno));
    return false;
  }
  // mkstemp makes the file private; give it the usual permissions.
  mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);
  file_ = fdopen(fd, "wb");
  if (file_ == nullptr) {
    Fail(std::strerror(errno));
    close(fd);
    unlink(pattern.c_str());
    return false;
  }
  temporary_ = pattern;
  return true;
}

void AtomicOutputFile::Write(std::string_view text) { Write(text.data(), text.size()); }

void AtomicOutputFile::Write(const void* data, size_t size) {
  if (file_ == nullptr || !error_.empty() || size == 0) return;
  if (std::fwrite(data, 1, size, file_) != size) Fail(std::strerror(errno));
}

bool AtomicOutputFile::Commit() {
  if (file_ == nullptr) {
    Fail("not open");
    return false;
  }
  if (std::fflush(file_) != 0) Fail(std::strerror(errno));
  if (std::fclose(file_) != 0) Fail(std::strerror(errno));
  file_ = nullptr;
  if (error_.empty()) {
    std::error_code code;
    std::filesystem::rename(temporary_, target_, code);
    if (code) Fail(code.message());
  }
  if (!error_.empty()) {
    std::error_code ignored;
    std::filesystem::remove(temporary_, ignored);
    temporary_.clear();
    return false;
  }
  temporary_.clear();
  return true;
}

void AtomicOutputFile::Discard() {
  if (file_ != nullptr) {
    std::fclose(file_);
    file_ = nullptr;
  }
  if (!temporary_.empty()) {
    std::error_code ignored;
    std::filesystem::remove(temporary_, ignored);
    temporary_.clear();
  }
}

std::string WriteWholeFile(const std::filesystem::path& target, std::string_view contents) {
  AtomicOutputFile file;
  if (!file.Open(target)) return file.Error();
  file.Write(contents);
  if (!file.Commit()) return file.Error();
  return {};
}

}  // namespace kinetra
