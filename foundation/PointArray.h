#pragma once
// A fixed-capacity array of PointRecord with a lock and one ScanLineHeader
// per scan line. The array never grows by itself: capacity is set with
// Resize, and an append that does not fit is refused. Engines fill their own
// arrays, the processor appends them into its main array, filters work in
// place and writers read it.
//
// The array takes no lock itself; threads that share it take Lock() around
// their updates.

#include "foundation/PointRecord.h"
#include "foundation/ScanLineHeader.h"
#include "platform/Semaphore.h"

#include <cstddef>
#include <cstdint>
#include <memory>

// Where the records come from. Allocate returns zeroed storage for n records
// or null; tests inject one that fails above a size.
class PointAllocator {
public:
    virtual ~PointAllocator() = default;
    virtual PointRecord* Allocate(uint32_t n) = 0;
    virtual void Release(PointRecord* records) = 0;
};

// Zeroed pages only touched when used: calloc, or a mapping of its own for
// the largest arrays (PointArray.cpp).
PointAllocator& DefaultPointAllocator();

class PointArray {
public:
    // Line headers are kept for the large sizing's line count (3810), so
    // every line number the scan-size limits allow has its slot.
    static constexpr uint32_t kLineHeaderCount = 3810;

    explicit PointArray(PointAllocator& allocator = DefaultPointAllocator());
    ~PointArray();
    PointArray(const PointArray&) = delete;
    PointArray& operator=(const PointArray&) = delete;

    // Releases owned records (capacity 0) and zeroes the line headers.
    void Clear();
    // Makes the capacity n, or less when memory is short (halving until an
    // allocation succeeds), with zeroed records. Same n with records: kept.
    bool Resize(uint32_t n);
    // Appends n records after the used part; refused when they do not fit.
    // The source may overlap the destination.
    bool Append(const PointRecord* source, uint32_t n);
    // Hands out the next record slot (see the .cpp for the full rule).
    PointRecord* AppendOne();
    // Uses someone else's records; Clear and the destructor leave them alone.
    void AttachRecords(PointRecord* records, uint32_t capacity);

    PointRecord* Records() { return m_records; }
    const PointRecord* Records() const { return m_records; }
    PointRecord& operator[](uint32_t i) { return m_records[i]; }
    const PointRecord& operator[](uint32_t i) const { return m_records[i]; }

    uint32_t Count() const { return m_count; }
    uint32_t Cursor() const { return m_cursor; }
    uint32_t Capacity() const { return m_capacity; }
    bool NotOwned() const { return m_notOwned; }
    // Owners that refill the array set count and cursor themselves; both are
    // kept within the capacity.
    void SetCount(uint32_t n) { m_count = n < m_capacity ? n : m_capacity; }
    void SetCursor(uint32_t n) { m_cursor = n < m_capacity ? n : m_capacity; }

    Semaphore& Lock() { return m_lock; }

    // Header of scan line n, or null beyond the block.
    ScanLineHeader* LineHeader(uint32_t line) { return line < kLineHeaderCount ? &m_lineHeaders[line] : nullptr; }
    const ScanLineHeader* LineHeader(uint32_t line) const
    {
        return line < kLineHeaderCount ? &m_lineHeaders[line] : nullptr;
    }
    // Stores the header of scan line n; false (dropped) beyond the block.
    bool StoreLineHeader(uint32_t line, const ScanLineHeader& header);

private:
    void ReleaseRecords();
    void KeepCountsWithinCapacity();

    PointAllocator& m_allocator;
    PointRecord* m_records = nullptr;
    uint32_t m_count = 0;
    uint32_t m_cursor = 0;
    uint32_t m_capacity = 0;
    Semaphore m_lock{1, 1};
    bool m_notOwned = false;
    std::unique_ptr<ScanLineHeader[]> m_lineHeaders;
    // Handed out by AppendOne when there is no storage at all, so a caller
    // that writes through it harms nothing.
    PointRecord m_spare{};
};
