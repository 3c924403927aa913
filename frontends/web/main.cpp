// The player in the browser: the page writes the root file into the file
// system of the WebAssembly module and calls talonix_web_play, which runs the
// show to its end (sleeping through Asyncify) and returns its exit code.
#include <emscripten.h>

#include <cstdint>

#include "frontends/web/web_player.h"

extern "C" EMSCRIPTEN_KEEPALIVE int talonix_web_play(const char* rootFile,
                                                     uint32_t startHundredths) {
  static web::WebPlayer player;
  return emu::Run(player.MakeConfig(rootFile, startHundredths)).ExitCode;
}

int main() { return 0; }
