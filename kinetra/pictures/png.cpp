/*
 * Turns pixel arrays into PNG bytes and back through libspng. One-off pictures go through
 * EncodePng, which builds a context, sets the header and palette, encodes into a buffer of
 * libspng's and copies that out; the indexed variants widen the palette first and end there.
 * FramePngEncoder also makes a context for each picture, but feeds it blocks that outlive the
 * context, reached through a thread-local pointer that is set only while Encode runs. The encoders
 * report failure as an empty result, with the reason passed on by Check.
 */
#include "kinetra/pictures/png.h"

#include <spng.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "kinetra/report.h"

namespace kinetra {
namespace {

struct ContextDeleter {
  void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};
using Context = std::unique_ptr<spng_ctx, ContextDeleter>;

// Writes `error` only on failure, so a chain of checks joined by && or || stops at the first
// failing call and keeps that call's message.
bool Check(int code, std::string* error) {
  if (code == 0) return true;
  if (error != nullptr) *error = spng_strerror(code);
  return false;
}

// The 256 colours of `palette8` (R, G, B, 8 bits each) as a PNG palette.
spng_plte PaletteOf(const uint8_t* palette8) {
  spng_plte plte{};
  plte.n_entries = 256;
  for (int i = 0; i < 256; ++i) {
    plte.entries[i].red = palette8[i * 3];
    plte.entries[i].green = palette8[i * 3 + 1];
    plte.entries[i].blue = palette8[i * 3 + 2];
  }
  return plte;
}

}  // namespace

std::vector<uint8_t> EncodePng(const uint8_t* pixels, uint32_t width, uint32_t height,
                               const uint8_t* palette8, std::string* error) {
  Context ctx(spng_ctx_new(SPNG_CTX_ENCODER));
  if (!ctx) {
    if (error != nullptr) *error = "out of memory";
    return {};
  }
  spng_ihdr ihdr{};
  ihdr.width = width;
  ihdr.height = height;
  ihdr.bit_depth = 8;
  ihdr.color_type = palette8 != nullptr ? SPNG_COLOR_TYPE_INDEXED : SPNG_COLOR_TYPE_TRUECOLOR;
  // One byte a pixel with a palette, three without: 320 x 200 gives 64000 or 192000. Widening to
  // size_t before multiplying keeps the product from wrapping at 32 bits.
  const size_t size = size_t{width} * height * (palette8 != nullptr ? 1 : 3);
  if (!Check(spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1), error) ||
      !Check(spng_set_ihdr(ctx.get(), &ihdr), error)) {
    return {};
  }
  if (palette8 != nullptr) {
    spng_plte plte = PaletteOf(palette8);
    if (!Check(spng_set_plte(ctx.get(), &plte), error)) return {};
  }
  if (!Check(spng_encode_image(ctx.get(), pixels, size, SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE),
             error)) {
    return {};
  }
  size_t length = 0;
  int code = 0;
  void* buffer = spng_get_png_buffer(ctx.get(), &length, &code);
  if (buffer == nullptr) {
    // A null buffer with code 0 would pass Check and leave `error` unset, so an internal error
    // stands in for the missing code.
    Check(code != 0 ? code : SPNG_EINTERNAL, error);
    return {};
  }
  std::vector<uint8_t> png(static_cast<uint8_t*>(buffer), static_cast<uint8_t*>(buffer) + length);
  // libspng hands the finished buffer over to the caller, and this context uses the default malloc
  // family, so it is released with free once copied.
  std::free(buffer);
  return png;
}

std::vector<uint8_t> EncodeIndexedPng(const uint8_t* pixels, uint32_t width, uint32_t height,
                                      const uint8_t* dac768, std::string* error) {
  uint8_t palette8[768];
  for (int i = 0; i < 768; ++i) palette8[i] = WidenDacComponent(dac768[i]);
  return EncodePng(pixels, width, height, palette8, error);
}

