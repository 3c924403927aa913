#include "kinetra/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>
#include <system_error>

#include "kinetra/report.h"
#include "rootfile/root_file_check.h"

namespace kinetra {

Bytes ReadWholeFile(const std::filesystem::path& file, size_t limit) {
  const std::string name = file.string();
  // Opened without waiting: a named pipe would otherwise hold the open until
  // something writes to it, and a device may never end. What it is comes
  // from the open descriptor, so nothing can be swapped in between.
  const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) throw KinetraError(name, "cannot open it: " + SystemReason(errno));
  struct Closer {
    int Fd;
    ~Closer() { ::close(Fd); }
  } closer{fd};
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    throw KinetraError(name, std::string("cannot read (") + std::strerror(errno) + ")");
  }
  if (S_ISDIR(info.st_mode)) throw KinetraError(name, "is a directory");
  if (!S_ISREG(info.st_mode)) {
    const char* kind = S_ISFIFO(info.st_mode)   ? "a named pipe"
                       : S_ISSOCK(info.st_mode) ? "a socket"
                                                : "a device";
    throw KinetraError(name, std::string("not a regular file (") + kind + "); cannot read it");
  }
  if (static_cast<uint64_t>(info.st_size) > limit) {
    throw KinetraError(name, "file is too large (" + std::to_string(info.st_size) + " bytes)");
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  Bytes contents(static_cast<size_t>(info.st_size));
  size_t done = 0;
  while (done < contents.size()) {
    const ssize_t got = ::read(fd, contents.data() + done, contents.size() - done);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0)
      throw KinetraError(name, std::string("cannot read (") + std::strerror(errno) + ")");
    if (got == 0) break;  // the file became shorter meanwhile
    done += static_cast<size_t>(got);
  }
  contents.resize(done);
  return contents;
}

Bytes ReadRootFile(const std::filesystem::path& file) {
  // Far more than the largest show (70 pictures of 65000 bytes behind the
  // table); a larger file is judged by its start alone.
  constexpr size_t kLimit = 64u << 20;
  std::error_code error;
  if (std::filesystem::is_regular_file(file, error)) {
    const uintmax_t size = std::filesystem::file_size(file, error);
    if (!error && size > kLimit) {
      Bytes head(kRootFileHeadBytes);
      std::ifstream in(file, std::ios::binary);
      in.read(reinterpret_cast<char*>(head.data()), static_cast<std::streamsize>(head.size()));
      head.resize(static_cast<size_t>(in.gcount()));
      const std::string problem = NotARootFile(head.data(), head.size(), size);
      if (!problem.empty()) throw KinetraError(file.string(), problem);
    }
  }
  Bytes bytes = ReadWholeFile(file, kLimit);
  const std::string problem = NotARootFile(bytes.data(), bytes.size(), bytes.size());
  if (!problem.empty()) throw KinetraError(file.string(), problem);
  return bytes;
}

}  // namespace kinetra
