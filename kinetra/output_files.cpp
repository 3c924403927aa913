#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "kinetra/output_file.h"
#include "kinetra/report.h"
#include "kinetra/temporaries.h"

namespace kinetra {

namespace fs = std::filesystem;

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
    return Fail(folder.string() + ": cannot create the folder: " + SystemReason(error));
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
  Leftovers& pending = Pending();
  const Held hold(pending.Lock);
  for (const fs::path& at : missing) {
    if (::mkdir(at.c_str(), 0777) == 0) {
      createdFolders_.push_back(at);
      pending.Folders.push_back(at.string());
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

namespace {

// How many files without a name a set of output files keeps open at most.
size_t UnnamedAtOnce() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
    return OutputFiles::kUnnamedAtOnce;
  }
  return std::min<size_t>(OutputFiles::kUnnamedAtOnce, limit.rlim_cur / 4);
}

}  // namespace

bool OutputFiles::Add(AtomicOutputFile& file) {
  const bool sync = !syncAtCommit_;
  if (file.IsOpen() && file.Unnamed() && unnamedOpen_ < UnnamedAtOnce()) {
    if (!file.Flush(sync)) {
      const std::string error = file.Error();
      file.Discard();
      return Fail(error);
    }
    Staged staged;
    staged.Target = file.Target();
    staged.Unnamed = std::make_unique<AtomicOutputFile>(std::move(file));
    staged.Synced = sync;
    staged_.push_back(std::move(staged));
    ++unnamedOpen_;
    return true;
  }
  // Finished by its writer (under a hidden name), or finished here.
  if (file.IsOpen() && !file.Finish(sync)) return Fail(file.Error());
  if (!file.Error().empty()) return Fail(file.Error());
  if (file.Temporary().empty()) return Fail(file.Target().string() + ": cannot write: not written");
  Staged staged;
  staged.Target = file.Target();
  staged.Temporary = file.Temporary();
  staged.Synced = file.Synced();
  staged_.push_back(std::move(staged));
  file.Release();
  return true;
}

// A hard link keeps the present file in place meanwhile; a file system
// without hard links (FAT) has it moved aside, onto a fresh file of our own,
// for the moment of the renames. Either name is made as a temporary's is
// (Commit holds the signal lock meanwhile), and forgotten with it.
bool OutputFiles::KeepPresent(Staged& s) {
  struct stat info {};
  if (::lstat(s.Target.c_str(), &info) != 0) return true;  // nothing there yet
  const auto link = [&s](const fs::path& name) {
    return ::link(s.Target.c_str(), name.c_str()) == 0;
  };
  if (MakeUnderFreshName(s.Target, "kinetra-old", s.Backup, link)) return true;
  fs::path placeholder;
  const int fd = CreateFresh(s.Target, "kinetra-old", placeholder);
  if (fd >= 0) ::close(fd);
  if (fd < 0 || ::rename(s.Target.c_str(), placeholder.c_str()) != 0) {
    const int error = errno;
    if (fd >= 0) {
      ::unlink(placeholder.c_str());
      Forget(Pending().Files, placeholder);
    }
    return Fail(s.Target.string() +
                ": cannot keep the present file while it is replaced: " + SystemReason(error));
  }
  s.Backup = placeholder;
  s.MovedAside = true;
  return true;
}

// Flushes the files not flushed yet to the disk: one syncfs for each file
// system they are on, found by their folder, where the files with a name and
// those without are alike. (A flush a file, even after the writing of each
// was started as it was finished, took four to ten times as long on our
// build machine: each waits for a commit of the file system's journal of its
// own.)
bool OutputFiles::SyncStaged() {
  std::vector<fs::path> folders;  // seen
  std::vector<dev_t> systems;     // synced
  for (Staged& s : staged_) {
    if (s.Synced) continue;
    s.Synced = true;
    const fs::path folder = FolderOf(s.Target);
    if (std::find(folders.begin(), folders.end(), folder) != folders.end()) continue;
    folders.push_back(folder);
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    struct stat info {};
    bool synced = fd >= 0 && ::fstat(fd, &info) == 0;
    if (synced && std::find(systems.begin(), systems.end(), info.st_dev) == systems.end()) {
      // EINVAL: the file system keeps nothing to sync (a RAM disk, say).
      synced = ::syncfs(fd) == 0 || errno == EINVAL;
      systems.push_back(info.st_dev);
    }
    const int error = errno;
    if (fd >= 0) ::close(fd);
    if (!synced) return Fail(s.Target.string() + ": cannot write: " + SystemReason(error));
  }
  return true;
}

bool OutputFiles::Commit() {
  // Before the lock: a signal meanwhile need not wait for the disk.
  if (error_.empty()) SyncStaged();
  Leftovers& pending = Pending();
  const Held hold(pending.Lock);  // a signal waits until the files are in place or back
  if (!error_.empty()) {
    RollBack();
    return false;
  }
  // The files kept open without a name get hidden names for the renames;
  // their contents are on the disk already.
  for (Staged& s : staged_) {
    if (!s.Unnamed) continue;
    if (!s.Unnamed->Finish(false)) {
      Fail(s.Unnamed->Error());
      RollBack();
      return false;
    }
    s.Temporary = s.Unnamed->Temporary();
    s.Unnamed->Release();
    s.Unnamed.reset();
  }
  unnamedOpen_ = 0;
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
      Fail(s.Target.string() + ": cannot write: " + SystemReason(errno));
      RollBack();
      return false;
    }
    s.RenamedIn = true;
  }
  std::vector<fs::path> folders;
  for (const Staged& s : staged_) {
    if (!s.Backup.empty()) ::unlink(s.Backup.c_str());
    Forget(pending.Files, s.Backup);
    Forget(pending.Files, s.Temporary);
    folders.push_back(FolderOf(s.Target));
  }
  std::sort(folders.begin(), folders.end());
  folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
  for (const fs::path& folder : folders) SyncFolder(folder);
  staged_.clear();
  ForgetFolders();
  committed_ = true;
  return true;
}