Bytes EncodeIndexedPng(const Bytes& pixels, const Palette6& palette) {
  // The pointer overload can't tell how many pixels it was given, so the size is checked here,
  // before the length is lost.
  if (pixels.size() != PictureSize) throw KinetraError("a picture must hold 64000 pixels");
  std::string error;
  Bytes out = EncodeIndexedPng(pixels.data(), ScreenColumns, ScreenRows, palette.data(), &error);
  if (out.empty()) throw KinetraError("PNG encoder: " + error);
  return out;
}

// ---- FramePngEncoder ----------------------------------------------------------

struct FramePngEncoder::Memory {
  struct Block {
    void* Pointer = nullptr;
    size_t Capacity = 0;
    bool Used = false;
  };
  std::vector<Block> Blocks;

  ~Memory() {
    for (const Block& block : Blocks) std::free(block.Pointer);
  }

  // The smallest free block that holds `size` bytes, else a new one.
  void* Take(size_t size) {
    Block* best = nullptr;
    for (Block& block : Blocks) {
      // With blocks of 100, 300 and 200 bytes free, a request for 150 first settles on 300, then
      // on 200, which leaves the largest for a larger request.
      if (!block.Used && block.Capacity >= size &&
          (best == nullptr || block.Capacity < best->Capacity)) {
        best = &block;
      }
    }
    if (best == nullptr) {
      // malloc(0) may return null, which would look like running out of memory, so an empty
      // request still gets one byte.
      void* pointer = std::malloc(size == 0 ? 1 : size);
      if (pointer == nullptr) return nullptr;
      Blocks.push_back({pointer, size, false});
      best = &Blocks.back();
    }
    best->Used = true;
    return best->Pointer;
  }

  Block* Find(void* pointer) {
    for (Block& block : Blocks) {
      if (block.Pointer == pointer) return &block;
    }
    return nullptr;
  }
};

namespace {

// libspng's allocator has no context of its own: the encoder of this thread
// lends its memory while it encodes.
thread_local FramePngEncoder::Memory* tMemory = nullptr;

void* SPNG_CDECL TakeBlock(size_t size) { return tMemory->Take(size); }

// Has calloc's contract: a product that would overflow is refused, and the bytes are cleared here
// because a reused block still holds the previous picture's data.
void* SPNG_CDECL TakeZeroedBlock(size_t count, size_t size) {
  if (size != 0 && count > SIZE_MAX / size) return nullptr;
  void* pointer = tMemory->Take(count * size);
  if (pointer != nullptr) std::memset(pointer, 0, count * size);
  return pointer;
}

void SPNG_CDECL GiveBack(void* pointer) {
  if (pointer == nullptr) return;
  FramePngEncoder::Memory::Block* block = tMemory->Find(pointer);
  if (block != nullptr) block->Used = false;
}

// Follows realloc: null acts as a plain request, and on failure the old block stays in use. A
// block of 1000 bytes asked to become 600 is returned as it is; asked to become 1500, its 1000
// bytes are copied to another block and it is marked free.
void* SPNG_CDECL Resize(void* pointer, size_t size) {
  if (pointer == nullptr) return TakeBlock(size);
  FramePngEncoder::Memory::Block* block = tMemory->Find(pointer);
  if (block == nullptr) return nullptr;
  if (block->Capacity >= size) return pointer;
  // The size last asked for isn't recorded, so the whole capacity is copied; it is smaller than
  // `size` here and fits the new block.
  const size_t kept = block->Capacity;
  void* larger = tMemory->Take(size);  // may move the blocks: `block` is stale
  if (larger == nullptr) return nullptr;
  std::memcpy(larger, pointer, kept);
  GiveBack(pointer);
  return larger;
}

int SPNG_CDECL AppendTo(spng_ctx*, void* user, void* data, size_t length) {
  auto* png = static_cast<std::vector<uint8_t>*>(user);
  const auto* bytes = static_cast<const uint8_t*>(data);
  png->insert(png->end(), bytes, bytes + length);
  return 0;
}

}  // namespace

FramePngEncoder::FramePngEncoder() : memory_(new Memory) {}

FramePngEncoder::~FramePngEncoder() { delete memory_; }

