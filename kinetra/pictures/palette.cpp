// Giving pictures their palette: an indexed picture keeps its own, entry 0
// made black where asked; true-colour pictures are quantised with
// libimagequant, alone or several to one palette.
#include "kinetra/pictures/palette.h"

#include <dlfcn.h>
#include <libimagequant.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <memory>

#include "kinetra/report.h"

namespace kinetra {

namespace {

constexpr size_t kPixels = PictureSize;

SlidePicture FromIndexed(const ScreenPicture& image) {
  SlidePicture picture;
  picture.Pixels.assign(image.Data.begin(), image.Data.end());
  for (size_t i = 0; i < image.Colours.size() && i < 256; ++i) {
    for (int c = 0; c < 3; ++c) picture.Palette[i * 3 + c] = To6Bit(image.Colours[i][c]);
  }
  return picture;
}

Rgb Rgb6(const uint8_t* rgb8) { return {To6Bit(rgb8[0]), To6Bit(rgb8[1]), To6Bit(rgb8[2])}; }

// The picture as 320 x 200 RGB, an indexed one through its colours.
std::vector<uint8_t> AsRgb(const ScreenPicture& image) {
  if (!image.Indexed) return image.Data;
  std::vector<uint8_t> rgb(kPixels * 3);
  for (size_t i = 0; i < kPixels; ++i) {
    const uint8_t index = image.Data[i];
    const Rgb colour = index < image.Colours.size() ? image.Colours[index] : Rgb{0, 0, 0};
    std::memcpy(&rgb[i * 3], colour.data(), 3);
  }
  return rgb;
}

void SetPalette(const std::vector<Rgb>& order, Palette6& palette) {
  for (size_t i = 0; i < order.size(); ++i) {
    for (int c = 0; c < 3; ++c) palette[i * 3 + c] = order[i][c];
  }
}

// True-colour pictures whose colours, in 6 bits, fit one palette are taken
// exactly: no quantiser needed. Black comes first where it must be entry 0.
bool TryExactPalette(const std::vector<std::vector<uint8_t>>& images, bool blackFirst,
                     std::vector<SlidePicture>& pictures) {
  std::map<Rgb, uint8_t> index;
  std::vector<Rgb> order;
  if (blackFirst) {
    index[{0, 0, 0}] = 0;
    order.push_back({0, 0, 0});
  }
  for (size_t p = 0; p < images.size(); ++p) {
    for (size_t i = 0; i < kPixels; ++i) {
      const Rgb colour = Rgb6(images[p].data() + i * 3);
      auto found = index.find(colour);
      if (found == index.end()) {
        if (order.size() == 256) return false;
        found = index.emplace(colour, static_cast<uint8_t>(order.size())).first;
        order.push_back(colour);
      }
      pictures[p].Pixels[i] = found->second;
    }
  }
  for (SlidePicture& picture : pictures) SetPalette(order, picture.Palette);
  return true;
}

using LiqAttr = std::unique_ptr<liq_attr, void (*)(liq_attr*)>;
using LiqImage = std::unique_ptr<liq_image, void (*)(liq_image*)>;
using LiqResult = std::unique_ptr<liq_result, void (*)(liq_result*)>;

// Quantises true-colour pictures to one palette of at most 256 colours
// (black among them where it must be entry 0) and maps each to it. One
// picture is quantised on its own colours, several on their joint histogram.
std::vector<SlidePicture> Quantise(const std::vector<std::vector<uint8_t>>& images,
                                   const std::vector<bool>& dither, bool blackFirst,
                                   const std::string& name) {
  std::vector<SlidePicture> pictures(images.size());
  if (TryExactPalette(images, blackFirst, pictures)) return pictures;

  LiqAttr attr(liq_attr_create(), liq_attr_destroy);
  if (!attr) throw KinetraError(name, "the quantiser could not start");
  liq_set_max_colors(attr.get(), 256);
  liq_set_min_posterization(attr.get(), 2);  // the DAC keeps 6 bits of 8
  std::vector<std::vector<uint8_t>> rgba(images.size(), std::vector<uint8_t>(kPixels * 4));
  std::vector<LiqImage> inputs;
  for (size_t p = 0; p < images.size(); ++p) {
    for (size_t i = 0; i < kPixels; ++i) {
      std::memcpy(&rgba[p][i * 4], &images[p][i * 3], 3);
      rgba[p][i * 4 + 3] = 255;
    }
    inputs.emplace_back(
        liq_image_create_rgba(attr.get(), rgba[p].data(), ScreenColumns, ScreenRows, 0),
        liq_image_destroy);
    if (!inputs.back()) throw KinetraError(name, "the quantiser refused the picture");
  }
  liq_result* raw = nullptr;
  liq_error quantised = LIQ_OK;
  if (images.size() == 1) {
    if (blackFirst) liq_image_add_fixed_color(inputs[0].get(), liq_color{0, 0, 0, 255});
    quantised = liq_image_quantize(inputs[0].get(), attr.get(), &raw);
  } else {
    std::unique_ptr<liq_histogram, void (*)(liq_histogram*)> histogram(
        liq_histogram_create(attr.get()), liq_histogram_destroy);
    if (!histogram) throw KinetraError(name, "the quantiser could not start");
    for (LiqImage& input : inputs) {
      if (liq_histogram_add_image(histogram.get(), attr.get(), input.get()) != LIQ_OK) {
        throw KinetraError(name, "the quantiser refused the picture");
      }
    }
    if (blackFirst) liq_histogram_add_fixed_color(histogram.get(), liq_color{0, 0, 0, 255}, 0);
    quantised = liq_histogram_quantize(histogram.get(), attr.get(), &raw);
  }
  if (quantised != LIQ_OK || raw == nullptr) {
    throw KinetraError(name, "the picture could not be quantised to 256 colours");
  }
  LiqResult result(raw, liq_result_destroy);
  std::vector<uint8_t> indices(kPixels);
  for (size_t p = 0; p < images.size(); ++p) {
    liq_set_dithering_level(result.get(), dither[p] ? 1.0f : 0.0f);
    if (liq_write_remapped_image(result.get(), inputs[p].get(), indices.data(), indices.size()) !=
        LIQ_OK) {
      throw KinetraError(name, "the picture could not be remapped to its palette");
    }
    pictures[p].Pixels.assign(indices.begin(), indices.end());
  }
  const liq_palette* palette = liq_get_palette(result.get());
  // Entry order: black first where asked, then the quantiser's in its order.
  std::array<uint8_t, 256> remap{};
  std::vector<Rgb> order;
  if (blackFirst) order.push_back({0, 0, 0});
  for (unsigned i = 0; i < palette->count; ++i) {
    const liq_color& c = palette->entries[i];
    const Rgb colour = {To6Bit(c.r), To6Bit(c.g), To6Bit(c.b)};
    if (blackFirst && colour == Rgb{0, 0, 0}) {
      remap[i] = 0;
      continue;
    }
    if (order.size() == 256) throw KinetraError(name, "the quantiser gave more than 256 colours");
    remap[i] = static_cast<uint8_t>(order.size());
    order.push_back(colour);
  }
  for (SlidePicture& picture : pictures) {
    for (uint8_t& index : picture.Pixels) index = remap[index];
    SetPalette(order, picture.Palette);
  }
  return pictures;
}

bool SameColour(const Palette6& p, int a, int b) {
  return p[a * 3] == p[b * 3] && p[a * 3 + 1] == p[b * 3 + 1] && p[a * 3 + 2] == p[b * 3 + 2];
}

void MovePixels(Bytes& pixels, uint8_t from, uint8_t to) {
  for (uint8_t& index : pixels) {
    if (index == from) index = to;
  }
}

// Makes entry 0 of an indexed picture black without changing what it shows:
// pixels of entry 0 move to an entry of the same colour, to a free one, or
// to one freed by joining two entries of one colour. Where every entry is in
// use with a colour of its own, entry 0 stays as it is, with a warning.
void MakeEntry0Black(SlidePicture& picture, const std::string& name,
                     std::vector<std::string>& warnings) {
  Palette6& p = picture.Palette;
  if (p[0] == 0 && p[1] == 0 && p[2] == 0) return;
  std::array<size_t, 256> uses{};
  for (uint8_t index : picture.Pixels) ++uses[index];
  const std::string colour =
      "(" + std::to_string(p[0]) + ", " + std::to_string(p[1]) + ", " + std::to_string(p[2]) + ")";
  if (uses[0] > 0) {
    int target = -1;
    for (int j = 1; j < 256 && target < 0; ++j) {
      if (SameColour(p, 0, j)) target = j;
    }
    for (int j = 255; j >= 1 && target < 0; --j) {
      if (uses[j] == 0) target = j;
    }
    // Two entries of one colour (8-bit colours that differ only in their low
    // bits become one in 6): the later one's pixels join the earlier one.
    for (int j = 1; j < 256 && target < 0; ++j) {
      for (int k = j + 1; k < 256 && target < 0; ++k) {
        if (SameColour(p, j, k)) {
          MovePixels(picture.Pixels, static_cast<uint8_t>(k), static_cast<uint8_t>(j));
          target = k;
        }
      }
    }
    if (target < 0) {
      warnings.push_back(name + ": palette entry 0 is " + colour +
                         ", not black, and all 256 entries are in use with colours of their own, "
                         "so it stays as it is: the change between slides goes through a frame "
                         "of entry 0, which shows this colour instead of black (use at most 255 "
                         "colours to have it black, or set black-entry-0 = false to keep the "
                         "palette without this warning)");
      return;
    }
    for (int c = 0; c < 3; ++c) p[target * 3 + c] = p[c];
    MovePixels(picture.Pixels, 0, static_cast<uint8_t>(target));
    warnings.push_back(name + ": palette entry 0 " + colour + " moved to entry " +
                       std::to_string(target) + " so that entry 0 can be black");
  }
  p[0] = p[1] = p[2] = 0;
}

}  // namespace

SlidePicture ToSlidePicture(const ScreenPicture& image, const std::string& name,
                            const PictureOptions& options, std::vector<std::string>& warnings) {
  if (!image.Indexed) {
    return std::move(Quantise({image.Data}, {options.Dither}, options.BlackEntry0, name)[0]);
  }
  SlidePicture picture = FromIndexed(image);
  if (options.BlackEntry0) MakeEntry0Black(picture, name, warnings);
  return picture;
}

std::vector<SlidePicture> ToSharedPalette(const std::vector<ScreenPicture>& pictures,
                                          const std::vector<std::string>& names,
                                          const std::vector<PictureOptions>& options) {
  if (pictures.empty() || names.size() != pictures.size() || options.size() != pictures.size()) {
    throw KinetraError("a shared palette needs a name and options for each picture");
  }
  // Pictures with one palette already keep it and their indices, where
  // entry 0 needs no moving (which could move it differently in each).
  const auto samePalette = [&](const ScreenPicture& p) {
    return p.Indexed && p.Colours == pictures.front().Colours;
  };
  if (std::all_of(pictures.begin(), pictures.end(), samePalette)) {
    std::vector<SlidePicture> kept;
    for (const ScreenPicture& p : pictures) kept.push_back(FromIndexed(p));
    const bool black =
        kept[0].Palette[0] == 0 && kept[0].Palette[1] == 0 && kept[0].Palette[2] == 0;
    const bool asked = std::any_of(options.begin(), options.end(),
                                   [](const PictureOptions& o) { return o.BlackEntry0; });
    if (black || !asked) return kept;
  }
  bool blackFirst = false;
  std::vector<bool> dither;
  std::vector<std::vector<uint8_t>> images;
  for (size_t i = 0; i < pictures.size(); ++i) {
    blackFirst = blackFirst || options[i].BlackEntry0;
    dither.push_back(options[i].Dither);
    images.push_back(AsRgb(pictures[i]));
  }
  return Quantise(images, dither, blackFirst, names.front());
}

void QuantiseOnThisThreadOnly() {
  // The quantiser's OpenMP runtime, where it has one, keeps the number of
  // threads for each thread apart; it is found among the loaded libraries
  // so that no OpenMP runtime of kinetra's own is mixed in.
  using SetThreads = void (*)(int);
  static const auto set = reinterpret_cast<SetThreads>(dlsym(RTLD_DEFAULT, "omp_set_num_threads"));
  if (set != nullptr) set(1);
}

}  // namespace kinetra
