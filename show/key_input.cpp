#include "show/show.h"

void ReadKeyCode(Integer& key, Integer& extendedCode, bool) {
  key = 0;
  extendedCode = 0;
}
