// Looking inside root files: the player part, the slide table and the
// picture blocks, and what is wrong with them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kinetra/library/dos_player.h"
#include "kinetra/library/library_writer.h"
#include "kinetra/pictures/picture.h"

namespace kinetra {

// A slide record as the file holds it. Its texts are as their length bytes
// say, cut to the field's room.
struct RootSlide : SlideDescription {
  int Number = 0;  // 1-based
  size_t RecordOffset = 0;
  int32_t BlockOffset = 0;
  uint16_t BlockSize = 0;
  uint16_t VideoModeNumber = 0;
  Palette6 Palette{};
  double Seconds = 0;
  bool ShowFlag = false;     // a capital F among the option letters
  std::string Form;          // "stored", "run-length" or "empty"
  bool BlockInFile = false;  // the block lies inside the file
  uint64_t StandsFor = 0;    // bytes the block decodes to
  Bytes Picture;             // the decoded picture, when asked for
};

struct RootProblem {
  bool Error = false;  // the player would stop or show something broken
  int Slide = 0;       // 0: the file as a whole
  std::string Text;
};

struct RootFileInfo {
  uint64_t FileSize = 0;
  PlayerPartInfo Player;          // what the first 16000 bytes hold
  int Count = -1;                 // the count byte; -1 where the file is too short for it
  std::vector<RootSlide> Slides;  // the records that lie inside the file
  std::vector<RootProblem> Problems;

  bool HasErrors() const;
};

// Reads the count byte, the records and the blocks of a root file in memory,
// and says what is wrong with it. Never reads outside `file`. With
// `decodePictures` each slide whose block lies in the file gets its picture
// (64000 bytes; what the block does not cover stays 0).
RootFileInfo InspectRootFile(const Bytes& file, bool decodePictures = false);

}  // namespace kinetra
