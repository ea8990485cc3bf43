// One loop body per buffer type, instantiated for contiguous and strided
// buffers and compiled three times: for the base instruction set and, behind
// a run-time check, for AVX2 and AVX-512, where the contiguous loops run four
// or eight entries at once.

#include "e57/QuickStaging.h"

#include <cstring>
#include <type_traits>

namespace e57 {
namespace {

// memcpy reads entries that may be unaligned. In the contiguous case the step is the constant
// sizeof(T), which lets the compiler widen the loop.
template <typename T, bool Contiguous> [[gnu::always_inline]] inline T entry(const QuickRun& r, size_t i)
{
    T v;
    std::memcpy(&v, r.base + i * (Contiguous ? sizeof(T) : r.stride), sizeof v);
    return v;
}

template <typename T, bool Contiguous>
[[gnu::always_inline]] inline bool scaledLoop(const QuickRun& r, const ScaledValue& s, size_t first, size_t end,
                                              uint64_t* out)
{
    // Faults are ORed into one word, with no early exit or branch per entry, so the loop can run
    // several entries at once. out is still written for faulty entries, and the caller redoes the
    // whole run.
    uint64_t bad = 0;
    for (size_t i = first; i < end; ++i) {
        int64_t raw;
        bool sure = s.quickRaw(static_cast<double>(entry<T, Contiguous>(r, i)), raw);
        // Subtracting in unsigned arithmetic makes a raw value below the minimum wrap to a huge
        // number, so the single u > range test catches both sides. For example, with minimum -10
        // and range 20, raw -11 gives 2^64-1 (rejected) and raw 5 gives 15.
        uint64_t u = static_cast<uint64_t>(raw) - r.minimum;
        bad |= static_cast<uint64_t>(!sure) | static_cast<uint64_t>(u > r.range);
        out[i] = u;
    }
    return bad == 0;
}

template <typename T, bool Contiguous>
[[gnu::always_inline]] inline bool integerLoop(const QuickRun& r, size_t first, size_t end, uint64_t* out)
{
    uint64_t bad = 0;
    for (size_t i = first; i < end; ++i) {
        // Converting through int64_t sign-extends Int32 and zero-extends UInt32 before the minimum
        // is subtracted.
        uint64_t u = static_cast<uint64_t>(static_cast<int64_t>(entry<T, Contiguous>(r, i))) - r.minimum;
        bad |= static_cast<uint64_t>(u > r.range);
        out[i] = u;
    }
    return bad == 0;
}

template <typename T>
[[gnu::always_inline]] inline bool scaledAny(const QuickRun& r, const ScaledValue& s, size_t first, size_t end,
                                             uint64_t* out)
{
    // A stride equal to the element size selects the contiguous instance. Any other stride uses
    // the general address computation.
    return r.stride == sizeof(T) ? scaledLoop<T, true>(r, s, first, end, out)
                                 : scaledLoop<T, false>(r, s, first, end, out);
}

template <typename T>
[[gnu::always_inline]] inline bool integerAny(const QuickRun& r, size_t first, size_t end, uint64_t* out)
{
    return r.stride == sizeof(T) ? integerLoop<T, true>(r, first, end, out)
                                 : integerLoop<T, false>(r, first, end, out);
}

[[gnu::always_inline]] inline bool scaledByType(const QuickRun& r, const ScaledValue& s, size_t first, size_t end,
                                                uint64_t* out)
{
    switch (r.rep) {
    case Int32: return scaledAny<int32_t>(r, s, first, end, out);
    case UInt32: return scaledAny<uint32_t>(r, s, first, end, out);
    case Real32: return scaledAny<float>(r, s, first, end, out);
    case Real64: return scaledAny<double>(r, s, first, end, out);
    }
    // Any other representation reports false, sending the caller to the exact path.
    return false;
}

[[gnu::always_inline]] inline bool integerByType(const QuickRun& r, size_t first, size_t end, uint64_t* out)
{
    switch (r.rep) {
    case Int32: return integerAny<int32_t>(r, first, end, out);
    case UInt32: return integerAny<uint32_t>(r, first, end, out);
    // Only 32-bit integer buffers take the fast integer path. Everything else reports false.
    default: return false;
    }
}

bool scaledBase(const QuickRun& r, const ScaledValue& s, size_t first, size_t end, uint64_t* out)
{
    return scaledByType(r, s, first, end, out);
}

bool integerBase(const QuickRun& r, size_t first, size_t end, uint64_t* out)
{
    return integerByType(r, first, end, out);
}

#if defined(__x86_64__)
// The always-inline body is compiled again under this target, so the same loop is built with AVX2
// enabled. It may be called only when BestIsa found AVX2.
__attribute__((target("avx2"))) bool scaledAvx2(const QuickRun& r, const ScaledValue& s, size_t first, size_t end,
                                                uint64_t* out)
{
    return scaledByType(r, s, first, end, out);
}

__attribute__((target("avx2"))) bool integerAvx2(const QuickRun& r, size_t first, size_t end, uint64_t* out)
{
    return integerByType(r, first, end, out);
}

#define E57_AVX512 "avx512f,avx512dq,avx512vl,avx512bw,prefer-vector-width=512"
__attribute__((target(E57_AVX512))) bool scaledAvx512(const QuickRun& r, const ScaledValue& s, size_t first,
                                                      size_t end, uint64_t* out)
{
    return scaledByType(r, s, first, end, out);
}

__attribute__((target(E57_AVX512))) bool integerAvx512(const QuickRun& r, size_t first, size_t end, uint64_t* out)
{
    return integerByType(r, first, end, out);
}

#endif

} // namespace

// The CPU is probed once, on the first call. AVX-512 is chosen only when all four features named
// in E57_AVX512's target list are present.
Isa BestIsa()
{
#if defined(__x86_64__)
    static const Isa isa = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") &&
                                   __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512bw")
                               ? Isa::Avx512
                           : __builtin_cpu_supports("avx2") ? Isa::Avx2
                                                            : Isa::Base;
    return isa;
#else
    return Isa::Base;
#endif
}

bool QuickScaledRun(const QuickRun& run, const ScaledValue& scaled, size_t first, size_t end, uint64_t* out,
                    Isa isa)
{
    // On non-x86 builds, every Isa value falls to the base loop.
    switch (isa) {
#if defined(__x86_64__)
    case Isa::Avx512: return scaledAvx512(run, scaled, first, end, out);
    case Isa::Avx2: return scaledAvx2(run, scaled, first, end, out);
#endif
    default: return scaledBase(run, scaled, first, end, out);
    }
}

bool QuickIntegerRun(const QuickRun& run, size_t first, size_t end, uint64_t* out, Isa isa)
{
    switch (isa) {
#if defined(__x86_64__)
    case Isa::Avx512: return integerAvx512(run, first, end, out);
    case Isa::Avx2: return integerAvx2(run, first, end, out);
#endif
    default: return integerBase(run, first, end, out);
    }
}

} // namespace e57
