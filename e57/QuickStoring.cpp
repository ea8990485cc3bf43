// One loop body each, compiled three times like the staging loops.

#include "e57/QuickStoring.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace e57 {
namespace {

// The sum is formed in uint64_t, so it wraps modulo 2^64 and the cast keeps its bits: a minimum of
// -5 stored as bits, with a raw value of 7, gives 2. The largest raw value is tracked alongside
// rather than tested per value, so the loop has no branch and one returned number lets the caller
// judge the whole block.
[[gnu::always_inline]] inline uint64_t rawLoop(const uint64_t* raw, size_t count, uint64_t minimum, int64_t* out)
{
    uint64_t highest = 0;
    for (size_t i = 0; i < count; ++i) {
        highest = std::max(highest, raw[i]);
        out[i] = static_cast<int64_t>(minimum + raw[i]);
    }
    return highest;
}

// A plain multiply-add per element; no value depends on another iteration, so the loop vectorises
// as written.
[[gnu::always_inline]] inline void scaleLoop(const int64_t* v, size_t count, double scale, double offset,
                                             double* out)
{
    for (size_t i = 0; i < count; ++i)
        out[i] = static_cast<double>(v[i]) * scale + offset;
}

// Out-of-range flags are ORed into one word instead of tested per value, and every value is still
// truncated and written, so a false result leaves the buffer filled with meaningless entries.
// Contiguous makes the step the constant sizeof(T), giving the compiler one packed store stream;
// memcpy writes through the byte pointer with no alignment assumption.
template <typename T, bool Contiguous>
[[gnu::always_inline]] inline bool narrowLoop(const int64_t* v, size_t count, uint8_t* base, size_t stride)
{
    uint64_t bad = 0;
    for (size_t i = 0; i < count; ++i) {
        bad |= static_cast<uint64_t>(v[i] < static_cast<int64_t>(std::numeric_limits<T>::min())) |
               static_cast<uint64_t>(v[i] > static_cast<int64_t>(std::numeric_limits<T>::max()));
        T t = static_cast<T>(v[i]);
        std::memcpy(base + i * (Contiguous ? sizeof(T) : stride), &t, sizeof t);
    }
    return bad == 0;
}

// A stride of 4 equals the size of both element types, so it selects the contiguous instance. Any
// representation other than Int32 takes the uint32_t path.
[[gnu::always_inline]] inline bool narrowAny(const int64_t* v, size_t count, MemoryRepresentation rep,
                                             uint8_t* base, size_t stride)
{
    if (rep == Int32)
        return stride == 4 ? narrowLoop<int32_t, true>(v, count, base, stride)
                           : narrowLoop<int32_t, false>(v, count, base, stride);
    return stride == 4 ? narrowLoop<uint32_t, true>(v, count, base, stride)
                       : narrowLoop<uint32_t, false>(v, count, base, stride);
}

// Each expansion defines three thin entry points carrying the given target attribute; the
// always_inline loops are inlined into them, so one body is compiled once per instruction set.
#define E57_VARIANTS(attribute, suffix)                                                                           \
    attribute uint64_t raw##suffix(const uint64_t* raw, size_t count, uint64_t minimum, int64_t* out)             \
    {                                                                                                              \
        return rawLoop(raw, count, minimum, out);                                                                  \
    }                                                                                                              \
    attribute void scale##suffix(const int64_t* v, size_t count, double scale, double offset, double* out)        \
    {                                                                                                              \
        scaleLoop(v, count, scale, offset, out);                                                                   \
    }                                                                                                              \
    attribute bool narrow##suffix(const int64_t* v, size_t count, MemoryRepresentation rep, uint8_t* base,        \
                                  size_t stride)                                                                   \
    {                                                                                                              \
        return narrowAny(v, count, rep, base, stride);                                                             \
    }

// The base variants take an empty attribute and exist on every platform; the AVX2 and AVX-512 ones
// exist only on x86_64.
E57_VARIANTS(, Base)
#if defined(__x86_64__)
E57_VARIANTS(__attribute__((target("avx2"))), Avx2)
E57_VARIANTS(__attribute__((target("avx512f,avx512dq,avx512vl,avx512bw,prefer-vector-width=512"))), Avx512)
#endif
#undef E57_VARIANTS

} // namespace

// Outside x86_64 the switch has only its default, so every Isa value runs the base loop there.
uint64_t RawToIntegers(const uint64_t* raw, size_t count, uint64_t minimum, int64_t* out, Isa isa)
{
    switch (isa) {
#if defined(__x86_64__)
    case Isa::Avx512: return rawAvx512(raw, count, minimum, out);
    case Isa::Avx2: return rawAvx2(raw, count, minimum, out);
#endif
    default: return rawBase(raw, count, minimum, out);
    }
}

void ScaleIntegers(const int64_t* v, size_t count, double scale, double offset, double* out, Isa isa)
{
    switch (isa) {
#if defined(__x86_64__)
    case Isa::Avx512: return scaleAvx512(v, count, scale, offset, out);
    case Isa::Avx2: return scaleAvx2(v, count, scale, offset, out);
#endif
    default: return scaleBase(v, count, scale, offset, out);
    }
}

bool StoreNarrowIntegers(const int64_t* v, size_t count, MemoryRepresentation rep, uint8_t* base, size_t stride,
                         Isa isa)
{
    switch (isa) {
#if defined(__x86_64__)
    case Isa::Avx512: return narrowAvx512(v, count, rep, base, stride);
    case Isa::Avx2: return narrowAvx2(v, count, rep, base, stride);
#endif
    default: return narrowBase(v, count, rep, base, stride);
    }
}

} // namespace e57
