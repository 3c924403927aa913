// Key names for scripted keystrokes, with the character and scan codes the
// PC keyboard BIOS puts in its queue for them (US layout).
#include "platform/emulated/emulated_pc.h"
#include "platform/host/code_page_437.h"
#include "platform/host/pc_keyboard.h"

namespace emu {

std::optional<Keystroke> ParseKeyName(std::string_view name) {
  if (name.size() == 1) {
    // A printable character: the key that gives it, alone or with Shift.
    const char c = name[0];
    if (c < ' ' || c > '~') return std::nullopt;
    for (const PcTypewriterKey& key : PcTypewriterKeys) {
      if (key.Plain == c || key.Shifted == c)
        return Keystroke{static_cast<Byte>(c), key.Scan, false};
    }
    return std::nullopt;
  }
  if (SameIgnoringCase(name, "CtrlBreak")) return Keystroke{0, 0, true};
  for (const PcTypewriterKey& key : PcTypewriterKeys) {
    if (key.Name != nullptr && SameIgnoringCase(name, key.Name)) {
      return Keystroke{static_cast<Byte>(key.Plain), key.Scan, false};
    }
    if (key.Plain == 'c' && SameIgnoringCase(name, "CtrlC")) {
      return Keystroke{static_cast<Byte>(key.Ctrl), key.Scan, false};
    }
  }
  for (const PcFunctionKey& key : PcFunctionKeys) {
    if (SameIgnoringCase(name, key.Name)) return Keystroke{0, key.Plain, false};
  }
  for (const PcCursorKey& key : PcCursorKeys) {
    if (SameIgnoringCase(name, key.Name)) return Keystroke{0, key.Scan, false};
  }
  return std::nullopt;
}

}  // namespace emu
