/*
 * Describes a root file to people as a table and to programs as JSON, from one and the same
 * inspection result. The command reads and inspects the file, picks one of the two formatters, and
 * turns errors in the result into the exit code. The formatters only build strings and share the
 * small helpers for numbers and bytes. A file that cannot be read or inspected leaves by way of an
 * exception, with a JSON object printed first when JSON was asked for.
 */
#include "kinetra/commands/info.h"

#include <CLI/CLI.hpp>
#include <cstdio>
#include <memory>
#include <sstream>

#include "kinetra/commands/command.h"
#include "kinetra/input_file.h"
#include "kinetra/manifest/manifest.h"
#include "kinetra/report.h"
#include "kinetra/text.h"

namespace kinetra {

namespace {

// Fills up with spaces but never cuts: text longer than `width` pushes the rest of its row to the
// right. Width counts bytes, so callers pass text with one byte a column.
std::string Padded(const std::string& text, size_t width) {
  std::string out = text;
  if (out.size() < width) out.append(width - out.size(), ' ');
  return out;
}

// At most six significant digits, trailing zeros dropped: 5.0 gives "5", 2.50 gives "2.5".
std::string Seconds(double value) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.6g", value);
  return buffer;
}

// Two digits a byte with a space between: 0x83, 0x00, 0x20 give "83 00 20"; no bytes give an empty
// string.
std::string Hex(const uint8_t* bytes, size_t n) {
  std::string out;
  char buffer[4];
  for (size_t i = 0; i < n; ++i) {
    std::snprintf(buffer, sizeof buffer, "%02X", bytes[i]);
    out += (i ? " " : "") + std::string(buffer);
  }
  return out;
}

// Seventeen significant digits let a reader get back exactly the same double, at the price of
// looks: 0.1 becomes 0.10000000000000001. The value must be finite, as JSON has no infinity.
std::string JsonNumber(double value) {
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%.17g", value);
  return buffer;
}

// The effect's name as a JSON string; null for a number that names none.
std::string JsonEffectName(int16_t effect) {
  // Zero is a possible effect number, so the missing name shows as a null pointer.
  const char* name = EffectName(effect);
  return name != nullptr ? JsonString(name) : "null";
}

}  // namespace

std::string FormatInfoText(const std::string& fileName, const RootFileInfo& info) {
  std::ostringstream out;
  out << TerminalText(fileName) << ": " << info.FileSize << " bytes";
  // A negative count means there is none to show; the JSON writes null for it.
  if (info.Count >= 0) out << ", " << info.Count << (info.Count == 1 ? " slide" : " slides");
  out << "\n";
  const std::string player = DescribePlayerPart(info.Player);
  out << (info.Player.What == PlayerPartInfo::Kind::Empty ? "" : "player: ") << TerminalText(player)
      << "\n";
  if (!info.Slides.empty()) {
    out << "\n  #  Name      Description                Time  Entry                    "
           "Exit                     Direct  Opt    Block\n";
    // The widths passed to Padded below, each with the space after it, match the header's columns:
    // 9 + 1 for the ten characters of "Name" and its gap. Change both together.
    for (const RootSlide& s : info.Slides) {
      char number[8];
      std::snprintf(number, sizeof number, "%3d", s.Number);
      out << number << "  " << Padded(PrintableAscii(s.Name), 9) << " "
          << Padded(PrintableAscii(s.Description), 26) << " " << Padded(Seconds(s.Seconds), 5)
          << " " << Padded(EffectText(s.EntryEffect), 24) << " "
          << Padded(EffectText(s.ExitEffect), 24) << " " << Padded(s.DirectChange ? "yes" : "no", 7)
          << " " << Padded(PrintableAscii(s.Options), 6) << " " << s.Form << ", " << s.BlockSize
          << " bytes at " << s.BlockOffset << "\n";
    }
  }
  if (info.Problems.empty()) {
    out << "\nNo problems found.\n";
  } else {
    out << "\n";
    for (const RootProblem& p : info.Problems) {
      out << (p.Error ? "error: " : "warning: ");
      // Slide 0 marks a problem tied to no slide, so no prefix is written; the JSON gives null.
      if (p.Slide > 0) out << "slide " << p.Slide << ": ";
      out << TerminalText(p.Text) << "\n";
    }
  }
  return out.str();
}

