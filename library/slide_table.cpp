#include "library/library.h"

BuiltInRootNameField BuiltInRootName = {
    {'T', 'A', 'L', 'O', 'N', 'I', 'X', '-', 'R', 'O', 'O', 'T', 'N', 'A', 'M', 'E'},
    11,
    {'T', 'A', 'L', 'O', 'N', 'I', 'X', ' ', ' ', ' ', ' '}};
const char BuiltInRootNameMarker[16] = {'T', 'A', 'L', 'O', 'N', 'I', 'X', '-',
                                        'R', 'O', 'O', 'T', 'N', 'A', 'M', 'E'};
Byte RootFileName[13];
Integer SlideCount;
SlideRecord* SlideTable;
Byte* PackedBuffer;
Byte* PictureBuffer;

SlideRecord& SlideEntry(Integer n) { return SlideTable[n - 1]; }
void InitConfig() {}
bool FileExists(const Byte*) { return false; }
void LoadSlideTable() {}
