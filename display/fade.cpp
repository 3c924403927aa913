#include "display/display.h"

void FadeTransition(const Byte*, Byte*) {}
