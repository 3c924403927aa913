#include "kinetra/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <random>
#include <system_error>

#include "kinetra/report.h"

namespace kinetra {

namespace fs = std::filesystem;

namespace {

std::string Reason(int error) { return SystemReason(error); }

fs::path FolderOf(const fs::path& file) {
  fs::path folder = file.parent_path();
  return folder.empty() ? fs::path(".") : folder;
}

// Twelve letters and digits from the system's random source: about 71 bits,
// so the names of temporaries cannot be foretold.
std::string RandomTag() {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device source;
  std::string tag;
  for (int i = 0; i < 12; ++i) tag += kAlphabet[source() % (sizeof kAlphabet - 1)];
  return tag;
}

// ".<target's name>.<kind>-<random>" beside the target.
fs::path HiddenName(const fs::path& target, const char* kind) {
  // Built piece by piece: GCC 12 at -O3 warns falsely about "." + string.
  std::string name = ".";
  name += target.filename().string();
  name += '.';
  name += kind;
  name += '-';
  name += RandomTag();
  return FolderOf(target) / name;
}

// Creates a new, empty file of a fresh name beside `target`. O_EXCL with
// O_CREAT never opens what is already there, a symbolic link included, and
// O_NOFOLLOW says so twice. -1 with errno set on failure.
int CreateFresh(const fs::path& target, const char* kind, fs::path& created) {
  for (int attempt = 0; attempt < 64; ++attempt) {
    const fs::path name = HiddenName(target, kind);
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      created = name;
      return fd;
    }
    if (errno != EEXIST) return -1;
  }
  errno = EEXIST;
  return -1;
}

mode_t CurrentUmask() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

// Makes the renames in `folder` last through a crash. Best effort: some
// file systems cannot sync a folder, and the files are in place either way.
void SyncFolder(const fs::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

// ---- AtomicOutputFile ---------------------------------------------------------

AtomicOutputFile::~AtomicOutputFile() { Discard(); }

void AtomicOutputFile::Fail(const std::string& reason) {
  if (error_.empty()) error_ = target_.string() + ": cannot write: " + reason;
}

bool AtomicOutputFile::Open(const fs::path& target, bool executable) {
  Discard();
  error_.clear();
  synced_ = false;
  target_ = target;
  fs::path created;
  const int fd = CreateFresh(target, "kinetra", created);
  if (fd < 0) {
    Fail(Reason(errno));
    return false;
  }
  temporary_ = created;
  // The permissions go on the descriptor: the name could be replaced
  // meanwhile, the open file cannot.
  if (::fchmod(fd, (executable ? 0777 : 0666) & ~CurrentUmask()) != 0) {
    Fail(Reason(errno));
    ::close(fd);
    Discard();
    return false;
  }
  file_ = ::fdopen(fd, "wb");
  if (file_ == nullptr) {
    Fail(Reason(errno));
    ::close(fd);
    Discard();
    return false;
  }
  return true;
}

void AtomicOutputFile::Write(std::string_view text) { Write(text.data(), text.size()); }

void AtomicOutputFile::Write(const void* data, size_t size) {
  if (file_ == nullptr || !error_.empty() || size == 0) return;
  if (std::fwrite(data, 1, size, file_) != size) Fail(Reason(errno));
}

bool AtomicOutputFile::Finish(bool sync) {
  if (file_ == nullptr) {
    Fail("the file is not open");
    Discard();
    return false;
  }
  if (std::fflush(file_) != 0) Fail(Reason(errno));
  // EINVAL: the file system keeps nothing to sync (a RAM disk, say).
  if (sync && error_.empty() && ::fsync(::fileno(file_)) != 0 && errno != EINVAL) {
    Fail(Reason(errno));
  }
  synced_ = sync;
  if (std::fclose(file_) != 0) Fail(Reason(errno));
  file_ = nullptr;
  if (!error_.empty()) {
    Discard();
    return false;
  }
  return true;
}

bool AtomicOutputFile::Commit() {
  if (!Finish()) return false;
  if (::rename(temporary_.c_str(), target_.c_str()) != 0) {
    Fail(Reason(errno));
    Discard();
    return false;
  }
  temporary_.clear();
  SyncFolder(FolderOf(target_));
  return true;
}

void AtomicOutputFile::Discard() {
  if (file_ != nullptr) {
    std::fclose(file_);
    file_ = nullptr;
  }
  if (!temporary_.empty()) {
    ::unlink(temporary_.c_str());
    temporary_.clear();
  }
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

// ---- OutputFiles --------------------------------------------------------------

OutputFiles::~OutputFiles() {
  if (!committed_) RollBack();
}

bool OutputFiles::Fail(const std::string& problem) {
  if (error_.empty()) error_ = problem;
  return false;
}

bool OutputFiles::MakeFolder(const fs::path& folder) {
  fs::path whole = folder.lexically_normal();
  if (!whole.empty() && !whole.has_filename()) whole = whole.parent_path();  // "out/"
  const auto refuse = [&](int error) {
    return Fail(folder.string() + ": cannot create the folder: " + Reason(error));
  };
  // The folders that are missing, innermost first.
  std::vector<fs::path> missing;
  for (fs::path at = whole; !at.empty(); at = at.parent_path()) {
    struct stat info {};
    if (::stat(at.c_str(), &info) == 0) {
      if (!S_ISDIR(info.st_mode)) return refuse(ENOTDIR);
      break;
    }
    if (errno != ENOENT) return refuse(errno);
    missing.push_back(at);
    if (at == at.parent_path()) break;
  }
  std::reverse(missing.begin(), missing.end());
  for (const fs::path& at : missing) {
    if (::mkdir(at.c_str(), 0777) == 0) {
      createdFolders_.push_back(at);
      continue;
    }
    struct stat info {};
    // Made by someone else meanwhile: theirs, not ours to remove.
    if (errno == EEXIST && ::stat(at.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) continue;
    return refuse(errno);
  }
  return true;
}

bool OutputFiles::Add(const fs::path& target, const void* data, size_t size, bool executable) {
  struct stat info {};
  if (::lstat(target.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
    return Fail(target.string() + ": is a folder; cannot write a file there");
  }
  AtomicOutputFile file;
  if (!file.Open(target, executable)) return Fail(file.Error());
  file.Write(data, size);
  return Add(file);
}

bool OutputFiles::Add(AtomicOutputFile& file) {
  if (file.IsOpen() && !file.Finish(!syncAtCommit_)) return Fail(file.Error());
  if (!file.Error().empty()) return Fail(file.Error());
  if (file.Temporary().empty()) return Fail(file.Target().string() + ": cannot write: not written");
  staged_.push_back({file.Target(), file.Temporary(), {}, false, false, file.Synced()});
  file.Release();
  return true;
}

// A hard link keeps the present file in place meanwhile; a file system
// without hard links (FAT) has it moved aside, onto a fresh file of our own,
// for the moment of the renames.
bool OutputFiles::KeepPresent(Staged& s) {
  struct stat info {};
  if (::lstat(s.Target.c_str(), &info) != 0) return true;  // nothing there yet
  for (int attempt = 0; attempt < 64; ++attempt) {
    const fs::path backup = HiddenName(s.Target, "kinetra-old");
    if (::link(s.Target.c_str(), backup.c_str()) == 0) {
      s.Backup = backup;
      return true;
    }
    if (errno != EEXIST) break;
  }
  fs::path placeholder;
  const int fd = CreateFresh(s.Target, "kinetra-old", placeholder);
  if (fd >= 0) ::close(fd);
  if (fd < 0 || ::rename(s.Target.c_str(), placeholder.c_str()) != 0) {
    const int error = errno;
    if (fd >= 0) ::unlink(placeholder.c_str());
    return Fail(s.Target.string() +
                ": cannot keep the present file while it is replaced: " + Reason(error));
  }
  s.Backup = placeholder;
  s.MovedAside = true;
  return true;
}

// Flushes the files not flushed yet: one syncfs for each file system they
// are on. (A flush a file, even after the writing of each was started as it
// was finished, took four to ten times as long on our build machine: each
// waits for a commit of the file system's journal of its own.)
bool OutputFiles::SyncStaged() {
  std::vector<dev_t> synced;
  for (Staged& s : staged_) {
    if (s.Synced) continue;
    struct stat info {};
    if (::stat(s.Temporary.c_str(), &info) != 0) {
      return Fail(s.Target.string() + ": cannot write: " + Reason(errno));
    }
    if (std::find(synced.begin(), synced.end(), info.st_dev) == synced.end()) {
      const int fd = ::open(s.Temporary.c_str(), O_RDONLY | O_CLOEXEC);
      // EINVAL: the file system keeps nothing to sync (a RAM disk, say).
      if (fd < 0 || (::syncfs(fd) != 0 && errno != EINVAL)) {
        const int error = errno;
        if (fd >= 0) ::close(fd);
        return Fail(s.Target.string() + ": cannot write: " + Reason(error));
      }
      ::close(fd);
      synced.push_back(info.st_dev);
    }
    s.Synced = true;
  }
  return true;
}

bool OutputFiles::Commit() {
  if (!error_.empty() || !SyncStaged()) {
    RollBack();
    return false;
  }
  // Every file that will be replaced is kept under a second name first, so
  // that a rename failing half-way can be undone. The last file needs none:
  // when its rename fails, it is untouched.
  for (size_t i = 0; i + 1 < staged_.size(); ++i) {
    if (!KeepPresent(staged_[i])) {
      RollBack();
      return false;
    }
  }
  for (Staged& s : staged_) {
    if (::rename(s.Temporary.c_str(), s.Target.c_str()) != 0) {
      Fail(s.Target.string() + ": cannot write: " + Reason(errno));
      RollBack();
      return false;
    }
    s.RenamedIn = true;
  }
  std::vector<fs::path> folders;
  for (const Staged& s : staged_) {
    if (!s.Backup.empty()) ::unlink(s.Backup.c_str());
    folders.push_back(FolderOf(s.Target));
  }
  std::sort(folders.begin(), folders.end());
  folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
  for (const fs::path& folder : folders) SyncFolder(folder);
  staged_.clear();
  createdFolders_.clear();
  committed_ = true;
  return true;
}

// Puts every target back as it was, removes the temporaries, then the
// folders this set created, innermost first, where they are empty.
void OutputFiles::RollBack() {
  for (auto s = staged_.rbegin(); s != staged_.rend(); ++s) {
    if (s->RenamedIn || s->MovedAside) {
      const bool restored = s->Backup.empty() ? ::unlink(s->Target.c_str()) == 0
                                              : ::rename(s->Backup.c_str(), s->Target.c_str()) == 0;
      if (!restored) {
        error_ +=
            (error_.empty() ? "" : "\n") + s->Target.string() +
            ": cannot put the file back as it was: " + Reason(errno) +
            (s->Backup.empty() ? std::string() : " (it is kept as " + s->Backup.string() + ")");
      }
    } else if (!s->Backup.empty()) {
      ::unlink(s->Backup.c_str());
    }
    if (!s->RenamedIn) ::unlink(s->Temporary.c_str());
  }
  staged_.clear();
  for (auto folder = createdFolders_.rbegin(); folder != createdFolders_.rend(); ++folder) {
    ::rmdir(folder->c_str());
  }
  createdFolders_.clear();
}

// ---- StagedFiles --------------------------------------------------------------

void StagedFiles::MakeFolder(const fs::path& folder) {
  if (!files_.MakeFolder(folder)) throw KinetraError(files_.Error());
}

void StagedFiles::Add(const fs::path& target, const Bytes& bytes, bool executable) {
  if (!files_.Add(target, bytes.data(), bytes.size(), executable)) {
    throw KinetraError(files_.Error());
  }
}

void StagedFiles::Commit() {
  if (!files_.Commit()) throw KinetraError(files_.Error());
}

}  // namespace kinetra
