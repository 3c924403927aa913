// The table of export formats: a new format is a file of its own that
// defines its ExportFormat, and a row here.
#include <cctype>
#include <system_error>
#include <vector>

#include "kinetra/export/export_format.h"
#include "kinetra/report.h"
#include "kinetra/text.h"

namespace kinetra {

// Each defined in its encoder's file.
extern const ExportFormat kGifExport, kMp4Export, kWebMExport, kPngFramesExport;

namespace {

namespace fs = std::filesystem;

// In the order the help lists them; one of them, with no extension, is
// written into a folder.
const ExportFormat* const kExportFormats[] = {&kGifExport, &kMp4Export, &kWebMExport,
                                              &kPngFramesExport};

const ExportFormat& FolderFormat() {
  for (const ExportFormat* format : kExportFormats) {
    if (format->Extension == nullptr) return *format;
  }
  throw KinetraError("no export format writes into a folder");
}

}  // namespace

const ExportFormat& FormatOf(const fs::path& output) {
  std::string extension = output.extension().string();
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::vector<std::string> extensions;
  for (const ExportFormat* format : kExportFormats) {
    if (format->Extension == nullptr) continue;
    if (extension == format->Extension) return *format;
    extensions.push_back(format->Extension);
  }
  std::error_code code;
  if (extension.empty() || fs::is_directory(output, code)) return FolderFormat();
  throw KinetraError(output.string(),
                     "cannot tell the format from \"" + output.extension().string() +
                         "\": name a " + ListText(extensions) + " file, or " + FolderFormat().Noun);
}

std::string ExportDescription() {
  std::vector<std::string> nouns;
  for (const ExportFormat* format : kExportFormats) nouns.push_back(format->Noun);
  return "Export a show as " + ListText(nouns);
}

std::string ExportOutputHelp() {
  std::vector<std::string> files;
  for (const ExportFormat* format : kExportFormats) {
    if (format->Extension != nullptr) files.push_back(format->Help);
  }
  return "The file to write: " + ListText(files) + "; or " + FolderFormat().Help;
}

}  // namespace kinetra
