// kinetra sample: a developer aid, the small demonstration show of
// sample/sample_show.h.
#include <CLI/CLI.hpp>
#include <memory>
#include <string>

#include "kinetra/commands/command.h"
#include "kinetra/sample/sample_show.h"

namespace kinetra {
namespace {

CommandWork DeclareSample(CLI::App& c) {
  auto directory = std::make_shared<std::string>();
  c.add_option("DIR", *directory, "Where to write the show")->required();
  return [directory](CommandContext&) {
    WriteSampleShow(*directory);
    return 0;
  };
}

}  // namespace

Command SampleCommand() {
  return {"sample", "Developer aid: write a small demonstration show as DIR/TALONIX.EXE.",
          DeclareSample};
}

}  // namespace kinetra
