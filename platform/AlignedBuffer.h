#pragma once
// Float buffers aligned to 64 bytes (one cache line, the widest vector load),
// allocated once and reused, in place of the signal-processing library's own
// allocator. Allocation failure is reported, never thrown.

#include <cstddef>

class AlignedFloatBuffer {
public:
    static constexpr size_t kAlignment = 64;

    AlignedFloatBuffer() = default;
    ~AlignedFloatBuffer() { Free(); }
    AlignedFloatBuffer(const AlignedFloatBuffer&) = delete;
    AlignedFloatBuffer& operator=(const AlignedFloatBuffer&) = delete;
    AlignedFloatBuffer(AlignedFloatBuffer&& other) noexcept;
    AlignedFloatBuffer& operator=(AlignedFloatBuffer&& other) noexcept;

    // Replaces the contents with count zeroed floats; false (and empty) when
    // the memory cannot be had or the byte size would overflow.
    bool Allocate(size_t count);
    void Free();
    void Clear(); // zeroes every value

    float* Data() { return m_data; }
    const float* Data() const { return m_data; }
    size_t Size() const { return m_size; }
    float& operator[](size_t i) { return m_data[i]; }
    const float& operator[](size_t i) const { return m_data[i]; }

private:
    float* m_data = nullptr;
    size_t m_size = 0;
};
