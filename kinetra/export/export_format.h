// The formats `kinetra export` writes, one encoder a file behind one table
// (export_formats.cpp): a format is chosen by the output's extension, or is
// the folder of frames for an output without one.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "kinetra/export/picture_encoder.h"

namespace kinetra {

struct ExportFormat {
  // ".gif", in lower case; null for the format written into a folder.
  const char* Extension;
  // How the help of OUT names it: ".mp4 (H.264)".
  const char* Help;
  // What the show becomes, for the command's description: "an MP4 video".
  const char* Noun;
  // The scale of its frames unless --scale says otherwise.
  int DefaultScale;
  // The encoder of `output`; `rate` is --fps, when given. KinetraError when
  // it cannot be set up.
  std::unique_ptr<PictureEncoder> (*Make)(const std::filesystem::path& output, ExportSize size,
                                          std::optional<FrameRate> rate);
};

// The format that `output` names: its extension (any case), else the folder
// of frames when it has no extension or is a folder already. Throws
// KinetraError for any other name.
const ExportFormat& FormatOf(const std::filesystem::path& output);

// The command's description and OUT's help, listing every format.
std::string ExportDescription();
std::string ExportOutputHelp();

}  // namespace kinetra
