#include "kinetra/output_file.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <mutex>
#include <random>
#include <set>
#include <system_error>
#include <thread>
#include <utility>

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

// The temporaries that have a name and the folders made for output not yet
// in place: what a signal must remove. Whoever creates, renames or removes
// one of them holds the lock meanwhile, so that the thread waiting for the
// signals sees each either there and known or not there. Never destroyed:
// that thread may need it while the process exits.
struct Leftovers {
  std::recursive_mutex Lock;
  std::set<std::string> Files;
  std::vector<std::string> Folders;  // outermost first
};

Leftovers& Pending() {
  static Leftovers* const pending = new Leftovers;
  return *pending;
}

using Held = std::lock_guard<std::recursive_mutex>;

void Forget(std::set<std::string>& names, const fs::path& name) { names.erase(name.string()); }

// Creates a new, empty file of a fresh name beside `target` and makes it
// known to the signal handling. O_EXCL with O_CREAT never opens what is
// already there, a symbolic link included, and O_NOFOLLOW says so twice. -1
// with errno set on failure.
int CreateFresh(const fs::path& target, const char* kind, fs::path& created) {
  Leftovers& pending = Pending();
  const Held hold(pending.Lock);
  for (int attempt = 0; attempt < 64; ++attempt) {
    const fs::path name = HiddenName(target, kind);
    pending.Files.insert(name.string());
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      created = name;
      return fd;
    }
    const int error = errno;
    Forget(pending.Files, name);
    if (error != EEXIST) {
      errno = error;
      return -1;
    }
  }
  errno = EEXIST;
  return -1;
}

