// The console of the emulated PC mirrored on the host's terminal: each line
// the program writes becomes a line on standard output, and where standard
// output is a terminal, clearing the screen and the text attribute become the
// usual escape sequences. Every line that sets colours resets them at its end,
// so the terminal is in its normal state whenever and however the program ends.
// Whether a terminal is there at all decides how the window ends.
#pragma once

#include <string>
#include <string_view>

#include "platform/types.h"

namespace desk {

// A terminal shows what the player writes: standard output or standard error
// is a terminal (a player started from a shell, its output piped through
// `tee` or `less` included). Not so for a player started from a file manager
// or a desktop menu (talonix.desktop says Terminal=false), whose output goes
// to a log or nowhere: there the window keeps the last screen after the end.
bool TerminalAttached();

// The select-graphic-rendition sequence for a PC text attribute (bits 0..3
// foreground, 4..6 background, 7 blink), or "" for 07h, light grey on black,
// which the terminal's own default colours stand for.
std::string AttributeSgr(Byte attribute);

// The bytes that show one console line: on a terminal (`ansi`), a carriage
// return first (it overwrites a "^C" that the terminal echoed itself), then
// the colours, the text and the colour reset; otherwise the text alone. Both
// end with a line feed.
std::string ConsoleLineBytes(std::string_view text, Byte attribute, bool ansi);

// The bytes that clear the screen in `attribute` with the cursor going
// top-left; nothing where standard output is not a terminal.
std::string ConsoleClearBytes(Byte attribute, bool ansi);

}  // namespace desk
