#pragma once
// Conversion of the older file and line header layouts to the current
// ScanFileHeader and ScanLineHeader, the step-up of the two embedded
// settings blocks, and the one routine that reads a RAW or RIAAT file header
// in whatever layout it has.
//
// Input offsets equal file offsets: a RAW 3/4 input starts with its u16
// major and u16 minor version, a RIAAT 1 input with its u16 major version
// only (those files have no minor), a RIAAT 2 input with both. Every
// converter starts from a zeroed header and writes its own minor version.
//
//   converter     input bytes   main part shift   block A   block B
//   RAW 3         4 + 538       -4                -         -
//   RAW 4         4 + 1593      -4                542       839
//   RIAAT 1       2 + 1597      -2                544       841
//   RIAAT 1 long  2 + 1697      -2                544 long  905 long
//   RIAAT 2 old   4 + 1597      0                 546       843

#include "foundation/ScanLineHeader.h"
#include "sensorfiles/ScanFileHeader.h"

#include <cstddef>
#include <cstdint>
#include <span>

class BinaryFile;

inline constexpr size_t kRawV3HeaderInput = 4 + 538;
inline constexpr size_t kRawV4HeaderInput = 4 + 1593;
inline constexpr size_t kRiaatV1HeaderInput = 2 + 1597;
inline constexpr size_t kRiaatV1LongHeaderInput = 2 + 1697;
inline constexpr size_t kRiaatV2HeaderInput = 4 + 1597;
inline constexpr size_t kBlockAPartSize = 297;
inline constexpr size_t kBlockAPartLongSize = 361;
inline constexpr size_t kBlockBPartSize = 670;
inline constexpr size_t kBlockBPartLongSize = 702;

// File header converters. An input shorter than its layout leaves `out`
// zeroed.
void ConvertRawHeaderV3(std::span<const uint8_t> in, ScanFileHeader& out);
void ConvertRawHeaderV4(std::span<const uint8_t> in, ScanFileHeader& out);
void ConvertRiaatHeaderV1(std::span<const uint8_t> in, ScanFileHeader& out);
void ConvertRiaatHeaderV1Long(std::span<const uint8_t> in, ScanFileHeader& out);
void ConvertRiaatHeaderV2(std::span<const uint8_t> in, ScanFileHeader& out);

// Block parts, called by the converters after the main part; `part` holds
// the part's size in bytes (above).
void ConvertBlockAPart(const uint8_t* part, ScanFileHeader& out);
void ConvertBlockAPartLong(const uint8_t* part, ScanFileHeader& out);
void ConvertBlockBPart(const uint8_t* part, ScanFileHeader& out);
void ConvertBlockBPartLong(const uint8_t* part, ScanFileHeader& out);

// Older line header layouts: V31 is 374 bytes; Older is 373 bytes (the
// 90-byte form of early files is placed at offset 283 of a zeroed 373-byte
// buffer by the caller).
enum class OldLineLayout { V31, Older };
inline constexpr size_t kOlderLineHeaderSize = 373;
inline constexpr size_t kShortLineHeaderSize = 90;
inline constexpr size_t kShortLineHeaderAt = 283;
void BuildRiaatLineHeader(OldLineLayout layout, std::span<const uint8_t> in, ScanLineHeader& out);

// Repacks the old INS block (bytes 0 to 282: a byte, then three 94-byte
// samples) into the line header's bytes 10 to 160.
void PackLineHeader(const uint8_t* oldIns, ScanLineHeader& out);

// The line header's gain range value for gain g: entry (g - 1) / 4 of
// {0.001, 0.038, 1.0, 4.99, 499.9, 999.0}, held within the table.
float GainRangeValueFor(unsigned gain);

// Steps blocks A and B up to 3.4 and 3.3 with their built-in defaults; run
// by every reader on every header it produces.
void UpgradeEmbeddedSettings(ScanFileHeader& header);

// Reading a file header in whatever layout the file has.
enum class ScanFileKind { Raw, Riaat };
enum class HeaderReadStatus {
    Ok,
    Truncated, // the file ends inside its header
    UnsupportedVersion, // RAW outside 3 to 7, RIAAT major 0
};
struct HeaderReadResult {
    HeaderReadStatus status = HeaderReadStatus::Truncated;
    uint16_t fileMajor = 0; // as in the file
    uint16_t fileMinor = 0; // as in the file (0 for RIAAT 1, which has none)
};

// Reads the header from the file's current position (the start) and leaves
// the position at the data start. sensorModel is the configuration's
// TQ_TYPE, which tells the two RIAAT 1 layouts apart. On success the header
// has been converted and upgraded.
HeaderReadResult ReadScanFileHeader(BinaryFile& file, ScanFileKind kind, int sensorModel, ScanFileHeader& out);
