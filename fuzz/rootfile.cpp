// kinetra info and extract on any file: InspectRootFile with its pictures,
// both report forms, and, for a file it passes, ExtractShow into a scratch
// folder followed by a rebuild of the extracted manifest.
//
// Input: byte 0 even: the rest is a library behind the DOS player part that
// kinetra writes (so the mutations land on the table and the blocks); odd:
// the rest is the whole file, player part included.
//
// Checks besides the sanitizers: nothing but KinetraError leaves the
// commands' functions (kinetra would die on anything else), an extract
// without warnings rebuilds into a root file with the same slides, and the
// test for a file that is no root file says the same from the file's start
// as from the whole file.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "kinetra/commands/extract.h"
#include "kinetra/commands/info.h"
#include "kinetra/library/dos_player.h"
#include "kinetra/library/root_file.h"
#include "kinetra/manifest/manifest.h"
#include "kinetra/manifest/slide_loader.h"
#include "kinetra/report.h"
#include "rootfile/root_file_check.h"

namespace {

namespace fs = std::filesystem;

[[noreturn]] void Fail(int slide, const char* what) {
  std::fprintf(stderr, "fuzz_rootfile: slide %d: %s\n", slide, what);
  std::abort();
}

// The rebuilt file must hold the slides of the original as the player sees
// them: the same record fields and the same first 64000 picture bytes.
void CompareSlides(const kinetra::RootFileInfo& before, const kinetra::RootFileInfo& after) {
  if (after.HasErrors()) Fail(0, "the rebuilt root file is malformed");
  if (before.Slides.size() != after.Slides.size()) Fail(0, "a different number of slides");
  for (size_t i = 0; i < before.Slides.size(); ++i) {
    const kinetra::RootSlide& a = before.Slides[i];
    const kinetra::RootSlide& b = after.Slides[i];
    const int n = a.Number;
    if (a.Name != b.Name) Fail(n, "name");
    if (a.Description != b.Description) Fail(n, "description");
    if (a.Options != b.Options) Fail(n, "options");
    if (a.Palette != b.Palette) Fail(n, "palette");
    if (a.EntryEffect != b.EntryEffect || a.ExitEffect != b.ExitEffect) Fail(n, "effects");
    if ((a.DirectChange != 0) != (b.DirectChange != 0)) Fail(n, "direct change");
    if (a.Seconds != b.Seconds) Fail(n, "display time");
    if (a.Picture != b.Picture) Fail(n, "picture");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  kinetra::Bytes file;
  if ((data[0] & 1) == 0) {
    static const kinetra::Bytes player = kinetra::DosPlayerPart("SHOW");
    file = player;
    file.resize(LibraryOffset, 0);
  }
  file.insert(file.end(), data + 1, data + size);

  // The test of every program given a file: its start and size alone give
  // the same answer as the whole file.
  const std::string verdict = NotARootFile(file.data(), file.size(), file.size());
  if (verdict !=
      NotARootFile(file.data(), std::min(file.size(), kRootFileHeadBytes), file.size())) {
    Fail(0, "the start of the file and the whole file are judged differently");
  }

  const kinetra::RootFileInfo info = kinetra::InspectRootFile(file, true);
  const std::string text = kinetra::FormatInfoText("SHOW.exe", info);
  const std::string json = kinetra::FormatInfoJson("SHOW.exe", info);
  // The JSON form is one object a line of plain text: no raw control bytes.
  for (char c : json) {
    if (static_cast<unsigned char>(c) < 0x20 && c != '\n') Fail(0, "a control byte in the JSON");
  }
  if (info.HasErrors()) return 0;

  const fs::path& scratch = fuzz::ScratchFolder();
  const fs::path rootFile = scratch / "SHOW.exe";
  const fs::path out = scratch / "extracted";
  std::error_code ignored;
  fs::remove_all(out, ignored);
  fuzz::WriteBytes(rootFile, file.data(), file.size());
  std::vector<std::string> warnings;
  try {
    kinetra::ExtractShow(rootFile, out, warnings);
  } catch (const kinetra::KinetraError&) {
    return 0;
  }
  if (!warnings.empty()) return 0;  // something was written as it could be, not as it was

  std::vector<std::string> rebuildWarnings;
  kinetra::Bytes rebuilt;
  try {
    const kinetra::Manifest manifest = kinetra::ReadManifest(out / "show.toml", rebuildWarnings);
    rebuilt = kinetra::BuildRootFile(kinetra::LoadShow(manifest, rebuildWarnings));
  } catch (const kinetra::KinetraError& e) {
    std::fprintf(stderr, "fuzz_rootfile: the extracted show does not build: %s\n", e.what());
    std::abort();
  }
  CompareSlides(info, kinetra::InspectRootFile(rebuilt, true));
  return 0;
}
