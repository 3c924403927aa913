// Options that several commands take, and how a command turns the texts of
// its options into values.
#pragma once

#include <CLI/CLI.hpp>
#include <cstdint>
#include <optional>
#include <string>

namespace kinetra {

// A parser's complaint about an option's text becomes a KinetraError that
// names the option; an empty complaint is none.
void CheckOption(const char* option, const std::string& problem);

// An option of seconds of virtual time: nothing when it was not given.
std::optional<uint64_t> SecondsOption(const char* option, const std::string& text);

// The emulated processor's speed, which every command that plays a show
// takes.
void AddSpeedOption(CLI::App& command, uint32_t& speed);

}  // namespace kinetra
