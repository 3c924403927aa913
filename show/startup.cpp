// The program: start-up in its fixed order, the show, the closing notice.
#include "display/display.h"
#include "platform/console.h"
#include "platform/program.h"
#include "platform/runtime.h"
#include "show/show.h"

namespace {

// The text goes through MakeTextLine because ConsoleWriteLine is given the line's Text, not a C
// string.
void WriteLine(const char* text) {
  const TextLine line = MakeTextLine(text);
  ConsoleWriteLine(line.Text);
}

}  // namespace

void PlayerMain() {
  RunTimeStart();
  ConsoleStart();
  InitConfig();
  InitDisplay();

  // Must precede RunShow, which tests SlideCount and indexes the table at once.
  LoadSlideTable();
  RunShow();
  // Needed for an empty show too, where RunShow returns before touching the video mode.
  SetVideoMode(ModeIndexText);
  ConsoleClearScreen();
  ConsoleSetTextColour(7);
  WriteLine("TALONIX slide show player (C) 2026 the TALONIX project");
  WriteLine("                         1207 Lantern Row, Suite 4");
  WriteLine("                         Maple Hollow, OR 97999");
  WriteLine("                         (503) 555-0142");
  WriteLine("");
  ProgramExit(0);
}
