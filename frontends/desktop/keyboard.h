// Translates key presses in the desktop window into the keystrokes that the
// PC BIOS would put in its keyboard queue for a US keyboard.
#pragma once

#include <SDL.h>

#include "platform/emulated/emulated_pc.h"

namespace desk {

enum class KeyAction {
  None,              // the BIOS queues nothing for this key (a lone Shift, ...)
  Queue,             // put `Key` into the keyboard queue
  ToggleFullscreen,  // Alt+Enter: the window's own business, not the program's
};

struct KeyResult {
  KeyAction Action = KeyAction::None;
  emu::Keystroke Key;
};

// The keystroke for a key pressed at physical position `scancode` with the
// modifiers `mods` (Shift, Ctrl, Alt, Caps Lock, Num Lock). Positions are read
// as on a US keyboard, whatever layout the host uses, as DOS without a
// keyboard driver does. Ctrl+Pause (and Ctrl+Scroll Lock) is Ctrl-Break.
KeyResult TranslateKey(SDL_Scancode scancode, Uint16 mods);

}  // namespace desk
