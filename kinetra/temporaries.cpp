#include "kinetra/temporaries.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <random>
#include <system_error>
#include <thread>

#include "kinetra/output_file.h"

namespace kinetra {

namespace fs = std::filesystem;

fs::path FolderOf(const fs::path& file) {
  fs::path folder = file.parent_path();
  return folder.empty() ? fs::path(".") : folder;
}

namespace {

// Twelve letters and digits from the system's random source: about 71 bits,
// so the names of temporaries cannot be foretold.
std::string RandomTag() {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device source;
  std::string tag;
  for (int i = 0; i < 12; ++i) tag += kAlphabet[source() % (sizeof kAlphabet - 1)];
  return tag;
}

}  // namespace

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

Leftovers& Pending() {
  static Leftovers* const pending = new Leftovers;
  return *pending;
}

void Forget(std::set<std::string>& names, const fs::path& name) { names.erase(name.string()); }

int CreateFresh(const fs::path& target, const char* kind, fs::path& created) {
  int fd = -1;
  // O_EXCL with O_CREAT never opens what is already there, a symbolic link
  // included, and O_NOFOLLOW says so twice.
  const auto create = [&fd](const fs::path& name) {
    fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    return fd >= 0;
  };
  return MakeUnderFreshName(target, kind, created, create) ? fd : -1;
}

fs::path DescriptorPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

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

int LinkHidden(int fd, const fs::path& target, fs::path& linked) {
  const fs::path from = DescriptorPath(fd);
  const auto link = [&from](const fs::path& name) {
    return ::linkat(AT_FDCWD, from.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
  };
  return MakeUnderFreshName(target, "kinetra", linked, link) ? 0 : -1;
}

mode_t CurrentUmask() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

void SyncFolder(const fs::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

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

}  // namespace kinetra