const std::vector<uint8_t>& FramePngEncoder::Encode(const uint8_t* pixels, uint32_t width,
                                                    uint32_t height, const uint8_t* palette8,
                                                    std::string* error) {
  // clear() keeps the vector's capacity, so AppendTo seldom has to grow it for later frames of
  // similar size.
  png_.clear();
  // Must be set before the context is created, since creating it already allocates through
  // TakeBlock and its companions.
  tMemory = memory_;
  // Filled by position: malloc, realloc, calloc, free.
  spng_alloc alloc{TakeBlock, Resize, TakeZeroedBlock, GiveBack};
  bool done = false;
  {
    // The inner scope frees the context, and so returns its blocks through GiveBack, while tMemory
    // is still set.
    Context ctx(spng_ctx_new2(&alloc, SPNG_CTX_ENCODER));
    if (!ctx) {
      if (error != nullptr) *error = "out of memory";
    } else {
      spng_ihdr ihdr{};
      ihdr.width = width;
      ihdr.height = height;
      ihdr.bit_depth = 8;
      ihdr.color_type = SPNG_COLOR_TYPE_INDEXED;
      spng_plte plte = PaletteOf(palette8);
      done = Check(spng_set_png_stream(ctx.get(), AppendTo, &png_), error) &&
             Check(spng_set_option(ctx.get(), SPNG_IMG_COMPRESSION_LEVEL, 1), error) &&
             Check(spng_set_option(ctx.get(), SPNG_FILTER_CHOICE, SPNG_DISABLE_FILTERING), error) &&
             Check(spng_set_ihdr(ctx.get(), &ihdr), error) &&
             Check(spng_set_plte(ctx.get(), &plte), error) &&
             Check(spng_encode_image(ctx.get(), pixels, size_t{width} * height, SPNG_FMT_PNG,
                                     SPNG_ENCODE_FINALIZE),
                   error);
    }
  }
  tMemory = nullptr;
  // The stream may have received part of a file before the failure; dropping it keeps empty as the
  // sign of failure.
  if (!done) png_.clear();
  return png_;
}

bool DecodeIndexedPng(const std::vector<uint8_t>& png, IndexedImage& image, std::string* error) {
  Context ctx(spng_ctx_new(0));
  if (!ctx) {
    if (error != nullptr) *error = "out of memory";
    return false;
  }
  spng_ihdr ihdr{};
  spng_plte plte{};
  size_t size = 0;
  if (!Check(spng_set_png_buffer(ctx.get(), png.data(), png.size()), error) ||
      !Check(spng_get_ihdr(ctx.get(), &ihdr), error)) {
    return false;
  }
  // Smaller depths pack several pixels into a byte, while IndexedImage holds one index a byte.
  if (ihdr.color_type != SPNG_COLOR_TYPE_INDEXED || ihdr.bit_depth != 8) {
    if (error != nullptr) *error = "not an 8-bit indexed PNG";
    return false;
  }
  if (!Check(spng_get_plte(ctx.get(), &plte), error) ||
      !Check(spng_decoded_image_size(ctx.get(), SPNG_FMT_PNG, &size), error)) {
    return false;
  }
  // `image` is untouched until the header, palette and size have been accepted. If decoding fails
  // after this, it has the new size but no usable pixels, so callers must go by the return value.
  image.Width = ihdr.width;
  image.Height = ihdr.height;
  image.Pixels.assign(size, 0);
  if (!Check(spng_decode_image(ctx.get(), image.Pixels.data(), size, SPNG_FMT_PNG, 0), error)) {
    return false;
  }
  // A file may have fewer than 256 entries: with 16, the first 48 bytes are filled and the other
  // 720 stay black.
  image.Palette8.fill(0);
  for (uint32_t i = 0; i < plte.n_entries && i < 256; ++i) {
    image.Palette8[i * 3] = plte.entries[i].red;
    image.Palette8[i * 3 + 1] = plte.entries[i].green;
    image.Palette8[i * 3 + 2] = plte.entries[i].blue;
  }
  return true;
}

}  // namespace kinetra