std::string FormatInfoJson(const std::string& fileName, const RootFileInfo& info) {
  std::ostringstream out;
  out << "{\n  \"file\": " << JsonString(fileName, TextOf::Host)
      << ",\n  \"size\": " << info.FileSize << ",\n  \"player\": {\"kind\": "
      << (info.Player.What == PlayerPartInfo::Kind::Empty        ? "\"empty\""
          : info.Player.What == PlayerPartInfo::Kind::TalonixDos ? "\"talonix-dos\""
                                                                 : "\"other\"")
      << (info.Player.What == PlayerPartInfo::Kind::TalonixDos
              ? ", \"size\": " + std::to_string(info.Player.Size) +
                    ", \"root_name\": " + JsonString(info.Player.RootName)
              : std::string())
      << "}"
      << ",\n  \"count\": " << (info.Count >= 0 ? std::to_string(info.Count) : "null")
      << ",\n  \"valid\": " << (info.HasErrors() ? "false" : "true") << ",\n  \"slides\": [";
  // Commas go before each item but the first, so none trails after the last one.
  for (size_t i = 0; i < info.Slides.size(); ++i) {
    const RootSlide& s = info.Slides[i];
    out << (i ? "," : "") << "\n    {\"number\": " << s.Number
        << ", \"name\": " << JsonString(s.Name)
        << ", \"description\": " << JsonString(s.Description)
        << ", \"time\": " << JsonNumber(s.Seconds)
        << ", \"time_bytes\": " << JsonString(Hex(s.DisplayTime.Bytes, 6))
        << ", \"entry\": " << s.EntryEffect << ", \"entry_name\": " << JsonEffectName(s.EntryEffect)
        << ", \"exit\": " << s.ExitEffect << ", \"exit_name\": " << JsonEffectName(s.ExitEffect)
        << ", \"direct\": " << static_cast<int>(s.DirectChange)
        << ", \"options\": " << JsonString(s.Options) << ", \"show_flag\": " << (s.ShowFlag ? 1 : 0)
        << ", \"block_offset\": " << s.BlockOffset << ", \"block_size\": " << s.BlockSize
        << ", \"block_form\": " << JsonString(s.Form) << ", \"stands_for\": " << s.StandsFor
        << ", \"video_mode\": " << s.VideoModeNumber << "}";
  }
  // An empty list closes on the same line, as "[]".
  out << (info.Slides.empty() ? "" : "\n  ") << "],\n  \"problems\": [";
  for (size_t i = 0; i < info.Problems.size(); ++i) {
    const RootProblem& p = info.Problems[i];
    out << (i ? "," : "") << "\n    {\"severity\": " << (p.Error ? "\"error\"" : "\"warning\"")
        << ", \"slide\": " << (p.Slide > 0 ? std::to_string(p.Slide) : "null")
        << ", \"text\": " << JsonString(p.Text) << "}";
  }
  out << (info.Problems.empty() ? "" : "\n  ") << "]\n}\n";
  return out.str();
}

std::string FormatInfoJsonError(const std::string& fileName, const std::string& error) {
  return "{\n  \"file\": " + JsonString(fileName, TextOf::Host) +
         ",\n  \"valid\": false,\n  \"error\": " + JsonString(error, TextOf::Host) + "\n}\n";
}

namespace {

struct InfoArguments {
  std::string File;
  bool Json = false;
};

CommandWork DeclareInfo(CLI::App& c) {
  // The parser fills these fields after this function has returned, so the options and the
  // returned work share ownership.
  auto args = std::make_shared<InfoArguments>();
  c.add_option("file", args->File, "A root file (NAME.exe)")->required();
  c.add_flag("--json", args->Json, "Print JSON");
  return [args](CommandContext& context) {
    try {
      const RootFileInfo result = InspectRootFile(ReadRootFile(args->File));
      context.Report.Output(args->Json ? FormatInfoJson(args->File, result)
                                       : FormatInfoText(args->File, result));
      // A malformed file is reported above; the exit code says so too.
      return result.HasErrors() ? kToolFailureExitCode : 0;
    } catch (const KinetraError& e) {
      // A program reading the JSON gets JSON here too; people the error line.
      if (args->Json) context.Report.Output(FormatInfoJsonError(args->File, e.what()));
      // Rethrown in both modes, so the caller still sees the failure after the JSON is out.
      throw;
    }
  };
}

}  // namespace

Command InfoCommand() {
  return {"info", "Print the slide table of a root file and what is wrong with it", DeclareInfo};
}

}  // namespace kinetra
