#include "rootfile/root_file_check.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

namespace {

bool BeginsWith(const Byte* head, size_t size, std::string_view mark, size_t at = 0) {
  return size >= at + mark.size() && std::memcmp(head + at, mark.data(), mark.size()) == 0;
}

// Text: no control characters but tab, line feed, form feed and carriage
// return in the first bytes (UTF-8 and other 8-bit text pass).
bool LooksLikeText(const Byte* head, size_t size) {
  if (size == 0) return false;
  const size_t n = size < 512 ? size : 512;
  for (size_t i = 0; i < n; ++i) {
    const Byte c = head[i];
    if ((c < 32 && c != '\t' && c != '\n' && c != '\f' && c != '\r') || c == 127) return false;
  }
  return true;
}

// What a file that is no root file seems to be, from its first bytes; ""
// where they do not tell.
std::string Guess(const Byte* head, size_t size, uint64_t fileSize) {
  if (fileSize == 0) return "an empty file";
  const struct {
    std::string_view Mark;
    size_t At;
    const char* What;
  } kinds[] = {
      {"\xFF\xD8\xFF", 0, "a JPEG picture?"},
      {"\x89PNG\r\n\x1A\n", 0, "a PNG picture?"},
      {"GIF87a", 0, "a GIF picture?"},
      {"GIF89a", 0, "a GIF picture?"},
      {"BM", 0, "a BMP picture?"},
      {"WEBP", 8, "a WebP picture?"},
      {"WAVE", 8, "a WAV sound?"},
      {"AVI ", 8, "an AVI video?"},
      {"ftyp", 4, "an MP4 or QuickTime video?"},
      {"\x1A\x45\xDF\xA3", 0, "a WebM or Matroska video?"},
      {"ID3", 0, "an MP3 sound?"},
      {"OggS", 0, "an Ogg sound or video?"},
      {"%PDF", 0, "a PDF document?"},
      {"PK\x03\x04", 0, "a ZIP archive?"},
      {"\x1F\x8B", 0, "a gzip archive?"},
      {"\x7F"
       "ELF",
       0, "a Linux program?"},
      {"MZ", 0, "a program without a slide library?"},
  };
  for (const auto& kind : kinds) {
    if (BeginsWith(head, size, kind.Mark, kind.At)) return kind.What;
  }
  if (LooksLikeText(head, size)) return "a text file?";
  return "";
}

// What rules the file out as a root file by its layout; "" when nothing does.
std::string Reason(const Byte* head, uint64_t fileSize) {
  if (fileSize <= LibraryOffset) {
    return "only " + std::to_string(fileSize) + " bytes; a show has at least " +
           std::to_string(LibraryOffset + 1);
  }
  const unsigned count = head[LibraryOffset];
  if (count > MaxSlides) {
    return "its count byte says " + std::to_string(count) + " slides; a show holds at most " +
           std::to_string(MaxSlides);
  }
  const uint64_t tableEnd = LibraryOffset + 1 + uint64_t{count} * SlideRecordSize;
  if (fileSize < tableEnd) {
    return "it ends inside its slide table";
  }
  // A damaged block (an offset gone wrong) is the player's to meet: only a
  // library none of whose pictures begins between the end of its table and
  // the end of the file is plainly no library.
  bool pictures = false;  // a block that is not empty
  bool placed = false;    // a block that begins where a library's can
  for (unsigned n = 1; n <= count; ++n) {
    const Byte* record = head + LibraryOffset + 1 + size_t{n - 1} * SlideRecordSize;
    const SlideRecord& slide = *reinterpret_cast<const SlideRecord*>(record);
    if (ReadWord(slide.BlockSize) == 0) continue;  // an empty block is read from nowhere
    const int64_t offset = ReadLongInt(slide.BlockOffset);
    pictures = true;
    placed = placed ||
             (offset >= static_cast<int64_t>(tableEnd) && static_cast<uint64_t>(offset) < fileSize);
  }
  if (pictures && !placed) {
    return "none of its pictures begins between its slide table and its end at " +
           std::to_string(fileSize) + " bytes";
  }
  return "";
}

}  // namespace

std::string NotARootFile(const Byte* head, size_t headSize, uint64_t fileSize) {
  // Fewer bytes than the file's start (a file cut short while it was read):
  // they are the whole file.
  if (headSize < kRootFileHeadBytes && headSize < fileSize) fileSize = headSize;
  const std::string reason = Reason(head, fileSize);
  if (reason.empty()) return "";
  const std::string guess = Guess(head, headSize, fileSize);
  return "not a TALONIX show (" + (guess.empty() ? reason : guess) + ")";
}

std::vector<Byte> ReadRootFileHead(int fd) {
  std::vector<Byte> head(kRootFileHeadBytes);
  size_t got = 0;
  while (got < head.size()) {
    const ssize_t n = ::read(fd, head.data() + got, head.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  head.resize(got);
  return head;
}
