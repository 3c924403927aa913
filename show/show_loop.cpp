#include "show/show.h"

void RunShow() {}
