// talonix: the slide-show player on the desktop. Run it with no arguments in
// the directory that holds its root file.
#include <cstdio>
#include <string>

#include "platform/desktop/desktop_player.h"

int main() {
  desk::DesktopPlayer player;
  std::string error;
  if (!player.Open(error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return desk::kNoDisplayExitCode;
  }
  desk::InstallBreakSignal();
  const emu::RunResult result = emu::Run(player.MakeConfig());
  player.Close();
  return result.ExitCode;
}
