// The player in the browser: the page writes the root file into the file
// system of the WebAssembly module and calls talonix_web_play, which runs the
// show to its end (sleeping through Asyncify) and returns its exit code.
#include <emscripten.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/host/root_file_check.h"
#include "platform/web/web_player.h"

// Whether the file at `path` in the module's file system is plainly no root
// file: "" when it may be one, else "not a TALONIX show (...)", the same
// words as every other program's (platform/host/root_file_check.h). The text
// lasts until the next call.
extern "C" EMSCRIPTEN_KEEPALIVE const char* talonix_web_check(const char* path) {
  static std::string verdict;
  verdict.clear();
  std::FILE* file = std::fopen(path, "rb");
  if (file == nullptr) return "";
  std::vector<Byte> head(kRootFileHeadBytes);
  const size_t got = std::fread(head.data(), 1, head.size(), file);
  std::fseek(file, 0, SEEK_END);
  const long size = std::ftell(file);
  std::fclose(file);
  verdict = NotARootFile(head.data(), got, size < 0 ? got : static_cast<uint64_t>(size));
  return verdict.c_str();
}

extern "C" EMSCRIPTEN_KEEPALIVE int talonix_web_play(const char* rootFile,
                                                     uint32_t startHundredths) {
  static web::WebPlayer player;
  return emu::Run(player.MakeConfig(rootFile, startHundredths)).ExitCode;
}

int main() { return 0; }
