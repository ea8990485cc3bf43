#pragma once
// The reader's loops over one block of one field, written without branches
// per value so that they vectorise; like the writer's staging, compiled for
// the base instruction set, AVX2 and AVX-512 and chosen at run time.

#include "e57/QuickStaging.h"

#include <cstddef>
#include <cstdint>

namespace e57 {

// out[i] = minimum + raw[i] (as stored bits); returns the largest raw value.
uint64_t RawToIntegers(const uint64_t* raw, size_t count, uint64_t minimum, int64_t* out, Isa isa = BestIsa());

// out[i] = v[i] * scale + offset.
void ScaleIntegers(const int64_t* v, size_t count, double scale, double offset, double* out, Isa isa = BestIsa());

// Integers into an Int32 or UInt32 buffer; false when any does not fit
// (what was stored for it is then meaningless).
bool StoreNarrowIntegers(const int64_t* v, size_t count, MemoryRepresentation rep, uint8_t* base, size_t stride,
                         Isa isa = BestIsa());

} // namespace e57
