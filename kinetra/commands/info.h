// `kinetra info FILE [--json]`: a root file's player part, slide table and
// what is wrong with it (library/root_file.h), as a table or as JSON.
#pragma once

#include <string>

#include "kinetra/library/root_file.h"

namespace kinetra {

std::string FormatInfoText(const std::string& fileName, const RootFileInfo& info);
std::string FormatInfoJson(const std::string& fileName, const RootFileInfo& info);

}  // namespace kinetra
