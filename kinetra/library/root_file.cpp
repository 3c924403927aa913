// Root file inspection: the count byte, each slide record and its block,
// and the checks between slides, as the player would meet them.
#include "kinetra/library/root_file.h"

#include <cstddef>
#include <cstring>

#include "display/display.h"
#include "platform/host/six_byte_real.h"

namespace kinetra {

namespace {

// A length-prefixed text, cut to its room; `over` tells whether the length
// byte claimed more than the room.
std::string Text(const uint8_t* field, size_t room, bool& over) {
  // The field takes room + 1 bytes with the length byte first, so `field` must have that many
  // readable bytes behind it. A length byte of 7 with room 5 sets `over` and returns five
  // characters.
  size_t length = field[0];
  over = length > room;
  if (over) length = room;
  return std::string(reinterpret_cast<const char*>(field + 1), length);
}

// Palettes keep three components to an entry, so entry 2 is read from indexes 6, 7 and 8.
std::string Colour(const Palette6& p, int entry) {
  return "(" + std::to_string(p[entry * 3]) + ", " + std::to_string(p[entry * 3 + 1]) + ", " +
         std::to_string(p[entry * 3 + 2]) + ")";
}

// What is found wrong, as it is found.
struct Findings {
  // Refers to the caller's RootFileInfo, so a Findings must not outlive it. Problems keeps the
  // order in which the checks ran.
  RootFileInfo& Info;
  void operator()(bool error, int slide, const std::string& text) {
    Info.Problems.push_back({error, slide, text});
  }
};

// The fields of record `s.Number` at `r`, and what is odd about them.
void ReadRecord(const uint8_t* r, RootSlide& s, Findings& problem) {
  const int n = s.Number;
  bool over = false;
  // The room here is 9 although BuildRootFile takes names of at most 8, so a nine-character name
  // in a file is read whole and not reported.
  s.Name = Text(r + offsetof(SlideRecord, Name), 9, over);
  if (over) problem(false, n, "the name's length byte exceeds its 9 characters of room");
  s.Description = Text(r + offsetof(SlideRecord, Description), 25, over);
  if (over) problem(false, n, "the description's length byte exceeds its 25 characters of room");
  s.Options = Text(r + offsetof(SlideRecord, Options), 5, over);
  if (over) problem(false, n, "the options' length byte exceeds their 5 characters of room");
  // Tested on the cut text: an F behind the fifth letter does not count, nor does a small f.
  s.ShowFlag = s.Options.find('F') != std::string::npos;
  // BlockOffset is signed, so an offset with its top bit set becomes negative here; ReadBlock
  // tests for that before it uses the offset.
  s.BlockOffset = ReadLongInt(r + offsetof(SlideRecord, BlockOffset));
  s.VideoModeNumber = ReadWord(r + offsetof(SlideRecord, VideoModeNumber));
  s.BlockSize = ReadWord(r + offsetof(SlideRecord, BlockSize));
  std::memcpy(s.Palette.data(), r + offsetof(SlideRecord, SlidePalette), 768);
  s.EntryEffect = ReadInteger(r + offsetof(SlideRecord, EntryEffect));
  s.ExitEffect = ReadInteger(r + offsetof(SlideRecord, ExitEffect));
  s.DirectChange = r[offsetof(SlideRecord, DirectChange)];
  std::memcpy(s.DisplayTime.Bytes, r + offsetof(SlideRecord, DisplayTime), 6);
  // Needs DisplayTime filled by the copy above.
  s.Seconds = SixByteRealToDouble(s.DisplayTime);

  if (s.VideoModeNumber != 19) {
    problem(false, n,
            "video mode number " + std::to_string(s.VideoModeNumber) +
                ", not 19 (the player ignores it)");
  }
  // Both effects go through the same check, so a slide with two bad effects gets two findings.
  for (int e : {static_cast<int>(s.EntryEffect), static_cast<int>(s.ExitEffect)}) {
    if (e < 0 || e >= EffectCount) {
      problem(false, n, "effect " + std::to_string(e) + " is not one of 0..11 and draws nothing");
    }
  }
  // Stops at the first bad component, so a damaged palette gives one finding and not hundreds.
  // Dividing by 3 turns the component index into its entry: component 10 belongs to entry 3.
  for (int i = 0; i < 768; ++i) {
    if (s.Palette[i] > 63) {
      problem(false, n, "palette entry " + std::to_string(i / 3) + " has a component above 63");
      break;
    }
  }
}

// The block of slide `s`: its form, whether it lies in the file, what it
// decodes to (into s.Picture when `decodePictures`).
void ReadBlock(const Bytes& file, RootSlide& s, bool decodePictures, Findings& problem) {
  const int n = s.Number;
  // The form is settled before the range checks, so that a rejected block has one too. The tests
  // run left to right: the sign and the end of the file are checked before the two marker bytes
  // are read. A nonempty block that starts outside the file is called run-length.
  if (s.BlockSize == 0) {
    s.Form = "empty";
  } else if (s.BlockSize >= 2 && file.size() > 0 && s.BlockOffset >= 0 &&
             static_cast<uint64_t>(s.BlockOffset) + 2 <= file.size() && file[s.BlockOffset] == 0 &&
             file[s.BlockOffset + 1] == 1) {
    s.Form = "stored";
  } else {
    s.Form = "run-length";
  }
  // Done before the early returns below, so with `decodePictures` a rejected block still has 64000
  // zeros as its picture; BlockInFile tells it from a decoded one.
  if (decodePictures) s.Picture.assign(PictureSize, 0);
  // Worked out in 64 bits so that offset plus size cannot overflow. A negative offset can wrap
  // round to a small end (-10 with size 20 gives 10), which is why the range check below tests the
  // sign as well.
  const uint64_t end = static_cast<uint64_t>(static_cast<int64_t>(s.BlockOffset)) + s.BlockSize;
  // BlockSize is a 16-bit number, so only 65001 to 65535 end here. BlockInFile stays false and
  // nothing is decoded.
  if (s.BlockSize > BufferSize) {
    problem(
        true, n,
        "block size " + std::to_string(s.BlockSize) + " exceeds the player's 65000-byte buffer");
    return;
  }
  // An empty block passes whatever its offset says, since none of its bytes are read.
  if (s.BlockSize > 0 && (s.BlockOffset < 0 || end > file.size())) {
    problem(true, n,
            "the block at " + std::to_string(s.BlockOffset) + " of " + std::to_string(s.BlockSize) +
                " bytes runs past the end of the file (the player stops with run-time error 100)");
    return;
  }
  // From here the block's bytes all lie inside the file, or there are none. For an empty block the
  // call below uses offset 0, so that no pointer is formed from an offset that was never checked.
  // Without `decodePictures` it gets no target and a room of 0, and is called for its count alone.
  s.BlockInFile = true;
  // Decoded as the player decodes it, into no more than the picture.
  s.StandsFor = DecodeBlock(file.data() + (s.BlockSize ? s.BlockOffset : 0), s.BlockSize,
                            decodePictures ? s.Picture.data() : nullptr,
                            decodePictures ? LongWord{PictureSize} : LongWord{0});
  // The larger limit comes first, because a count above 65000 is above 64000 too and would
  // otherwise be reported only as bytes never shown. Exactly 64000 gives no finding.
  if (s.StandsFor > BufferSize) {
    problem(true, n,
            "the block stands for " + std::to_string(s.StandsFor) +
                " bytes, more than 65000 (the player stops with run-time error 201)");
  } else if (s.StandsFor < PictureSize) {
    problem(false, n,
            "the block stands for " + std::to_string(s.StandsFor) +
                " bytes, fewer than 64000: the rest of the screen keeps the previous picture");
  } else if (s.StandsFor > PictureSize) {
    problem(false, n,
            "the block stands for " + std::to_string(s.StandsFor) +
                " bytes; those past 64000 are never shown");
  }
}

// Checks between slides, in show order with wrap-around, when every record
// is there.
void CheckNeighbours(const RootFileInfo& info, Findings& problem) {
  const size_t count = info.Slides.size();
  // Fewer slides than the count byte says means that the record loop stopped early, and then the
  // slide that follows the last one read is unknown.
  if (count != static_cast<size_t>(info.Count) || count == 0 || count > MaxSlides) return;
  for (size_t i = 0; i < count; ++i) {
    const RootSlide& s = info.Slides[i];
    // With three slides, the last one (index 2) is compared with index 0. A single slide is its
    // own neighbour, so its palette never differs.
    const RootSlide& next = info.Slides[(i + 1) % count];
    if (s.DirectChange != 0 && s.Palette != next.Palette) {
      problem(false, s.Number,
              "changes directly to slide " + std::to_string(next.Number) +
                  ", whose palette differs: that slide shows with this one's palette");
    }
    // Entry 0 shows in the all-zero frame between slides.
    if (s.Palette[0] != 0 || s.Palette[1] != 0 || s.Palette[2] != 0) {
      problem(false, s.Number,
              "palette entry 0 is " + Colour(s.Palette, 0) +
                  ", not black: the change to this slide goes through a frame of that colour");
    }
  }
}

}  // namespace

// Findings added with `error` false do not count, so a file with nothing but oddities has no
// errors.
bool RootFileInfo::HasErrors() const {
  for (const RootProblem& p : Problems) {
    if (p.Error) return true;
  }
  return false;
}

// Follows the layout from front to back: player part, count byte, each record with its block, then
// the neighbours. Problems are collected and do not stop the inspection, except where the file is
// too short to go on.
RootFileInfo InspectRootFile(const Bytes& file, bool decodePictures) {
  RootFileInfo info;
  info.FileSize = file.size();
  info.Player = InspectPlayerPart(file);
  Findings problem{info};
  // The count byte sits at offset 16000, so the file needs at least 16001 bytes. On this return
  // Count is still -1 and Slides is empty.
  if (file.size() <= LibraryOffset) {
    problem(true, 0,
            "the file has " + std::to_string(file.size()) +
                " bytes and ends before the count byte at offset 16000 (the player stops with "
                "run-time error 100)");
    return info;
  }
  info.Count = file[LibraryOffset];
  if (info.Count == 0) problem(true, 0, "the count byte is 0: the library holds no slides");
  if (info.Count > static_cast<int>(MaxSlides)) {
    problem(true, 0,
            "the count byte says " + std::to_string(info.Count) +
                " slides; the player reads 70 and stops with run-time error 201");
  }
  for (int n = 1; n <= info.Count; ++n) {
    // Records follow the count byte without gaps, so record 1 starts at 16001.
    const size_t at = LibraryOffset + 1 + static_cast<size_t>(SlideRecordSize) * (n - 1);
    // Later records would start even further on, so the first one that does not fit ends the loop.
    // It is not added to Slides.
    if (at + SlideRecordSize > file.size()) {
      problem(true, n,
              "the file ends inside record " + std::to_string(n) +
                  " (the player stops with run-time error 100)");
      break;
    }
    RootSlide s;
    s.Number = n;
    s.RecordOffset = at;
    // Must come before ReadBlock, which works from the offset and size that this call fills in.
    ReadRecord(file.data() + at, s, problem);
    ReadBlock(file, s, decodePictures, problem);
    info.Slides.push_back(std::move(s));
  }
  CheckNeighbours(info, problem);
  return info;
}

}  // namespace kinetra