// Puts every target back as it was, removes the temporaries, then the
// folders this set created, innermost first, where they are empty.
void OutputFiles::RollBack() {
  Leftovers& pending = Pending();
  const Held hold(pending.Lock);
  for (auto s = staged_.rbegin(); s != staged_.rend(); ++s) {
    if (s->RenamedIn || s->MovedAside) {
      const bool restored = s->Backup.empty() ? ::unlink(s->Target.c_str()) == 0
                                              : ::rename(s->Backup.c_str(), s->Target.c_str()) == 0;
      if (!restored) {
        error_ +=
            (error_.empty() ? "" : "\n") + s->Target.string() +
            ": cannot put the file back as it was: " + SystemReason(errno) +
            (s->Backup.empty() ? std::string() : " (it is kept as " + s->Backup.string() + ")");
      }
    } else if (!s->Backup.empty()) {
      ::unlink(s->Backup.c_str());
    }
    if (!s->RenamedIn && !s->Temporary.empty()) ::unlink(s->Temporary.c_str());
    if (!s->Temporary.empty()) Forget(pending.Files, s->Temporary);
    // Put back, gone, or kept as the user's old file: no longer ours.
    if (!s->Backup.empty()) Forget(pending.Files, s->Backup);
    s->Unnamed.reset();  // closed: gone
  }
  staged_.clear();
  unnamedOpen_ = 0;
  for (auto folder = createdFolders_.rbegin(); folder != createdFolders_.rend(); ++folder) {
    ::rmdir(folder->c_str());
  }
  ForgetFolders();
}

// The folders this set created are the user's now, or gone.
void OutputFiles::ForgetFolders() {
  Leftovers& pending = Pending();
  const Held hold(pending.Lock);
  for (const fs::path& folder : createdFolders_) {
    const auto known = std::find(pending.Folders.begin(), pending.Folders.end(), folder.string());
    if (known != pending.Folders.end()) pending.Folders.erase(known);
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
