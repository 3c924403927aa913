// The program: start-up in its fixed order, the show, the closing notice.
#include "display/display.h"
#include "platform/console.h"
#include "platform/runtime.h"
#include "show/show.h"

namespace {

void WriteLine(const char* text) {
  Byte line[256];
  line[0] = 0;
  while (text[line[0]] != 0 && line[0] < 255) {
    line[line[0] + 1] = static_cast<Byte>(text[line[0]]);
    line[0] = static_cast<Byte>(line[0] + 1);
  }
  ConsoleWriteLine(line);
}

}  // namespace

void PlayerMain() {
  RunTimeStart();
  ConsoleStart();
  InitConfig();
  InitDisplay();

  LoadSlideTable();
  RunShow();
  SetVideoMode(5);
  ConsoleClearScreen();
  ConsoleSetTextColour(7);
  WriteLine("TALONIX slide show player (C) 2026 the TALONIX project");
  WriteLine("                         1207 Lantern Row, Suite 4");
  WriteLine("                         Maple Hollow, OR 97999");
  WriteLine("                         (503) 555-0142");
  WriteLine("");
  ProgramExit(0);
}
