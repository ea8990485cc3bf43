#include "foundation/PointArray.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

#include <sanitizer/asan_interface.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

// Arrays of the scan-size limits (hundreds of megabytes) get a mapping of
// their own: its pages are zero and only touched when used, the last record
// ends where an inaccessible page begins, so a step past it faults at once,
// and the memory goes back to the system on release. Under the address
// sanitizer this also spares marking the whole block on every allocation
// and release, which took seconds per engine start and stop; the unused
// start of the first page stays marked. Smaller arrays come from calloc.
constexpr size_t kMappedFrom = size_t{64} << 20;

class Mapping {
public:
    static PointRecord* Allocate(size_t bytes)
    {
        const size_t page = Page();
        const size_t data = (bytes + page - 1) / page * page;
        const size_t total = data + 2 * page; // a guard page either side
        void* base = mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (base == MAP_FAILED)
            return nullptr;
        auto* first = static_cast<uint8_t*>(base);
        auto* records = first + page + (data - bytes);
        if (mprotect(first, page, PROT_NONE) != 0 || mprotect(first + page + data, page, PROT_NONE) != 0) {
            munmap(base, total);
            return nullptr;
        }
        ASAN_POISON_MEMORY_REGION(first + page, data - bytes);
        std::lock_guard lock(Mutex());
        Blocks()[records] = {base, total, data - bytes};
        return reinterpret_cast<PointRecord*>(records);
    }

    // False for records this class did not map.
    static bool Release(PointRecord* records)
    {
        Block block{};
        {
            std::lock_guard lock(Mutex());
            auto it = Blocks().find(records);
            if (it == Blocks().end())
                return false;
            block = it->second;
            Blocks().erase(it);
        }
        ASAN_UNPOISON_MEMORY_REGION(static_cast<uint8_t*>(block.base) + Page(), block.slack);
        munmap(block.base, block.total);
        return true;
    }

private:
    struct Block {
        void* base;
        size_t total;
        size_t slack;
    };
    static size_t Page() { return static_cast<size_t>(sysconf(_SC_PAGESIZE)); }
    static std::mutex& Mutex()
    {
        static std::mutex mutex;
        return mutex;
    }
    static std::map<const void*, Block>& Blocks()
    {
        static std::map<const void*, Block> blocks;
        return blocks;
    }
};

class CallocAllocator : public PointAllocator {
public:
    PointRecord* Allocate(uint32_t n) override
    {
        if (n == 0)
            return nullptr;
        const size_t bytes = size_t{n} * sizeof(PointRecord); // at most 2^32 * 88: no wrap in 64 bits
        if (bytes >= kMappedFrom)
            return Mapping::Allocate(bytes);
        // calloc checks the size product itself and fails instead of wrapping.
        return static_cast<PointRecord*>(std::calloc(n, sizeof(PointRecord)));
    }
    void Release(PointRecord* records) override
    {
        if (!Mapping::Release(records))
            std::free(records);
    }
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
