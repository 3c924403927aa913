// Whether a file that someone named as a show is a root file at all: the one
// test that every program given a file applies before it plays it or looks
// inside (talonix FILE, kinetra's commands, the player page in the browser).
//
// It refuses only what plainly is no root file by the layout the player
// reads: a file too short for the player part and the count byte, a count
// above the 70 slides the player holds, a slide table that does not fit in
// the file, or picture blocks none of which begins between the end of the
// table and the end of the file. The player part is never
// looked at: TALONIX for DOS, another program or zeros, as the player
// itself never reads it. A library without slides (count 0) is a root file,
// which the player refuses with its own line, and so is a show whose
// picture blocks are damaged, misplaced or cut short, at which the player stops with
// its own run-time error, as on DOS.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "library/library.h"

// The bytes at the start of a file that the test reads: the player part,
// the count byte and the largest slide table.
constexpr size_t kRootFileHeadBytes = LibraryOffset + 1 + MaxSlides * SlideRecordSize;

// "" when a file of `fileSize` bytes that begins with `head` (its first
// min(fileSize, kRootFileHeadBytes) bytes, `headSize` of them) may be a
// root file. Otherwise one phrase saying so, with what the file seems to be
// where its first bytes tell ("not a TALONIX show (a JPEG picture?)") or else
// what rules it out ("not a TALONIX show (its count byte says 130 slides; a
// show holds at most 70)").
std::string NotARootFile(const Byte* head, size_t headSize, uint64_t fileSize);

// The head of the file open as `fd`, read from where the descriptor stands:
// its first kRootFileHeadBytes bytes, or fewer where the file (or a read)
// ends sooner. For a program that opens the file itself and then applies
// NotARootFile.
std::vector<Byte> ReadRootFileHead(int fd);
