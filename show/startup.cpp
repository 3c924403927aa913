#include "platform/runtime.h"
#include "show/show.h"

void PlayerMain() { ProgramExit(0); }
