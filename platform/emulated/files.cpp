// DOS file services over a host directory that stands for the current
// directory of the only drive. Names are looked up ignoring case, as DOS
// does; the host files are only ever read. A run may name a host file that
// stands for the root file wherever it lies (Config::RootFile).
#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/console.h"
#include "platform/emulated/machine_state.h"
#include "platform/host/code_page_437.h"

using emu::MachineState;
using emu::State;

namespace {

namespace fs = std::filesystem;

// DOS error codes.
enum : Word {
  DosFileNotFound = 2,
  DosPathNotFound = 3,
  DosTooManyOpenFiles = 4,
  DosAccessDenied = 5,
  DosInvalidHandle = 6,
  DosReadFault = 30,
};

constexpr size_t kNameRoom = 79;

// The entry of `directory` named `name` ignoring case; an exact match wins.
std::optional<fs::path> FindEntry(const fs::path& directory, const std::string& name) {
  std::error_code error;
  if (fs::exists(directory / name, error) && !error) return directory / name;
  fs::directory_iterator it(directory, error);
  if (error) return std::nullopt;
  for (const fs::directory_entry& entry : it) {
    if (SameIgnoringCase(entry.path().filename().string(), name)) return entry.path();
  }
  return std::nullopt;
}

struct Resolved {
  Word Code = 0;
  fs::path Path;
  bool RootFile = false;  // the host file given for the root file
};

// Walks a DOS name from the emulated directory. A drive letter names the
// only drive; a leading backslash its root, which is the same directory;
// ".." never leads out of it.
Resolved Resolve(const fs::path& root, std::string name) {
  if (name.size() >= 2 && name[1] == ':') name.erase(0, 2);
  std::vector<std::string> parts;
  std::string part;
  for (char c : name) {
    if (c == '\\' || c == '/') {
      parts.push_back(part);
      part.clear();
    } else {
      part.push_back(c);
    }
  }
  if (part.empty()) return {DosFileNotFound, {}};
  std::vector<fs::path> trail{root};
  for (const std::string& directory : parts) {
    if (directory.empty() || directory == ".") continue;
    if (directory == "..") {
      if (trail.size() > 1) trail.pop_back();
      continue;
    }
    const std::optional<fs::path> found = FindEntry(trail.back(), directory);
    std::error_code error;
    if (!found || !fs::is_directory(*found, error)) return {DosPathNotFound, {}};
    trail.push_back(*found);
  }
  if (part == "." || part == "..") return {DosAccessDenied, {}};
  const std::optional<fs::path> found = FindEntry(trail.back(), part);
  if (!found) return {DosFileNotFound, {}};
  return {0, *found};
}

emu::OpenFile* FileOf(MachineState& m, const FileRecord& file) {
  if (file.Handle < emu::kFirstHandle || file.Handle >= emu::kFirstHandle + emu::kMaxOpenFiles) {
    return nullptr;
  }
  emu::OpenFile& open = m.Files[file.Handle - emu::kFirstHandle];
  return open.Fd >= 0 ? &open : nullptr;
}

Word Open(MachineState& m, FileRecord& file, const Byte* name, Word recordSize) {
  std::string dosName(reinterpret_cast<const char*>(name + 1), name[0]);
  if (dosName.size() > kNameRoom) dosName.resize(kNameRoom);
  // DOS takes the name as an ASCIIZ string: a zero byte ends it.
  if (const size_t zero = dosName.find('\0'); zero != std::string::npos) dosName.resize(zero);

  size_t slot = 0;
  while (slot < m.Files.size() && m.Files[slot].Fd >= 0) ++slot;
  if (slot == m.Files.size()) return DosTooManyOpenFiles;

  // The root file given as a host file answers to the very name the player
  // forms for it (its built-in root name and ".exe"), in any case.
  Resolved resolved;
  if (!m.Setup.RootFile.empty() && SameIgnoringCase(dosName, m.RootFileDosName)) {
    resolved = Resolved{0, m.Setup.RootFile, true};
  } else {
    resolved = Resolve(m.Setup.Directory, dosName);
  }
  if (resolved.Code != 0) return resolved.Code;
  // Opened without waiting, since a named pipe would hold open() until
  // something writes to it; what the name is comes from the descriptor.
  const int fd = ::open(resolved.Path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? DosFileNotFound : DosAccessDenied;
  struct stat info;
  if (::fstat(fd, &info) != 0) {
    ::close(fd);
    return DosAccessDenied;
  }
  // Only regular files are files to the program. A folder, a named pipe, a
  // socket or a host device is refused with access denied: DOS's answer
  // when the name is there but is nothing it can open as a file (as for a
  // directory); "file not found" would tell the program that the name is
  // free. The read-only attribute is the owner's write bit; the host process
  // may have the right to write anyway, so its access rights are not asked.
  // A root file given as a host file has no read-only attribute: the user
  // chose it to be played, wherever it lies (a read-only folder, a disc), and
  // it is only ever read.
  if (!S_ISREG(info.st_mode) || (!resolved.RootFile && (info.st_mode & S_IWUSR) == 0)) {
    ::close(fd);
    return DosAccessDenied;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  m.Files[slot] = emu::OpenFile{fd, 0};
  file.Handle = static_cast<Word>(emu::kFirstHandle + slot);
  file.RecordSize = recordSize;
  return 0;
}

}  // namespace

Word FileOpen(FileRecord& file, const Byte* name, Word recordSize) {
  MachineState& m = State();
  m.Operation();
  const Word code = Open(m, file, name, recordSize);
  if (emu::Observer* watch = m.Watch()) {
    watch->FileOpened(m, std::string_view(reinterpret_cast<const char*>(name + 1), name[0]), code);
  }
  return code;
}

Word FileSeek(FileRecord& file, LongInt position) {
  MachineState& m = State();
  m.Operation();
  emu::OpenFile* open = FileOf(m, file);
  if (open == nullptr) return DosInvalidHandle;
  // DOS takes the position as an unsigned 32-bit offset in CX:DX.
  open->Position = static_cast<uint32_t>(position);
  return 0;
}

Word FileReadBlock(FileRecord& file, Byte* buffer, Word count) {
  MachineState& m = State();
  m.Operation();
  emu::OpenFile* open = FileOf(m, file);
  if (open == nullptr) return DosInvalidHandle;
  size_t done = 0;
  while (done < count) {
    const ssize_t got =
        ::pread(open->Fd, buffer + done, count - done, static_cast<off_t>(open->Position) + done);
    if (got < 0) {
      if (errno == EINTR) continue;
      open->Position += static_cast<uint32_t>(done);
      return DosReadFault;
    }
    if (got == 0) break;
    done += static_cast<size_t>(got);
  }
  open->Position += static_cast<uint32_t>(done);
  return done < count ? ErrorShortRead : 0;
}

Word FileClose(FileRecord& file) {
  MachineState& m = State();
  m.Operation();
  emu::OpenFile* open = FileOf(m, file);
  if (open == nullptr) return DosInvalidHandle;
  ::close(open->Fd);
  *open = emu::OpenFile{};
  return 0;
}
