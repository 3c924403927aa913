// The JPEG reader (see picture_harness.h).
#include "fuzz/picture_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return fuzz::DecodePictureInput(data, size, "\xFF\xD8\xFF");
}
