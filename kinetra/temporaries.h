// The atomic writer's temporaries (output_file.h), shared by its files: the
// hidden names beside a target, files created or linked under them, files
// without a name, and the registry of what a signal must remove before the
// process ends (RemoveTemporariesOnSignals). Nothing outside the writer
// includes this.
#pragma once

#include <sys/types.h>

#include <cerrno>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace kinetra {

// The folder of `file`, "." for a bare name.
std::filesystem::path FolderOf(const std::filesystem::path& file);

// ".<target's name>.<kind>-<random>" beside the target: twelve letters and
// digits from the system's random source, so that no one can foretell it.
std::filesystem::path HiddenName(const std::filesystem::path& target, const char* kind);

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
Leftovers& Pending();
using Held = std::lock_guard<std::recursive_mutex>;
void Forget(std::set<std::string>& names, const std::filesystem::path& name);

// Makes something under a fresh hidden name beside `target` with `make`,
// which returns false with errno set when it cannot: each name is known to
// the signal handling while it is tried, and stays known once made. A name
// that is taken is followed by another. False with errno set on failure.
template <typename Make>
bool MakeUnderFreshName(const std::filesystem::path& target, const char* kind,
                        std::filesystem::path& made, Make make) {
  Leftovers& pending = Pending();
  const Held hold(pending.Lock);
  for (int attempt = 0; attempt < 64; ++attempt) {
    const std::filesystem::path name = HiddenName(target, kind);
    pending.Files.insert(name.string());
    if (make(name)) {
      made = name;
      return true;
    }
    const int error = errno;
    Forget(pending.Files, name);
    if (error != EEXIST) {
      errno = error;
      return false;
    }
  }
  errno = EEXIST;
  return false;
}

// Creates a new, empty file of a fresh hidden name beside `target`, made
// known to the signal handling, never through what is already there. The
// descriptor, or -1 with errno set on failure.
int CreateFresh(const std::filesystem::path& target, const char* kind,
                std::filesystem::path& created);

// "/proc/self/fd/N": the name by which an open file without one is linked
// into a folder, or opened again.
std::filesystem::path DescriptorPath(int fd);

// A new file without a name in the folder of `target` (O_TMPFILE), which
// vanishes with the process unless it is linked in; -1 where the file system
// or the kernel has none, or /proc is not there to link it through.
int CreateUnnamed(const std::filesystem::path& target);

// Links the open file `fd`, which has no name, under a fresh hidden name
// beside `target`, made known to the signal handling. -1 with errno set on
// failure, else 0.
int LinkHidden(int fd, const std::filesystem::path& target, std::filesystem::path& linked);

mode_t CurrentUmask();

// Makes the renames in `folder` last through a crash. Best effort: some
// file systems cannot sync a folder, and the files are in place either way.
void SyncFolder(const std::filesystem::path& folder);

}  // namespace kinetra
