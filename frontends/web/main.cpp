// The player in the browser: the page writes the root file into the file
// system of the WebAssembly module and calls talonix_web_play, which runs the
// show to its end (sleeping through Asyncify) and returns its exit code.
#include <emscripten.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "frontends/web/web_player.h"
#include "rootfile/root_file_check.h"

// Whether the file at `path` in the module's file system is plainly no root
// file: "" when it may be one, else "not a TALONIX show (...)", the same
// words as every other program's (rootfile/root_file_check.h). The text
// lasts until the next call.
extern "C" EMSCRIPTEN_KEEPALIVE const char* talonix_web_check(const char* path) {
  static std::string verdict;
  verdict.clear();
  const int fd = ::open(path, O_RDONLY);
  if (fd < 0) return "";
  const std::vector<Byte> head = ReadRootFileHead(fd);
  struct stat info;
  const uint64_t size = ::fstat(fd, &info) == 0 ? static_cast<uint64_t>(info.st_size) : head.size();
  ::close(fd);
  verdict = NotARootFile(head.data(), head.size(), size);
  return verdict.c_str();
}

extern "C" EMSCRIPTEN_KEEPALIVE int talonix_web_play(const char* rootFile,
                                                     uint32_t startHundredths) {
  static web::WebPlayer player;
  return emu::Run(player.MakeConfig(rootFile, startHundredths)).ExitCode;
}

int main() { return 0; }