// "/proc/self/fd/N": the name by which an open file without one is linked
// into a folder, or opened again.
fs::path DescriptorPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// A new file without a name in the folder of `target` (O_TMPFILE), which
// vanishes with the process unless it is linked in; -1 where the file system
// or the kernel has none, or /proc is not there to link it through.
int CreateUnnamed(const fs::path& target) {
#ifdef O_TMPFILE
  const int fd = ::open(FolderOf(target).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  struct stat info {};
  if (::stat(DescriptorPath(fd).c_str(), &info) == 0) return fd;
  ::close(fd);
#else
  (void)target;
#endif
  return -1;
}

// Links the open file `fd`, which has no name, under a fresh hidden name
// beside `target`, made known to the signal handling. -1 with errno set on
// failure, else 0.
int LinkHidden(int fd, const fs::path& target, fs::path& linked) {
  Leftovers& pending = Pending();
  const Held hold(pending.Lock);
  const fs::path from = DescriptorPath(fd);
  for (int attempt = 0; attempt < 64; ++attempt) {
    const fs::path name = HiddenName(target, "kinetra");
    pending.Files.insert(name.string());
    if (::linkat(AT_FDCWD, from.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      linked = name;
      return 0;
    }
    const int error = errno;
    Forget(pending.Files, name);
    if (error != EEXIST) {
      errno = error;
      return -1;
    }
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

// ---- Signals ------------------------------------------------------------------

void RemoveTemporariesOnSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    // One ignored from the start (nohup, a background job) stays ignored.
    struct sigaction present {};
    if (::sigaction(signal, nullptr, &present) == 0 && present.sa_handler == SIG_IGN) continue;
    sigaddset(&signals, signal);
  }
  if (::pthread_sigmask(SIG_BLOCK, &signals, nullptr) != 0) return;
  try {
    std::thread([signals] {
      int signal = 0;
      if (::sigwait(&signals, &signal) != 0) return;
      // The lock is never given back: no new temporary appears, and a
      // renaming under way ends before the removal starts.
      Leftovers& pending = Pending();
      pending.Lock.lock();
      for (const std::string& file : pending.Files) ::unlink(file.c_str());
      for (auto folder = pending.Folders.rbegin(); folder != pending.Folders.rend(); ++folder) {
        ::rmdir(folder->c_str());  // only where it is empty: nothing but ours was in it
      }
      // The end the signal would have given: its default action, from here.
      std::signal(signal, SIG_DFL);
      sigset_t only;
      sigemptyset(&only);
      sigaddset(&only, signal);
      ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
      std::raise(signal);
      ::_exit(128 + signal);
    }).detach();
  } catch (const std::system_error&) {
    // No thread for the signals: they end the process as before.
    ::pthread_sigmask(SIG_UNBLOCK, &signals, nullptr);
  }
}

void ForgetTemporary(const fs::path& temporary) {
  Leftovers& pending = Pending();
  const Held hold(pending.Lock);
  Forget(pending.Files, temporary);
}

// ---- AtomicOutputFile ---------------------------------------------------------

AtomicOutputFile::~AtomicOutputFile() { Discard(); }

AtomicOutputFile::AtomicOutputFile(AtomicOutputFile&& other) noexcept
    : target_(std::move(other.target_)),
      temporary_(std::move(other.temporary_)),
      file_(std::exchange(other.file_, nullptr)),
      unnamed_(std::exchange(other.unnamed_, false)),
      error_(std::move(other.error_)) {
  other.temporary_.clear();
}

void AtomicOutputFile::Fail(const std::string& reason) {
  if (error_.empty()) error_ = target_.string() + ": cannot write: " + reason;
}

bool AtomicOutputFile::Open(const fs::path& target, bool executable) {
  Discard();
  error_.clear();
  target_ = target;
  int fd = CreateUnnamed(target);
  if (fd >= 0) {
    unnamed_ = true;
    temporary_ = DescriptorPath(fd);
  } else {
    fs::path created;
    fd = CreateFresh(target, "kinetra", created);
    if (fd < 0) {
      Fail(Reason(errno));
      return false;
    }
    temporary_ = created;
  }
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

bool AtomicOutputFile::Flush() {
  if (file_ == nullptr) {
    Fail("the file is not open");
    return false;
  }
  if (std::fflush(file_) != 0) Fail(Reason(errno));
  // EINVAL: the file system keeps nothing to sync (a RAM disk, say).
  if (error_.empty() && ::fsync(::fileno(file_)) != 0 && errno != EINVAL) Fail(Reason(errno));
  return error_.empty();
}

// A file without a name gets a hidden one, which is known to the signal
// handling until its owner renames or removes it.
bool AtomicOutputFile::GiveHiddenName() {
  if (!unnamed_) return true;
  fs::path linked;
  if (LinkHidden(::fileno(file_), target_, linked) != 0) {
    Fail(Reason(errno));
    return false;
  }
  temporary_ = linked;
  unnamed_ = false;
  return true;
}

bool AtomicOutputFile::Finish() {
  if (!Flush() || !GiveHiddenName()) {
    Discard();
    return false;
  }
  if (std::fclose(file_) != 0) Fail(Reason(errno));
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
      Fail(Reason(errno));
      Discard();
      return false;
    }
  }
  if (std::fclose(file_) != 0) Fail(Reason(errno));
  file_ = nullptr;
  if (!error_.empty()) {
    if (temporary_.empty()) ::unlink(target_.c_str());  // linked in already: it is ours
    Discard();
    return false;
  }
  if (!temporary_.empty()) {
    if (::rename(temporary_.c_str(), target_.c_str()) != 0) {
      Fail(Reason(errno));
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
  if (file.Unnamed() && unnamedOpen_ < UnnamedAtOnce()) {
    if (!file.Flush()) {
      const std::string error = file.Error();
      file.Discard();
      return Fail(error);
    }
    Staged staged;
    staged.Target = file.Target();
    staged.Unnamed = std::make_unique<AtomicOutputFile>(std::move(file));
    staged_.push_back(std::move(staged));
    ++unnamedOpen_;
    return true;
  }
  if (!file.Finish()) return Fail(file.Error());
  Staged staged;
  staged.Target = file.Target();
  staged.Temporary = file.Temporary();
  staged_.push_back(std::move(staged));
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

bool OutputFiles::Commit() {
  Leftovers& pending = Pending();
  const Held hold(pending.Lock);  // a signal waits until the files are in place or back
  if (!error_.empty()) {
    RollBack();
    return false;
  }
  // The files kept open without a name get hidden names for the renames.
  for (Staged& s : staged_) {
    if (!s.Unnamed) continue;
    if (!s.Unnamed->Finish()) {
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
      Fail(s.Target.string() + ": cannot write: " + Reason(errno));
      RollBack();
      return false;
    }
    s.RenamedIn = true;
  }
  std::vector<fs::path> folders;
  for (const Staged& s : staged_) {
    if (!s.Backup.empty()) ::unlink(s.Backup.c_str());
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
            ": cannot put the file back as it was: " + Reason(errno) +
            (s->Backup.empty() ? std::string() : " (it is kept as " + s->Backup.string() + ")");
      }
    } else if (!s->Backup.empty()) {
      ::unlink(s->Backup.c_str());
    }
    if (!s->RenamedIn && !s->Temporary.empty()) ::unlink(s->Temporary.c_str());
    if (!s->Temporary.empty()) Forget(pending.Files, s->Temporary);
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
