#include "display/display.h"

void ShowPicture(const Byte*, Byte*, Integer) {}
