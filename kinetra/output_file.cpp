#include "kinetra/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "kinetra/report.h"
#include "kinetra/temporaries.h"

namespace kinetra {

namespace fs = std::filesystem;

// ---- AtomicOutputFile ---------------------------------------------------------

AtomicOutputFile::~AtomicOutputFile() { Discard(); }

AtomicOutputFile::AtomicOutputFile(AtomicOutputFile&& other) noexcept
    : target_(std::move(other.target_)),
      temporary_(std::move(other.temporary_)),
      file_(std::exchange(other.file_, nullptr)),
      unnamed_(std::exchange(other.unnamed_, false)),
      synced_(other.synced_),
      error_(std::move(other.error_)) {
  other.temporary_.clear();
}

void AtomicOutputFile::Fail(const std::string& reason) {
  if (error_.empty()) error_ = target_.string() + ": cannot write: " + reason;
}

bool AtomicOutputFile::Open(const fs::path& target, bool executable) {
  Discard();
  error_.clear();
  synced_ = false;
  target_ = target;
  int fd = CreateUnnamed(target);
  if (fd >= 0) {
    unnamed_ = true;
    temporary_ = DescriptorPath(fd);
  } else {
    fs::path created;
    fd = CreateFresh(target, "kinetra", created);
    if (fd < 0) {
      Fail(SystemReason(errno));
      return false;
    }
    temporary_ = created;
  }
  // The permissions go on the descriptor: the name could be replaced
  // meanwhile, the open file cannot.
  if (::fchmod(fd, (executable ? 0777 : 0666) & ~CurrentUmask()) != 0) {
    Fail(SystemReason(errno));
    ::close(fd);
    Discard();
    return false;
  }
  file_ = ::fdopen(fd, "wb");
  if (file_ == nullptr) {
    Fail(SystemReason(errno));
    ::close(fd);
    Discard();
    return false;
  }
  return true;
}

void AtomicOutputFile::Write(std::string_view text) { Write(text.data(), text.size()); }

void AtomicOutputFile::Write(const void* data, size_t size) {
  if (file_ == nullptr || !error_.empty() || size == 0) return;
  if (std::fwrite(data, 1, size, file_) != size) Fail(SystemReason(errno));
}

bool AtomicOutputFile::Flush(bool sync) {
  if (file_ == nullptr) {
    Fail("the file is not open");
    return false;
  }
  if (std::fflush(file_) != 0) Fail(SystemReason(errno));
  // EINVAL: the file system keeps nothing to sync (a RAM disk, say).
  if (sync && error_.empty() && ::fsync(::fileno(file_)) != 0 && errno != EINVAL)
    Fail(SystemReason(errno));
  return error_.empty();
}

// A file without a name gets a hidden one, which is known to the signal
// handling until its owner renames or removes it.
bool AtomicOutputFile::GiveHiddenName() {
  if (!unnamed_) return true;
  fs::path linked;
  if (LinkHidden(::fileno(file_), target_, linked) != 0) {
    Fail(SystemReason(errno));
    return false;
  }
  temporary_ = linked;
  unnamed_ = false;
  return true;
}

bool AtomicOutputFile::Finish(bool sync) {
  if (!Flush(sync) || !GiveHiddenName()) {
    Discard();
    return false;
  }
  synced_ = sync;
  if (std::fclose(file_) != 0) Fail(SystemReason(errno));
  file_ = nullptr;
  if (!error_.empty()) {
    Discard();
    return false;
  }
  return true;
}

bool AtomicOutputFile::Commit() {
  if (!Flush()) {
    Discard();
    return false;
  }
  Leftovers& pending = Pending();
  const Held hold(pending.Lock);
  // A file without a name goes straight in where nothing is there yet;
  // one that replaces a file gets a hidden name first, to be renamed over it
  // in one step.
  if (unnamed_) {
    const fs::path from = DescriptorPath(::fileno(file_));
    if (::linkat(AT_FDCWD, from.c_str(), AT_FDCWD, target_.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      unnamed_ = false;
      temporary_.clear();
    } else if (errno != EEXIST || !GiveHiddenName()) {
      Fail(SystemReason(errno));
      Discard();
      return false;
    }
  }
  if (std::fclose(file_) != 0) Fail(SystemReason(errno));
  file_ = nullptr;
  if (!error_.empty()) {
    if (temporary_.empty()) ::unlink(target_.c_str());  // linked in already: it is ours
    Discard();
    return false;
  }
  if (!temporary_.empty()) {
    if (::rename(temporary_.c_str(), target_.c_str()) != 0) {
      Fail(SystemReason(errno));
      Discard();
      return false;
    }
    Forget(pending.Files, temporary_);
    temporary_.clear();
  }
  SyncFolder(FolderOf(target_));
  return true;
}

void AtomicOutputFile::Discard() {
  if (file_ != nullptr) {
    std::fclose(file_);
    file_ = nullptr;
  }
  if (unnamed_) {
    unnamed_ = false;  // closing it was enough
  } else if (!temporary_.empty()) {
    Leftovers& pending = Pending();
    const Held hold(pending.Lock);
    ::unlink(temporary_.c_str());
    Forget(pending.Files, temporary_);
  }
  temporary_.clear();
}

std::string WriteWholeFile(const fs::path& target, std::string_view contents, bool executable) {
  AtomicOutputFile file;
  if (!file.Open(target, executable)) return file.Error();
  file.Write(contents);
  if (!file.Commit()) return file.Error();
  return {};
}

void WriteFileAtomically(const fs::path& path, const Bytes& bytes) {
  const std::string error = WriteWholeFile(
      path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  if (!error.empty()) throw KinetraError(error);
}

}  // namespace kinetra
