#pragma once
// Direct cross-correlation of a short template T (K values) with a waveform A
// (L values):
//
//     R[m] = sum over j < K of T[j] * A[m + j],   m = 0 .. L-1,
//
// where A[i] counts as 0 for i >= L; no normalisation. Only the template's
// K non-zero values take part, so the work is L x K multiply-adds.
//
// Every R[m] is accumulated in single precision in increasing j, exactly as
// the plain loop would do it, so the result equals that loop bit for bit.
// The vectorised loop computes several R[m] side by side (one per lane); it
// never reorders the sum of one output, and its source is compiled without
// multiply-add contraction.

#include <cstddef>

void CrossCorrelate(const float* tmpl, size_t templateLength, const float* wave, size_t waveLength, float* out);

// The vector width in floats that CrossCorrelate uses on this processor: the
// widest of 4 (SSE2, always there on x86-64), 8 (AVX2) and 16 (AVX-512F),
// chosen once at the first call.
size_t CrossCorrelateLanes();

// The same with a given vector width (4, 8 or 16), for tests and benchmarks;
// false when this processor or build does not have it.
bool CrossCorrelateWithLanes(size_t lanes, const float* tmpl, size_t templateLength, const float* wave,
                             size_t waveLength, float* out);

// The plain loop, kept as the portable fallback and as the reference for tests
// and benchmarks.
void CrossCorrelateScalar(const float* tmpl, size_t templateLength, const float* wave, size_t waveLength, float* out);
