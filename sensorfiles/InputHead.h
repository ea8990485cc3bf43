#pragma once
// The first bytes of a scan file, read to judge it before it is processed:
// whether its header version is one this program reads, and the time the
// scanner wrote into its header when it recorded it. That time tells two
// recordings of one size apart where the file system's times cannot (a
// recording put back over another with its time set back, a copy whose
// times were cut to whole seconds).
//
//   kind    version                            recording time
//   RAW     every file (its header converted)  header time, 14 bytes at 8
//   RIAAT   u16 at 0: 1 to 3                   header time, 14 bytes at 8
//   CRIAAT  u8 at 0: up to 4                   year and time, 6 bytes at 30
//   SRIAT   packet 4, version 5 at 0, 1        start and end, 16 bytes at 8
//
// The RAW and RIAAT times are those of the converted header (every layout
// keeps its time, at its own offset).

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

struct InputHead {
    bool opened = false; // the file could be opened for reading
    bool supported = false; // and its header version is read by this program
    uint8_t first[2] = {}; // its first two bytes (the version, for messages)
    size_t got = 0; // how many of them the file has
    // The header's recording time as hex digits of its bytes; empty when the
    // header is too short to hold it.
    std::string recorded;

    // Opened and of a version this program reads: only such an input keeps
    // an output name against another.
    bool TakesPart() const { return opened && supported; }
};

// Whether the first bytes of an input of the mode (INPUT_FILE_MODE) show a
// header version this program reads: RIAAT 1 to 3 (16 bits), CRIAAT up to 4,
// SRIAT packet 4 version 5; every RAW file.
bool SupportedInputHead(int mode, const uint8_t* head, size_t got);

// Reads the head of the input at the path. sensorModel is the
// configuration's TQ_TYPE, which tells the two RIAAT 1 layouts apart.
InputHead ReadInputHead(int mode, std::string_view path, int sensorModel);
