#include "foundation/PointArray.h"

#include <cstdlib>
#include <cstring>

namespace {

class CallocAllocator : public PointAllocator {
public:
    PointRecord* Allocate(uint32_t n) override
    {
        if (n == 0)
            return nullptr;
        // calloc checks the size product itself and fails instead of wrapping.
        return static_cast<PointRecord*>(std::calloc(n, sizeof(PointRecord)));
    }
    void Release(PointRecord* records) override { std::free(records); }
};

} // namespace

PointAllocator& DefaultPointAllocator()
{
    static CallocAllocator allocator;
    return allocator;
}

PointArray::PointArray(PointAllocator& allocator)
    : m_allocator(allocator), m_lineHeaders(std::make_unique<ScanLineHeader[]>(kLineHeaderCount))
{
}

PointArray::~PointArray()
{
    Clear();
    m_lock.Close();
}

// Foreign records are only let go; the capacity goes to 0 with the pointer
// in either case, so no caller can index a null block.
void PointArray::ReleaseRecords()
{
    if (m_records && !m_notOwned)
        m_allocator.Release(m_records);
    m_records = nullptr;
    m_notOwned = false;
    m_capacity = 0;
}

void PointArray::KeepCountsWithinCapacity()
{
    // A count above the capacity would send every reader of the array past
    // its end.
    if (m_count > m_capacity)
        m_count = m_capacity;
    if (m_cursor > m_capacity)
        m_cursor = m_capacity;
}

void PointArray::Clear()
{
    ReleaseRecords();
    KeepCountsWithinCapacity();
    for (uint32_t i = 0; i < kLineHeaderCount; ++i)
        m_lineHeaders[i].Clear();
}

bool PointArray::Resize(uint32_t n)
{
    if (m_records && n == m_capacity && !m_notOwned)
        return true;
    ReleaseRecords();
    while (n > 0) {
        m_records = m_allocator.Allocate(n);
        if (m_records)
            break;
        n /= 2;
    }
    m_capacity = m_records ? n : 0;
    KeepCountsWithinCapacity();
    return m_records != nullptr;
}

bool PointArray::Append(const PointRecord* source, uint32_t n)
{
    if (n == 0)
        return true;
    if (source == nullptr || m_records == nullptr)
        return false;
    if (static_cast<uint64_t>(m_count) + n > m_capacity)
        return false;
    PointRecord* destination = m_records + m_count;
    // memmove copes with a source that overlaps the free part in either
    // direction; a source equal to the destination needs no copy.
    if (source != destination)
        std::memmove(static_cast<void*>(destination), source, static_cast<size_t>(n) * sizeof(PointRecord));
    m_count += n;
    return true;
}

// The cursor walks the used part first; past it the array grows by one while
// there is room; on a full array the last record is handed out again. With no
// storage at all a scratch record is handed out and nothing changes.
PointRecord* PointArray::AppendOne()
{
    if (m_records == nullptr || m_capacity == 0)
        return &m_spare;
    uint32_t c = m_cursor + 1;
    if (c < m_count) {
        m_cursor = c;
        return &m_records[c - 1];
    }
    if (c < m_capacity) {
        m_cursor = c;
        ++m_count;
        return &m_records[m_count - 1];
    }
    return &m_records[m_capacity - 1];
}

void PointArray::AttachRecords(PointRecord* records, uint32_t capacity)
{
    ReleaseRecords();
    m_records = records;
    m_capacity = records ? capacity : 0;
    m_notOwned = records != nullptr;
    KeepCountsWithinCapacity();
}

bool PointArray::StoreLineHeader(uint32_t line, const ScanLineHeader& header)
{
    ScanLineHeader* slot = LineHeader(line);
    if (slot == nullptr)
        return false;
    *slot = header;
    return true;
}
