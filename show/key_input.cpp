// Whole keystrokes: character code, upper-cased on request, or Escape and
// the scan code for an extended key.
#include "platform/console.h"
#include "show/show.h"

// Blocks in ReadKeyChar until a keystroke is queued (Ctrl-Break ends the
// program instead). The show calls it only once KeyWaiting says a key is
// there, and an extended key's scan code follows at once, so there it
// returns without waiting.
void ReadKeyCode(Integer& key, Integer& extendedCode, bool makeUpper) {
  extendedCode = 0;
  Byte ch = ReadKeyChar();
  key = makeUpper ? UpperCase(ch) : ch;
  if (key == 0) {
    // The console hands out an extended key as 0, then its scan code.
    key = 27;
    ch = ReadKeyChar();
    extendedCode = ch;
  }
}
