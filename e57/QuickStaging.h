#pragma once
// The writer's fast staging of integer fields: a run of buffer entries turned
// into value - minimum with no branch per entry, for the common case where
// every entry is plainly in range. A run that holds anything else (a scaled
// value near a half-step, a value out of range, a non-finite one) is reported
// so that the caller does it again entry by entry, exactly and with its
// errors. Compiled for the base instruction set, AVX2 and AVX-512; the best
// the processor has is chosen at run time.

#include "e57/E57Format.h"
#include "e57/ScaledValue.h"

#include <cstddef>
#include <cstdint>

namespace e57 {

enum class Isa { Base, Avx2, Avx512 };
// The best of them this processor runs.
Isa BestIsa();

struct QuickRun {
    const uint8_t* base; // the buffer's first entry
    size_t stride; // bytes from one entry to the next
    MemoryRepresentation rep;
    uint64_t minimum; // the field's minimum, as stored bits
    uint64_t range; // maximum - minimum
};

// out[i] = round((entry i - offset) / scale) - minimum for i in [first, end);
// false when any entry needs the exact path. Integer and float buffers.
bool QuickScaledRun(const QuickRun& run, const ScaledValue& scaled, size_t first, size_t end, uint64_t* out,
                    Isa isa = BestIsa());

// out[i] = entry i - minimum for an Int32 or UInt32 buffer; false when any
// entry is out of range.
bool QuickIntegerRun(const QuickRun& run, size_t first, size_t end, uint64_t* out, Isa isa = BestIsa());

} // namespace e57
