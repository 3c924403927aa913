// What the program gives the machine that starts it: its entry point and its
// built-in root name. The program defines both; the machine's start-up calls
// the one (start.S on DOS, emu::Run on the emulated PC), and whoever puts the
// program on a machine fills in the other: a tool in a copy of the program's
// file, the emulated PC from its configuration before it starts the program.
#pragma once

#include "platform/types.h"

// The program: start-up, main sequence, exit. Never returns.
[[noreturn]] void PlayerMain();

// The built-in root name as it lies in the program's data: a fixed marker,
// then the length byte 11 and the 11 characters, blank-filled. A tool finds
// the marker in a copy of the program's file and fills in the name. The
// marker's bytes occur only here in the program's image; a tool takes them
// from BuiltInRootName.Marker.
struct BuiltInRootNameField {
  char Marker[16];
  Byte Length;
  char Name[11];
};
extern BuiltInRootNameField BuiltInRootName;
