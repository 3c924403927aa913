// `kinetra export`: plays a show on the emulated PC and encodes what the
// screen shows, each picture at the moment of virtual time it appears.
#pragma once

#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

#include "kinetra/export/picture_encoder.h"
#include "kinetra/progress.h"
#include "kinetra/report.h"
#include "platform/emulated/emulated_pc.h"

namespace kinetra {

// Slide 1 must come back within this much virtual time for the length of
// one cycle to be found; longer shows need --seconds.
constexpr uint64_t kLongestCycleNanos = 3600 * emu::kNanosPerSecond;

struct ExportOptions {
  std::filesystem::path Show;            // a root file, NAME.EXE
  std::filesystem::path Output;          // .gif, .mp4, .webm or a folder
  std::optional<int> Scale;              // --scale; default: the format's
  std::optional<FrameRate> Rate;         // --fps; default: one frame a change, or the VGA's rate
  std::optional<uint64_t> SecondsNanos;  // the length; default one cycle
  std::optional<uint64_t> KeyAtNanos;    // a key then; the file ends with the show
  uint32_t Speed = emu::kDefaultSpeed;
  ProgressStyle Progress = ProgressStyle::Off;
};

// "30", "29.97", "70.086": a positive number of frames a second, kept as a
// fraction. Empty on success, else what is wrong.
std::string ParseFrameRate(std::string_view text, FrameRate& rate);

// The length of one cycle of the show: the virtual time from one start of
// slide 1's display time to the next (so a file of that length, from the
// start of the run, ends where slide 1 would come back). Runs the show
// without pictures. KinetraError when the player ends first or slide 1 does
// not come back within kLongestCycleNanos.
uint64_t ShowCycleNanos(const std::filesystem::path& show, uint32_t speed);

// Exports the show; progress goes to `progress`, the result line to
// `reporter`. Returns the exit code, 0; KinetraError on failure, and then
// nothing is left behind.
int ExecuteExport(const ExportOptions& options, Reporter& reporter, std::ostream& progress);

}  // namespace kinetra
