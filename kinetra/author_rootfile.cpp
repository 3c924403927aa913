// Root file inspection and the player's built-in root name.
#include "kinetra/author_rootfile.h"

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "kinetra/author_manifest.h"
#include "kinetra/report.h"
#include "kinetra/text.h"
#include "platform/host/six_byte_real.h"

namespace kinetra {

namespace {

// A length-prefixed text, cut to its room; `over` tells whether the length
// byte claimed more than the room.
std::string Text(const uint8_t* field, size_t room, bool& over) {
  // The first byte is the length and the characters follow it. With room 9, a length byte of 12
  // gives 9 characters and sets over, so the copy stays inside the field. A length byte of 9 is
  // still taken whole.
  size_t length = field[0];
  over = length > room;
  if (over) length = room;
  return std::string(reinterpret_cast<const char*>(field + 1), length);
}

// The palette is flat, three components to an entry, so entry 2 reads elements 6, 7 and 8.
std::string Colour(const Palette6& p, int entry) {
  return "(" + std::to_string(p[entry * 3]) + ", " + std::to_string(p[entry * 3 + 1]) + ", " +
         std::to_string(p[entry * 3 + 2]) + ")";
}

}  // namespace

// Warnings alone leave this false, so a file with nothing but warnings is still "valid" in the
// JSON.
bool RootFileInfo::HasErrors() const {
  for (const RootProblem& p : Problems) {
    if (p.Error) return true;
  }
  return false;
}

// Content faults are gathered in Problems instead of being thrown, so one pass can report several
// of them. The work goes from the count byte to the slide records, then to the block each record
// points at, and last to checks between neighbouring slides. A missing count byte ends it at once,
// while a cut-off record ends only the record loop.
RootFileInfo InspectRootFile(const Bytes& file, bool decodePictures) {
  RootFileInfo info;
  info.FileSize = file.size();
  info.Player = InspectPlayerPart(file);
  // Slide 0 stands for the file as a whole. Both formatters rely on this: the text leaves out the
  // slide prefix and the JSON writes null.
  const auto problem = [&](bool error, int slide, const std::string& text) {
    info.Problems.push_back({error, slide, text});
  };
  // The count byte itself must exist, hence <= and not <: a file of exactly 16000 bytes is refused
  // here and one of 16001 passes. Count keeps its initial value on this return, and the formatters
  // take a negative Count as unknown.
  if (file.size() <= LibraryOffset) {
    problem(true, 0,
            "the file has " + std::to_string(file.size()) +
                " bytes and ends before the count byte at offset 16000 (the player stops with "
                "run-time error 100)");
    return info;
  }
  info.Count = file[LibraryOffset];
  if (info.Count == 0) problem(true, 0, "the count byte is 0: the library holds no slides");
  // Too many slides is an error but does not stop the reading: the records are still listed below.
  // Only the checks between slides are skipped for such a count.
  if (info.Count > static_cast<int>(MaxSlides)) {
    problem(true, 0,
            "the count byte says " + std::to_string(info.Count) +
                " slides; the player reads 70 and stops with run-time error 201");
  }
  for (int n = 1; n <= info.Count; ++n) {
    // Records lie back to back straight after the count byte, so record 1 starts at LibraryOffset
    // + 1 and record 3 two record sizes later.
    const size_t at = LibraryOffset + 1 + static_cast<size_t>(SlideRecordSize) * (n - 1);
    if (at + SlideRecordSize > file.size()) {
      problem(true, n,
              "the file ends inside record " + std::to_string(n) +
                  " (the player stops with run-time error 100)");
      // Later records would start even further on, so there is nothing more to read. Slides is
      // then shorter than Count, which also turns off the checks between slides.
      break;
    }
    const uint8_t* r = file.data() + at;
    RootSlide s;
    s.Number = n;
    s.RecordOffset = at;
    // One flag serves the three texts below. Text sets it on each call, so it must be looked at
    // before the next call.
    bool over = false;
    s.Name = Text(r + offsetof(SlideRecord, Name), 9, over);
    if (over) problem(false, n, "the name's length byte exceeds its 9 characters of room");
    s.Description = Text(r + offsetof(SlideRecord, Description), 25, over);
    if (over) problem(false, n, "the description's length byte exceeds its 25 characters of room");
    s.Options = Text(r + offsetof(SlideRecord, Options), 5, over);
    if (over) problem(false, n, "the options' length byte exceeds their 5 characters of room");
    // An upper-case F counts at any position, but only within the text as cut to 5 characters.
    s.ShowFlag = s.Options.find('F') != std::string::npos;
    s.BlockOffset = ReadLongInt(r + offsetof(SlideRecord, BlockOffset));
    s.VideoModeNumber = ReadWord(r + offsetof(SlideRecord, VideoModeNumber));
    s.BlockSize = ReadWord(r + offsetof(SlideRecord, BlockSize));
    // 768 bytes are 256 entries of three components.
    std::memcpy(s.Palette.data(), r + offsetof(SlideRecord, SlidePalette), 768);
    s.EntryEffect = ReadInteger(r + offsetof(SlideRecord, EntryEffect));
    s.ExitEffect = ReadInteger(r + offsetof(SlideRecord, ExitEffect));
    s.DirectChange = r[offsetof(SlideRecord, DirectChange)];
    // The six raw bytes are kept beside the converted number, because the JSON gives both.
    std::memcpy(s.DisplayTime.Bytes, r + offsetof(SlideRecord, DisplayTime), 6);
    s.Seconds = SixByteRealToDouble(s.DisplayTime);

    if (s.VideoModeNumber != 19) {
      problem(false, n,
              "video mode number " + std::to_string(s.VideoModeNumber) +
                  ", not 19 (the player ignores it)");
    }
    // Entry and exit are tested alike, so a slide with two bad effects gets two warnings.
    for (int e : {static_cast<int>(s.EntryEffect), static_cast<int>(s.ExitEffect)}) {
      if (e < 0 || e >= EffectCount) {
        problem(false, n, "effect " + std::to_string(e) + " is not one of 0..11 and draws nothing");
      }
    }
    for (int i = 0; i < 768; ++i) {
      if (s.Palette[i] > 63) {
        // Element i belongs to entry i / 3, so a bad element 7 is told as entry 2. The break keeps
        // this to one warning a slide, even when the whole palette is out of range.
        problem(false, n, "palette entry " + std::to_string(i / 3) + " has a component above 63");
        break;
      }
    }

    // A block that begins with the bytes 0 and 1 is taken as stored. The tests before the two byte
    // reads matter: the sign is checked before the cast to unsigned, and the + 2 makes sure that
    // both bytes lie in the file.
    if (s.BlockSize == 0) {
      s.Form = "empty";
    } else if (s.BlockSize >= 2 && file.size() > 0 && s.BlockOffset >= 0 &&
               static_cast<uint64_t>(s.BlockOffset) + 2 <= file.size() &&
               file[s.BlockOffset] == 0 && file[s.BlockOffset + 1] == 1) {
      s.Form = "stored";
    } else {
      s.Form = "run-length";
    }
    // The picture is zeroed at full size first, so a block that is refused below, or one that
    // stands for too few bytes, still leaves PictureSize defined pixels.
    if (decodePictures) s.Picture.assign(PictureSize, 0);
    // A negative offset becomes a huge unsigned number here, and adding the size can wrap it
    // round: offset -10 with size 20 gives 10, which looks like a place in the file. That is why
    // the range test below asks for the sign separately.
    const uint64_t end = static_cast<uint64_t>(static_cast<int64_t>(s.BlockOffset)) + s.BlockSize;
    if (s.BlockSize > BufferSize) {
      problem(
          true, n,
          "block size " + std::to_string(s.BlockSize) + " exceeds the player's 65000-byte buffer");
    } else if (s.BlockSize > 0 && (s.BlockOffset < 0 || end > file.size())) {
      problem(true, n,
              "the block at " + std::to_string(s.BlockOffset) + " of " +
                  std::to_string(s.BlockSize) +
                  " bytes runs past the end of the file (the player stops with run-time error "
                  "100)");
    } else {
      // An empty block comes here too, whatever its offset says. The pointer then stays at the
      // start of the file, so a wild offset is not added to it. Without pictures the target is
      // null and its room 0, yet the length returned is still the one judged below.
      s.BlockInFile = true;
      // Decoded as the player decodes it, into no more than the picture.
      s.StandsFor = DecodeBlock(file.data() + (s.BlockSize ? s.BlockOffset : 0), s.BlockSize,
                                decodePictures ? s.Picture.data() : nullptr,
                                decodePictures ? LongWord{PictureSize} : LongWord{0});
      // The larger limit is tested first, so each block gets at most one message: 65001 bytes are
      // an error, 64500 and 63999 are warnings, and exactly 64000 passes in silence.
      if (s.StandsFor > BufferSize) {
        problem(true, n,
                "the block stands for " + std::to_string(s.StandsFor) +
                    " bytes, more than 65000 (the player stops with run-time error 201)");
      } else if (s.StandsFor < PictureSize) {
        problem(false, n,
                "the block stands for " + std::to_string(s.StandsFor) +
                    " bytes, fewer than 64000: the rest of the screen keeps the "
                    "previous picture");
      } else if (s.StandsFor > PictureSize) {
        problem(false, n,
                "the block stands for " + std::to_string(s.StandsFor) +
                    " bytes; those past 64000 are never shown");
      }
    }
    // The slide may carry a whole picture, so it is moved into the list; s must not be read after
    // this.
    info.Slides.push_back(std::move(s));
  }

  // Checks between slides, in show order with wrap-around.
  const size_t count = info.Slides.size();
  // The wrap-around is right only when every record the count promises was read. After a cut-off
  // file the last slide in the list would be compared with the wrong neighbour.
  if (count == static_cast<size_t>(info.Count) && count > 0 && count <= MaxSlides) {
    for (size_t i = 0; i < count; ++i) {
      const RootSlide& s = info.Slides[i];
      // Of three slides, index 2 is followed by index 0. A single slide is its own neighbour, so
      // its palette cannot differ.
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
  return info;
}

namespace {

// Longer text is returned uncut: it pushes the later columns to the right and loses nothing.
std::string Padded(const std::string& text, size_t width) {
  std::string out = text;
  if (out.size() < width) out.append(width - out.size(), ' ');
  return out;
}

// Six significant digits suit the table; the JSON uses JsonNumber for the full value.
std::string Seconds(double value) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.6g", value);
  return buffer;
}

// Two upper-case digits a byte with blanks between, so 10 and 255 give "0A FF".
std::string Hex(const uint8_t* bytes, size_t n) {
  std::string out;
  char buffer[4];
  for (size_t i = 0; i < n; ++i) {
    std::snprintf(buffer, sizeof buffer, "%02X", bytes[i]);
    out += (i ? " " : "") + std::string(buffer);
  }
  return out;
}

// Seventeen significant digits are enough for a reader to get the same double back, at the price
// of forms such as 0.10000000000000001.
std::string JsonNumber(double value) {
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%.17g", value);
  return buffer;
}

}  // namespace

// Gives the size and count, the player, one table row for each slide that could be read, and then
// the problems in the order they were found. Slide texts go through PrintableAscii before padding,
// so that odd bytes in a file do not reach the table.
std::string FormatInfoText(const std::string& fileName, const RootFileInfo& info) {
  std::ostringstream out;
  out << fileName << ": " << info.FileSize << " bytes";
  // A negative count means that the count byte was not there, so no number is claimed.
  if (info.Count >= 0) out << ", " << info.Count << (info.Count == 1 ? " slide" : " slides");
  out << "\n";
  const std::string player = DescribePlayerPart(info.Player);
  out << (info.Player.What == PlayerPartInfo::Kind::Empty ? "" : "player: ") << player << "\n";
  if (!info.Slides.empty()) {
    out << "\n  #  Name      Description                Time  Entry                    "
           "Exit                     Direct  Opt    Block\n";
    for (const RootSlide& s : info.Slides) {
      // Slide numbers come from a one-byte count, so they stay within 255 and fit the buffer.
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
      if (p.Slide > 0) out << "slide " << p.Slide << ": ";
      out << p.Text << "\n";
    }
  }
  return out.str();
}

// The document is put together by hand, with every text passed through JsonString. A value that is
// not known is written as null and keeps its key, but the player's size and root name appear only
// for the DOS player.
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
  for (size_t i = 0; i < info.Slides.size(); ++i) {
    const RootSlide& s = info.Slides[i];
    // The comma goes before each element but the first, so none trails after the last. An effect
    // number is tested against EffectCount before it indexes Effects; outside the table the number
    // is still given and its name is null.
    out << (i ? "," : "") << "\n    {\"number\": " << s.Number
        << ", \"name\": " << JsonString(s.Name)
        << ", \"description\": " << JsonString(s.Description)
        << ", \"time\": " << JsonNumber(s.Seconds)
        << ", \"time_bytes\": " << JsonString(Hex(s.DisplayTime.Bytes, 6))
        << ", \"entry\": " << s.EntryEffect << ", \"entry_name\": "
        << (s.EntryEffect >= 0 && s.EntryEffect < EffectCount
                ? JsonString(Effects[s.EntryEffect].Name)
                : "null")
        << ", \"exit\": " << s.ExitEffect << ", \"exit_name\": "
        << (s.ExitEffect >= 0 && s.ExitEffect < EffectCount ? JsonString(Effects[s.ExitEffect].Name)
                                                            : "null")
        << ", \"direct\": " << static_cast<int>(s.DirectChange)
        << ", \"options\": " << JsonString(s.Options) << ", \"show_flag\": " << (s.ShowFlag ? 1 : 0)
        << ", \"block_offset\": " << s.BlockOffset << ", \"block_size\": " << s.BlockSize
        << ", \"block_form\": " << JsonString(s.Form) << ", \"stands_for\": " << s.StandsFor
        << ", \"video_mode\": " << s.VideoModeNumber << "}";
  }
  // The closing bracket gets its own line only after elements, so an empty list comes out as [].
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

// The field is 16 marker bytes, a length byte that must be 11, and 11 characters. The result is
// the offset of the marker, not of the name, and exactly one match is required.
size_t FindRootNameField(const Bytes& player, const std::string& fileName) {
  std::vector<size_t> found;
  const size_t fieldSize = sizeof(BuiltInRootNameField);
  // The sum on the left avoids an unsigned subtraction, so a file shorter than the field simply
  // gives no match.
  for (size_t at = 0; at + fieldSize <= player.size(); ++at) {
    if (std::memcmp(player.data() + at, BuiltInRootName.Marker, 16) != 0) continue;
    if (player[at + 16] != 11) continue;
    // The marker bytes may also occur where no name follows them, so the length and printable
    // characters are required as well.
    if (IsPrintableAscii(std::string_view(reinterpret_cast<const char*>(&player[at + 17]), 11))) {
      found.push_back(at);
    }
  }
  if (found.empty()) {
    throw KinetraError(fileName,
                       "holds no built-in root name field, so it is not the talonix desktop "
                       "player; give the talonix of this build with --player, or leave --player "
                       "out");
  }
  // With several matches, filling in the first could change the wrong bytes, so the choice is
  // refused.
  if (found.size() > 1) {
    throw KinetraError(fileName, "holds " + std::to_string(found.size()) +
                                     " built-in root name fields; cannot tell which one to fill in "
                                     "(give a talonix built from these sources with --player)");
  }
  return found.front();
}

// Returns a changed copy of the same size and leaves the input as it was. The length byte stays
// 11, so a short name is filled with blanks: "DEMO" is followed by seven of them.
Bytes WithRootName(const Bytes& player, const std::string& name, const std::string& fileName) {
  // This must come before the resize below, which would otherwise cut a long name without a word.
  if (name.size() > 11) {
    throw KinetraError("root name \"" + name +
                       "\" is longer than 11 characters; give the show a shorter name");
  }
  const size_t at = FindRootNameField(player, fileName);
  Bytes out = player;
  std::string field = name;
  field.resize(11, ' ');
  // The name starts at 17, after the 16 marker bytes and the length byte.
  std::memcpy(out.data() + at + 17, field.data(), 11);
  return out;
}

}  // namespace kinetra
