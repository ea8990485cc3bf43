#include "platform/AlignedBuffer.h"

#include <cstring>
#include <limits>
#include <new>
#include <utility>

AlignedFloatBuffer::AlignedFloatBuffer(AlignedFloatBuffer&& other) noexcept
    : m_data(std::exchange(other.m_data, nullptr)), m_size(std::exchange(other.m_size, 0))
{
}

AlignedFloatBuffer& AlignedFloatBuffer::operator=(AlignedFloatBuffer&& other) noexcept
{
    if (this != &other) {
        Free();
        m_data = std::exchange(other.m_data, nullptr);
        m_size = std::exchange(other.m_size, 0);
    }
    return *this;
}

bool AlignedFloatBuffer::Allocate(size_t count)
{
    Free();
    if (count == 0)
        return true;
    if (count > std::numeric_limits<size_t>::max() / sizeof(float) - kAlignment)
        return false;
    // Round up to whole cache lines so that a vector loop may read the last
    // line of the buffer without leaving the allocation.
    size_t bytes = (count * sizeof(float) + kAlignment - 1) / kAlignment * kAlignment;
    void* p = ::operator new (bytes, std::align_val_t{kAlignment}, std::nothrow);
    if (!p)
        return false;
    std::memset(p, 0, bytes);
    m_data = static_cast<float*>(p);
    m_size = count;
    return true;
}

void AlignedFloatBuffer::Free()
{
    if (m_data)
        ::operator delete (m_data, std::align_val_t{kAlignment});
    m_data = nullptr;
    m_size = 0;
}

void AlignedFloatBuffer::Clear()
{
    if (m_data)
        std::memset(m_data, 0, m_size * sizeof(float));
}
