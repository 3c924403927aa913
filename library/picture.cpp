#include "library/library.h"

void LoadPicture(Integer) {}
void DecodePicture(const Byte*, Word, Byte*) {}
