#include "platform/console.h"

// ASCII letters only: the code page's accented letters (128..255) stay as
// they are, as the run-time library's UpCase leaves them.
Byte UpperCase(Byte c) { return c >= 'a' && c <= 'z' ? static_cast<Byte>(c - ('a' - 'A')) : c; }
