// One run of the player on the emulated PC, as `kinetra run` and `kinetra
// export` both make it: the options of a run, checked into the emulated
// PC's setup, the run itself with its failures as KinetraErrors, and the
// texts of virtual time and keys that their command lines take.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/emulated/emulated_pc.h"

namespace kinetra {

// A show never ends by itself: without --until a run stops this long after
// its start, or after the last scripted key.
constexpr uint64_t kIdleLimitNanos = 600 * emu::kNanosPerSecond;

struct RunOptions {
  std::filesystem::path Directory = ".";
  // The root file a user named: the emulated DOS answers the player's root
  // file name with it, whatever its own name and attribute (its folder is
  // the Directory). Empty: the player looks for its root file in Directory.
  std::filesystem::path RootFile;
  std::string Name = "TALONIX";            // the built-in root name
  uint32_t StartHundredths = 12 * 360000;  // time of day at start
  std::vector<emu::ScriptedKey> Keys;      // any order
  std::optional<uint64_t> UntilNanos;
  uint32_t Speed = emu::kDefaultSpeed;
  std::filesystem::path TracePath;   // empty: no trace
  std::filesystem::path ScreenPath;  // empty: no screen file
  std::filesystem::path FramesDir;   // empty: no frames
  bool EchoConsole = true;           // console lines to `out` as they appear
};

// The run that plays the root file `show`, named by the user, as `talonix
// FILE` does: from its folder, whatever its name, its console kept quiet.
RunOptions ShowRun(const std::filesystem::path& show, uint32_t speed);

// The virtual time at which the run is stopped.
uint64_t RunLimitNanos(const RunOptions& options);

// The emulated PC's setup for `options`, checked (KinetraError names what
// is wrong, and a named root file that is plainly none); no observer yet.
emu::Config RunConfig(const RunOptions& options);

// Runs the player on the emulated PC. A failure of the machine becomes a
// KinetraError; an observer's KinetraError passes through as it is.
emu::RunResult RunMachine(const emu::Config& config);

// Parsers for the command line. Each returns an empty string on success,
// else a message saying what is wrong with `text`.
std::string ParseClock(std::string_view text, uint32_t& hundredths);   // HH:MM:SS[.hh]
std::string ParseSeconds(std::string_view text, uint64_t& nanos);      // e.g. 2.5
std::string ParseKeyAt(std::string_view text, emu::ScriptedKey& key);  // SECONDS=KEY
// The name blank-filled to 11 characters; longer names are refused.
std::string BlankFilledName(std::string_view name, std::string& field);

// Seconds for people and for the trace: "12.5", "0.000123", "3".
std::string FormatSeconds(uint64_t nanos);

// The name of the PNG file of display frame `frame`: frame-000123.png.
std::string FrameFileName(uint64_t frame);

}  // namespace kinetra
