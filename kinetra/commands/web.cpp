/*
 * Turns a show's root file into one HTML page that carries the browser player and the show within
 * it. ExecuteWeb reads and checks the root file, loads the player's files, has MakeWebPage
 * assemble the page in memory and writes it out. MakeWebPage puts the binary parts in as Base64
 * text and the name through Escaped, and wraps each script with ScriptElement. DeclareWeb binds
 * the command line to ExecuteWeb.
 */
#include "kinetra/commands/web.h"

#include <CLI/CLI.hpp>
#include <cstdio>
#include <memory>

#include "kinetra/commands/command.h"
#include "kinetra/input_file.h"
#include "kinetra/library/root_file.h"
#include "kinetra/output_file.h"
#include "kinetra/report.h"

namespace kinetra {
namespace {

constexpr std::string_view kScriptsMark = "<!--TALONIX_SCRIPTS-->";

// A script's text inside the page: "</script" would end the element early.
std::string ScriptElement(std::string_view code) {
  std::string out = "<script>";
  for (size_t i = 0; i < code.size(); ++i) {
    // Within a JavaScript string "\/" means "/", so a string holding the tag keeps its value. The
    // extra step of i passes over the slash already written.
    if (code[i] == '<' && code.substr(i + 1, 7) == "/script") {
      out += "<\\/";
      ++i;
      continue;
    }
    out += code[i];
  }
  out += "</script>\n";
  return out;
}

// A name as a JavaScript string literal and as HTML text: only letters,
// digits and a few marks are kept as they are.
std::string Escaped(std::string_view text, bool html) {
  std::string out;
  for (const char c : text) {
    const unsigned char u = static_cast<unsigned char>(c);
    if ((u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || c == '.' ||
        c == '-' || c == '_' || c == ' ') {
      out += c;
      continue;
    }
    char code[12];
    std::snprintf(code, sizeof code, html ? "&#%u;" : "\\u%04x", u);
    out += code;
  }
  return out;
}

}  // namespace

std::string Base64(std::string_view bytes) {
  static constexpr char kDigits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  // Three bytes make 24 bits, cut into four 6-bit digits from the top: "Man" gives 19, 22, 5, 46,
  // which is "TWFu".
  for (; i + 3 <= bytes.size(); i += 3) {
    const uint32_t v = static_cast<uint32_t>(static_cast<unsigned char>(bytes[i])) << 16 |
                       static_cast<uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8 |
                       static_cast<unsigned char>(bytes[i + 2]);
    for (int shift = 18; shift >= 0; shift -= 6) out += kDigits[(v >> shift) & 63];
  }
  const size_t left = bytes.size() - i;
  // One byte left fills two digits and two "=" ("M" gives "TQ=="); two bytes fill three digits and
  // one "=".
  if (left > 0) {
    uint32_t v = static_cast<uint32_t>(static_cast<unsigned char>(bytes[i])) << 16;
    if (left == 2) v |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
    out += kDigits[(v >> 18) & 63];
    out += kDigits[(v >> 12) & 63];
    out += left == 2 ? kDigits[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

std::string MakeWebPage(const WebPlayerFiles& files, std::string_view show, std::string_view name) {
  std::string page(files.Page);
  // With no dot, rfind gives npos and the whole name is the title. A name such as ".exe" leaves an
  // empty title, and the page then keeps its own.
  const std::string_view title = name.substr(0, name.rfind('.'));
  const std::string kTitle = "<title>TALONIX</title>";
  if (const size_t at = page.find(kTitle); at != std::string::npos && !title.empty()) {
    page.replace(at, kTitle.size(), "<title>" + Escaped(title, true) + "</title>");
  }
  // The data comes first, so that window.TALONIX_EMBEDDED is set before the scripts after it run.
  // Base64 digits include no quote or backslash, so they need no escaping here.
  std::string scripts =
      ScriptElement("window.TALONIX_EMBEDDED={name:\"" + Escaped(name, false) + "\",wasm:\"" +
                    Base64(files.Wasm) + "\",show:\"" + Base64(show) + "\"};");
  scripts += ScriptElement(files.PlayerJs);
  scripts += ScriptElement(files.RuntimeJs);
  const size_t at = page.find(kScriptsMark);
  if (at == std::string::npos) {
    throw KinetraError("the page of the player for the browser has no place for its scripts");
  }
  page.replace(at, kScriptsMark.size(), scripts);
  return page;
}

void ExecuteWeb(const std::filesystem::path& show, const std::filesystem::path& output,
                Reporter& reporter) {
  const Bytes bytes = ReadRootFile(show);
  const RootFileInfo info = InspectRootFile(bytes);
  // Checked before the player is loaded or anything is written, so a refused show leaves the
  // output untouched.
  if (info.Count < 1 || info.HasErrors()) {
    throw KinetraError(show.string(),
                       "is not a playable root file (see `kinetra info " + show.string() + "`)");
  }
  const WebPlayerFiles files = LoadWebPlayer();
  const std::string page = MakeWebPage(
      files, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
      show.filename().string());
  const std::string error = WriteWholeFile(output, page);
  if (!error.empty()) throw KinetraError(error);
  // The size is rounded up: 1025 bytes count as 2 KB.
  reporter.Result("Wrote " + output.string() + " (" + std::to_string((page.size() + 1023) / 1024) +
                  " KB): open it in a web browser to play " + show.filename().string());
}

}  // namespace kinetra

namespace kinetra {
namespace {

struct WebArguments {
  std::string Show, Output;
};

CommandWork DeclareWeb(CLI::App& c) {
  // Shared with the returned work, because CLI11 fills these strings while parsing, after this
  // function has returned.
  auto args = std::make_shared<WebArguments>();
  c.add_option("SHOW", args->Show, "The show's root file, of any name")->required();
  c.add_option("OUT", args->Output, "The page to write (NAME.html)")->required();
  return [args](CommandContext& context) {
    ExecuteWeb(args->Show, args->Output, context.Report);
    return 0;
  };
}

}  // namespace

Command WebCommand() {
  return {"web",
          "Write one web page that plays a show in a browser, with the player and the show "
          "inside it",
          DeclareWeb};
}

}  // namespace kinetra
