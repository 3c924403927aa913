// `kinetra info FILE [--json]`: a root file's player part, slide table and
// what is wrong with it (library/root_file.h), as a table or as JSON.
#pragma once

#include <string>

#include "kinetra/library/root_file.h"

namespace kinetra {

std::string FormatInfoText(const std::string& fileName, const RootFileInfo& info);
std::string FormatInfoJson(const std::string& fileName, const RootFileInfo& info);
// The JSON of a file info could not look into: {"file", "valid": false,
// "error"}, the error's lines as the error stream gives them.
std::string FormatInfoJsonError(const std::string& fileName, const std::string& error);

}  // namespace kinetra
