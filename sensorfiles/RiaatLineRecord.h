#pragma once
// One RIAAT line on its way to an archive: the source file's header, the
// line prefix and line header, and the line's pulse records (layout in
// RiaatFormat.h). Producers fill one as their working record and queue it;
// the archive writer's ring holds ten of them.

#include "foundation/ScanLineHeader.h"
#include "sensorfiles/RiaatFormat.h"
#include "sensorfiles/ScanFileHeader.h"

#include <cstdint>
#include <vector>

struct RiaatLineRecord {
    uint32_t fileHeaderSize = ScanFileHeader::kSize;
    ScanFileHeader header;
    uint32_t lineHeaderPartSize = riaat::kLineHeaderPartSize;
    uint32_t wholeSize = 0; // line header part + pulse data
    uint32_t dataSize = 0; // pulse data, bytes
    riaat::LinePrefix prefix;
    ScanLineHeader lineHeader;
    std::vector<uint8_t> data; // pulse records, owned

    // (Re-)allocates the pulse data for MaxPointsPerLine pulses of
    // MaxReturnsPerPulse returns, zeroed. False when memory is short.
    bool AllocData();

    // The header's returns per pulse (1693) held within 1 to 5; 0 counts as 5.
    static uint32_t ReturnsFor(const ScanFileHeader& h);
    uint32_t ReturnsPerPulse() const { return ReturnsFor(header); }
    uint32_t PulsesPerLine() const { return header.PulsesPerLine(); }

    // Writes pulse i into the data; false beyond the allocated data or the
    // header's pulses per line.
    bool SetPulse(uint32_t i, const riaat::Pulse& p);
    riaat::Pulse GetPulse(uint32_t i) const;

    // Takes the file header, sizes the line from its pulses per line and
    // returns per pulse, and sets the line header's defaults from it.
    static void FillHeader(RiaatLineRecord& record, const ScanFileHeader& source);
};
