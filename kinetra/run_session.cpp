/*
 * Command-line texts and options become an emulated PC's setup, which is then run. The parsers
 * return an empty string on success and a message otherwise, and leave it to the caller to report
 * it. RunConfig throws KinetraError instead, and repeats the range checks on time and speed
 * because RunOptions can be filled without the parsers. Its result is what RunMachine takes.
 */
#include "kinetra/run_session.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <exception>
#include <new>
#include <system_error>

#include "kinetra/input_file.h"
#include "kinetra/report.h"

namespace kinetra {
namespace {

// The whole text must be digits: from_chars takes no sign for an unsigned type, and the test on
// end refuses leftovers such as the colon in "1:".
bool ParseUnsigned(std::string_view text, unsigned& value) {
  if (text.empty()) return false;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size();
}

}  // namespace

RunOptions ShowRun(const std::filesystem::path& show, uint32_t speed) {
  RunOptions options;
  options.RootFile = show;
  // A bare file name has an empty parent path, which RunConfig's directory test would refuse, so
  // it becomes ".".
  options.Directory = show.parent_path().empty() ? std::filesystem::path(".") : show.parent_path();
  options.Speed = speed;
  options.EchoConsole = false;
  return options;
}

std::string ParseClock(std::string_view text, uint32_t& hundredths) {
  const std::string bad = "\"" + std::string(text) + "\" is not a time of day HH:MM:SS.hh";
  // The length is settled first because the next line indexes up to text[8].
  if (text.size() != 8 && text.size() != 11) return bad;
  if (text[2] != ':' || text[5] != ':' || (text.size() == 11 && text[8] != '.')) return bad;
  unsigned h = 0, m = 0, s = 0, c = 0;
  if (!ParseUnsigned(text.substr(0, 2), h) || !ParseUnsigned(text.substr(3, 2), m) ||
      !ParseUnsigned(text.substr(6, 2), s) ||
      (text.size() == 11 && !ParseUnsigned(text.substr(9, 2), c))) {
    return bad;
  }
  if (h > 23 || m > 59 || s > 59) return bad;
  // c stays 0 in the short form and needs no range check, as two digits end at 99. "01:02:03.04"
  // gives 3723 * 100 + 4 = 372304; the largest result, 8639999, is just under RunConfig's limit.
  hundredths = ((h * 60 + m) * 60 + s) * 100 + c;
  return {};
}

std::string ParseSeconds(std::string_view text, uint64_t& nanos) {
  const std::string bad = "\"" + std::string(text) + "\" is not a number of seconds";
  // Digits with at most one decimal point; no sign, exponent or blanks.
  if (text.empty() || text == ".") return bad;
  int points = 0;
  // from_chars alone would also accept "-1", "1e3", "inf" and "nan"; this loop turns them away.
  for (char c : text) {
    if (c == '.') {
      ++points;
    } else if (c < '0' || c > '9') {
      return bad;
    }
  }
  if (points > 1) return bad;
  double value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return bad;
  // Far beyond any show; keeps the nanoseconds well inside 64 bits.
  if (value > 1e9) return "\"" + std::string(text) + "\" seconds is too long";
  // Rounded, not cut, since a decimal fraction is seldom exact in a double. 2.5 gives 2500000000,
  // and the largest value let through gives 10^18.
  nanos = static_cast<uint64_t>(std::llround(value * 1e9));
  return {};
}

// The text is split at the first '=', so "2==" means the key "=" at two seconds. The time is
// stored before the key's name is checked: after a message, key may be half filled.
std::string ParseKeyAt(std::string_view text, emu::ScriptedKey& key) {
  size_t equals = text.find('=');
  if (equals == std::string_view::npos) {
    return "\"" + std::string(text) + "\" is not SECONDS=KEY";
  }
  std::string problem = ParseSeconds(text.substr(0, equals), key.AtNanos);
  if (!problem.empty()) return problem;
  std::string_view name = text.substr(equals + 1);
  std::optional<emu::Keystroke> stroke = emu::ParseKeyName(name);
  if (!stroke) {
    return "\"" + std::string(name) +
           "\" is not a key: one printable character, or Esc, Enter, Space, Tab, Backspace, "
           "F1..F12, Up, Down, Left, Right, Home, End, PgUp, PgDn, Ins, Del, CtrlC, CtrlBreak";
  }
  key.Key = *stroke;
  return {};
}

std::string BlankFilledName(std::string_view name, std::string& field) {
  if (name.size() > 11) {
    return "\"" + std::string(name) + "\" has " + std::to_string(name.size()) +
           " characters; a root name has at most 11";
  }
  field = std::string(name);
  // "TALONIX" gains four trailing blanks; an empty name becomes eleven.
  field.resize(11, ' ');
  return {};
}

// An explicit limit wins even when scripted keys come after it. Otherwise keys at 2 s and 5 s give
// 605 s, and no keys give 600 s.
uint64_t RunLimitNanos(const RunOptions& options) {
  if (options.UntilNanos) return *options.UntilNanos;
  uint64_t last = 0;
  for (const emu::ScriptedKey& key : options.Keys) last = std::max(last, key.AtNanos);
  return last + kIdleLimitNanos;
}

std::string FormatSeconds(uint64_t nanos) {
  std::string text = std::to_string(nanos / emu::kNanosPerSecond);
  uint64_t fraction = nanos % emu::kNanosPerSecond;
  if (fraction != 0) {
    char digits[16];
    // The zeros in front keep the fraction's place: 123000 ns gives ".000123000", trimmed to
    // ".000123". The trimming ends before the point because a fraction other than 0 has a digit
    // other than 0.
    std::snprintf(digits, sizeof digits, ".%09llu", static_cast<unsigned long long>(fraction));
    std::string tail = digits;
    while (tail.back() == '0') tail.pop_back();
    text += tail;
  }
  return text;
}

std::string FrameFileName(uint64_t frame) {
  char name[40];
  // Six digits make names sort in frame order up to 999999; larger numbers only lengthen the name,
  // and the buffer holds even a full 64-bit one.
  std::snprintf(name, sizeof name, "frame-%06llu.png", static_cast<unsigned long long>(frame));
  return name;
}

emu::Config RunConfig(const RunOptions& options) {
  // Nothing is kept from this call, as the setup takes only the path; whatever it throws comes
  // ahead of the folder messages.
  if (!options.RootFile.empty()) ReadRootFile(options.RootFile);
  std::error_code code;
  if (!std::filesystem::is_directory(options.Directory, code)) {
    throw KinetraError(options.Directory.string(), std::filesystem::exists(options.Directory, code)
                                                       ? "not a directory"
                                                       : "no such folder or root file");
  }
  emu::Config config;
  config.Directory = options.Directory;
  config.RootFile = options.RootFile;
  config.StartHundredths = options.StartHundredths;
  std::string problem = BlankFilledName(options.Name, config.RootName);
  if (!problem.empty()) throw KinetraError("--name: " + problem);
  // A day has 24 * 360000 = 8640000 hundredths, so midnight itself is 0 and never this value.
  if (options.StartHundredths >= 24u * 360000u) throw KinetraError("--clock: past midnight");
  if (options.Speed == 0) throw KinetraError("--speed: must be at least 1");
  config.Speed = options.Speed;
  config.Keys = options.Keys;
  // The options allow keys in any order. The sort is stable so that keys given for the same moment
  // keep the order in which they were listed.
  std::stable_sort(
      config.Keys.begin(), config.Keys.end(),
      [](const emu::ScriptedKey& a, const emu::ScriptedKey& b) { return a.AtNanos < b.AtNanos; });
  config.UntilNanos = RunLimitNanos(options);
  return config;
}

// The order of the handlers matters: the first two types also derive from std::exception, and the
// last handler would relabel them as failures of the emulated PC.
emu::RunResult RunMachine(const emu::Config& config) {
  try {
    return emu::Run(config);
  } catch (const KinetraError&) {
    throw;  // an observer's own failure, already said
  } catch (const std::bad_alloc&) {
    throw;  // the toolbox's, not the emulated PC's
  } catch (const std::exception& e) {
    throw KinetraError(std::string("the emulated PC failed: ") + e.what());
  }
}

}  // namespace kinetra
