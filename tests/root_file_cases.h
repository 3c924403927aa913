// The files that every program given a show is tried with: files that are
// plainly no root file, each with what the programs say of it, and root
// files that are shows however odd, which every program plays (the player
// meeting their faults itself). One table for kinetra's commands, the
// desktop player and the page in the browser (tests/web/root_file_cases.cpp
// writes it out for tests/web/web-test.py).
#pragma once

#include <string>
#include <vector>

#include "kinetra/library/dos_player.h"
#include "kinetra/library/library_writer.h"
#include "platform/host/six_byte_real.h"

namespace talonix_test {

struct RootFileCase {
  std::string Name;  // the file's name
  kinetra::Bytes Bytes;
  // What every program says of the file after its name: "not a TALONIX show
  // (...)"; "" for a root file, which is played.
  std::string Verdict;
  // For a root file: a text of the line the player ends with, "" when it
  // shows its pictures until a key; and its exit code then.
  std::string PlayerSays;
  int ExitCode = 0;
};

inline kinetra::SlideSpec CaseSlide(int seed) {
  kinetra::SlideSpec slide;
  for (size_t i = 0; i < slide.Picture.size(); ++i) {
    slide.Picture[i] = static_cast<uint8_t>(1 + (i % 320 / 8 + i / 320 / 8 * 3 + seed) % 9);
  }
  for (int i = 3; i < 768; ++i) slide.Palette[i] = static_cast<uint8_t>((i * 11 + seed * 5) % 64);
  slide.DisplayTime = DoubleToSixByteReal(2);
  return slide;
}

inline kinetra::Bytes CaseShow(int slides, const kinetra::Bytes& player = {}) {
  std::vector<kinetra::SlideSpec> specs;
  for (int i = 0; i < slides; ++i) specs.push_back(CaseSlide(i));
  return kinetra::BuildRootFile(specs, player);
}

inline std::vector<RootFileCase> RootFileCases() {
  using kinetra::Bytes;
  std::vector<RootFileCase> cases;
  const auto no = [&](std::string name, Bytes bytes, std::string why) {
    cases.push_back({std::move(name), std::move(bytes), "not a TALONIX show (" + why + ")", "", 0});
  };
  const auto show = [&](std::string name, Bytes bytes, std::string says, int code) {
    cases.push_back({std::move(name), std::move(bytes), "", std::move(says), code});
  };

  Bytes jpeg = {0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F', 0};
  for (int i = 0; i < 30000; ++i) jpeg.push_back(static_cast<uint8_t>(i * 7 + i / 251));
  no("holiday.jpg", jpeg, "a JPEG picture?");
  std::string text;
  while (text.size() < 40000) text += "Slides for the garden club, in this order:\r\n";
  no("notes.txt", Bytes(text.begin(), text.end()), "a text file?");
  no("empty.exe", {}, "an empty file");
  no("short.exe", Bytes(15999, 0), "only 15999 bytes; a show has at least 16001");
  // The DOS player part alone, as `kinetra template` writes it.
  Bytes part = kinetra::DosPlayerPart("ZZZTEMPLATE");
  part.resize(LibraryOffset, 0);
  no("PLAYER.EXE", part, "a program without a slide library?");
  Bytes many = CaseShow(2);
  many[LibraryOffset] = 130;
  no("many.exe", many, "its count byte says 130 slides; a show holds at most 70");
  no("count71.exe", CaseShow(71), "its count byte says 71 slides; a show holds at most 70");
  Bytes cut = CaseShow(3);
  cut.resize(LibraryOffset + 1 + 2 * SlideRecordSize + 100);
  no("cut.exe", cut, "it ends inside its slide table");
  Bytes beyond = CaseShow(2);
  for (int n = 0; n < 2; ++n) {
    const size_t record = LibraryOffset + 1 + n * SlideRecordSize;
    kinetra::PutLong(beyond, record + offsetof(SlideRecord, BlockOffset),
                     static_cast<uint32_t>(beyond.size() + 1000 + n));
  }
  no("beyond.exe", beyond,
     "none of its pictures begins between its slide table and its end at " +
         std::to_string(beyond.size()) + " bytes");
  Bytes before = CaseShow(2);
  for (int n = 0; n < 2; ++n) {
    const size_t record = LibraryOffset + 1 + n * SlideRecordSize;
    kinetra::PutLong(before, record + offsetof(SlideRecord, BlockOffset), 400 + n);
  }
  no("before.exe", before,
     "none of its pictures begins between its slide table and its end at " +
         std::to_string(before.size()) + " bytes");

  // Root files: another program in the player part (an old show), zeros
  // (every show built before the DOS player came), no slides, and a show cut
  // short inside its first picture.
  Bytes old(3000, 0x90);
  old[0] = 'M';
  old[1] = 'Z';
  show("OLDSHOW.EXE", CaseShow(2, old), "", 0);
  show("ZEROS.EXE", CaseShow(2), "", 0);
  show("NOSLIDES.EXE", CaseShow(0), "The root file holds no slides.", 0);
  Bytes truncated = CaseShow(2);
  truncated.resize(LibraryOffset + 1 + 2 * SlideRecordSize + 1000);
  show("TRUNC.EXE", truncated, "Runtime error 100 at ", 100);
  // One block's offset gone wrong, into the player part: a damaged show,
  // which the player meets itself.
  Bytes misplaced = CaseShow(2);
  kinetra::PutLong(misplaced,
                   LibraryOffset + 1 + SlideRecordSize + offsetof(SlideRecord, BlockOffset), 400);
  show("MISPLACED.EXE", misplaced, "", 0);
  return cases;
}

}  // namespace talonix_test
