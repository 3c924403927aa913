// The text screen a show leaves behind, drawn by the one text-screen renderer
// (platform/host/text_screen.h) through the DAC: the reference with which the
// tests compare what the desktop window and the browser's canvas show.
//   text_screen_reference ROOTFILE PREFIX [KEY_SECONDS]
// Plays ROOTFILE on the emulated PC with Space pressed at KEY_SECONDS (1 by
// default; a show that ends before never sees it), then writes the final
// text screen as 720x400 binary PPM files, PREFIX-on.ppm with the cursor in
// its on phase and PREFIX-off.ppm in its off phase, and prints the player's
// exit code and the screen's lines.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "platform/emulated/emulated_pc.h"
#include "platform/host/code_page_437.h"
#include "platform/host/text_screen.h"

namespace {

bool WritePpm(const std::string& path, TextScreen screen, const Byte* dac, bool cursorOn) {
  screen.CursorShown = screen.CursorShown && cursorOn;
  std::vector<uint8_t> dots(static_cast<size_t>(kTextScreenWidth) * kTextScreenHeight);
  DrawTextScreen(screen, dots.data());
  std::string bytes = "P6\n" + std::to_string(kTextScreenWidth) + " " +
                      std::to_string(kTextScreenHeight) + "\n255\n";
  for (uint8_t entry : dots) {
    for (int c = 0; c < 3; ++c)
      bytes.push_back(static_cast<char>(WidenDacComponent(dac[3 * entry + c])));
  }
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4) {
    std::cerr << "usage: text_screen_reference ROOTFILE PREFIX [KEY_SECONDS]\n";
    return 2;
  }
  const std::filesystem::path root = argv[1];
  const double keySeconds = argc > 3 ? std::atof(argv[3]) : 1.0;
  emu::Config config;
  config.RootFile = root;
  config.Directory = root.has_parent_path() ? root.parent_path() : ".";
  config.Keys.push_back({static_cast<uint64_t>(keySeconds * 1e9), *emu::ParseKeyName("Space")});
  config.UntilNanos = static_cast<uint64_t>((keySeconds + 60) * 1e9);
  const emu::RunResult result = emu::Run(config);
  const emu::Machine& m = emu::Current();
  const std::string prefix = argv[2];
  if (!WritePpm(prefix + "-on.ppm", m.TextDisplay(), m.Dac(), true) ||
      !WritePpm(prefix + "-off.ppm", m.TextDisplay(), m.Dac(), false)) {
    std::cerr << "cannot write " << prefix << "-on.ppm and -off.ppm\n";
    return 2;
  }
  std::cout << "exit code " << result.ExitCode << "\n";
  for (const std::string& line : m.ScreenLines()) std::cout << Cp437ToUtf8(line) << "\n";
  return 0;
}
