// PNG files for the picture tests, of any size and colour type, written
// with libspng: 8 bits a sample, with a palette and its transparency where
// given.
#pragma once

#include <gtest/gtest.h>
#include <spng.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace talonix_test {

// Encodes the samples straight into memory and returns a copy of the finished bytes, so a test
// needs no file on disk. The header is set first because libspng checks the palette against it,
// and the palette comes before its transparency for the same reason. The samples are rows without
// padding, and their count must match exactly: 2 by 2 pixels of RGB take 12 bytes.
inline std::vector<uint8_t> Png(int width, int height, uint8_t colourType,
                                const std::vector<uint8_t>& data,
                                const std::vector<std::array<uint8_t, 3>>& palette = {},
                                const std::vector<uint8_t>& paletteAlpha = {}) {
  spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
  spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1);
  spng_ihdr ihdr{};
  ihdr.width = width;
  ihdr.height = height;
  ihdr.bit_depth = 8;
  ihdr.color_type = colourType;
  spng_set_ihdr(ctx, &ihdr);
  if (!palette.empty()) {
    spng_plte plte{};
    plte.n_entries = static_cast<uint32_t>(palette.size());
    for (size_t i = 0; i < palette.size(); ++i) {
      plte.entries[i] = {palette[i][0], palette[i][1], palette[i][2], 0};
    }
    spng_set_plte(ctx, &plte);
  }
  // Palette entries past the end of a shorter list stay opaque.
  if (!paletteAlpha.empty()) {
    spng_trns trns{};
    trns.n_type3_entries = static_cast<uint32_t>(paletteAlpha.size());
    std::copy(paletteAlpha.begin(), paletteAlpha.end(), trns.type3_alpha);
    spng_set_trns(ctx, &trns);
  }
  EXPECT_EQ(spng_encode_image(ctx, data.data(), data.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE),
            0);
  size_t length = 0;
  int error = 0;
  auto* buffer = static_cast<uint8_t*>(spng_get_png_buffer(ctx, &length, &error));
  // A null buffer gives an empty vector.
  std::vector<uint8_t> out(buffer, buffer + (buffer != nullptr ? length : 0));
  // The buffer from spng_get_png_buffer belongs to the caller; spng_ctx_free leaves it alone.
  std::free(buffer);
  spng_ctx_free(ctx);
  return out;
}

}  // namespace talonix_test
