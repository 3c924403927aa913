#include "platform/emulated/emulated_pc.h"
