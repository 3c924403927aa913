// Whole keystrokes: character code, upper-cased on request, or Escape and
// the scan code for an extended key.
#include "platform/console.h"
#include "show/show.h"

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
