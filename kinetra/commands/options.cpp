/*
 * Checks and converts option texts, leaving the complaint's wording to the parser and adding the
 * option's name in front.
 */
#include "kinetra/commands/options.h"

#include "kinetra/report.h"
#include "kinetra/run_session.h"

namespace kinetra {

void CheckOption(const char* option, const std::string& problem) {
  if (!problem.empty()) throw KinetraError(std::string(option) + ": " + problem);
}

std::optional<uint64_t> SecondsOption(const char* option, const std::string& text) {
  // Empty text stands for an option not given, which keeps it apart from a value of 0.
  if (text.empty()) return std::nullopt;
  uint64_t nanos = 0;
  CheckOption(option, ParseSeconds(text, nanos));
  return nanos;
}

// `speed` is bound by reference: it must outlive the parsing, and keeps its earlier value when the
// option is absent.
void AddSpeedOption(CLI::App& command, uint32_t& speed) {
  command
      .add_option("--speed", speed,
                  "How fast the transitions run: the emulated processor's delay loops a second "
                  "(default 1000000, TALONIX's pace on every PC); 2000000 runs every effect but "
                  "the cut and the fade twice as fast. Display times keep their length")
      ->check(CLI::Range(1u, 4000000000u));
}

}  // namespace kinetra
