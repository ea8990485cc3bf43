/*
 * Tests PointArray, a block of PointRecords with a count, a cursor and a fixed table of scan-line
 * headers, and also the flag and time helpers of PointRecord. LimitedAllocator replaces the
 * array's allocator to force failed allocations and to count live blocks, which shows when the
 * array halves a request and when it gives memory back. Numbered and Fill build arrays whose
 * records carry known sequence numbers, so a record that was moved or overwritten can be spotted.
 */
#include "foundation/PointArray.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace {

// Refuses any block above `limit` records; remembers the sizes asked for.
class LimitedAllocator : public PointAllocator {
public:
    explicit LimitedAllocator(uint32_t limit) : m_limit(limit) {}
    PointRecord* Allocate(uint32_t n) override
    {
        // Every request is recorded, refused ones included, so the tests can compare the whole
        // sequence of sizes asked for.
        asked.push_back(n);
        if (n > m_limit)
            return nullptr;
        // live is the number of blocks handed out and not yet released. calloc zeroes them, as the
        // zeroing checks expect.
        ++live;
        return static_cast<PointRecord*>(std::calloc(n, sizeof(PointRecord)));
    }
    void Release(PointRecord* records) override
    {
        --live;
        std::free(records);
    }
    std::vector<uint32_t> asked;
    int live = 0;

private:
    uint32_t m_limit;
};

PointRecord Numbered(uint32_t k)
{
    PointRecord r{};
    r.sequence = k;
    r.x = k * 0.5;
    return r;
}

// An array of the given capacity whose first `count` records carry sequence 1..count.
void Fill(PointArray& a, uint32_t capacity, uint32_t count)
{
    // An ASSERT failing here ends only this helper, and the calling test then runs on with a
    // partly filled array.
    ASSERT_TRUE(a.Resize(capacity));
    std::vector<PointRecord> src;
    for (uint32_t k = 1; k <= count; ++k)
        src.push_back(Numbered(k));
    ASSERT_TRUE(a.Append(src.data(), count));
}

TEST(PointArray, ConstructionIsEmpty)
{
    PointArray a;
    EXPECT_EQ(a.Records(), nullptr);
    EXPECT_EQ(a.Count(), 0u);
    EXPECT_EQ(a.Cursor(), 0u);
    EXPECT_EQ(a.Capacity(), 0u);
    EXPECT_FALSE(a.NotOwned());
    EXPECT_EQ(a.Lock().Count(), 1);
    ASSERT_NE(a.LineHeader(PointArray::kLineHeaderCount - 1), nullptr);
    // The header table has exactly kLineHeaderCount entries: any index beyond them gives nullptr,
    // and every entry starts with tag 0.
    EXPECT_EQ(a.LineHeader(PointArray::kLineHeaderCount), nullptr);
    EXPECT_EQ(a.LineHeader(3809)->Tag(), 0u);
}

TEST(PointArray, AppendAtCapacityEdges)
{
    // Append is accepted only when count plus n stays within the capacity of 10. So 6+4, 0+10 and
    // 10+0 pass, while 6+5, 0+11 and 10+1 are refused.
    struct Case {
        uint32_t count;
        uint32_t n;
        bool accepted;
    } cases[] = {{6, 4, true}, {6, 5, false}, {0, 10, true}, {0, 11, false}, {10, 0, true}, {10, 1, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "count " << c.count << " n " << c.n);
        PointArray a;
        Fill(a, 10, c.count);
        std::vector<PointRecord> more(c.n, Numbered(77));
        EXPECT_EQ(a.Append(more.data(), c.n), c.accepted);
        EXPECT_EQ(a.Count(), c.accepted ? c.count + c.n : c.count);
        // A refused append must write nothing, so the first free record keeps the zeroes that
        // Resize gave it.
        if (!c.accepted && c.count < 10) {
            EXPECT_EQ(a[c.count].sequence, 0u) << "a refused append wrote a record";
        }
        if (c.accepted && c.n > 0) {
            EXPECT_EQ(a[c.count + c.n - 1].sequence, 77u);
        }
    }
}

TEST(PointArray, AppendFromInsideTheArray)
{
    // The source starts d records after the first free record and overlaps
    // the destination; the result must equal a copy taken beforehand.
    struct Case {
        uint32_t d;
        uint32_t n;
    } cases[] = {{1, 7}, {2, 7}, {3, 7}, {7, 3}, {0, 5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "d " << c.d << " n " << c.n);
        PointArray a;
        ASSERT_TRUE(a.Resize(30));
        for (uint32_t k = 0; k < 30; ++k)
            a[k] = Numbered(100 + k);
        a.SetCount(4);
        // Afterwards record 4+k must hold what record 4+d+k held before. With d 1 and n 7,
        // sequences 105 to 111 end up in records 4 to 10, although each source record lies one
        // place after its destination. With d 0, a block is copied onto itself.
        const PointRecord* src = &a[4 + c.d];
        ASSERT_TRUE(a.Append(src, c.n));
        EXPECT_EQ(a.Count(), 4 + c.n);
        for (uint32_t k = 0; k < c.n; ++k)
            EXPECT_EQ(a[4 + k].sequence, 100 + 4 + c.d + k) << "record " << k;
        // The record just below the count must be left alone.
        EXPECT_EQ(a[3].sequence, 103u);
    }
}

TEST(PointArray, AppendOneWalksCursorThenGrows)
{
    PointArray a;
    Fill(a, 4, 2); // records 1, 2 in use
    a.SetCursor(0);
    PointRecord* first = a.AppendOne(); // c = 1 < count: record 0
    EXPECT_EQ(first, &a[0]);
    EXPECT_EQ(a.Count(), 2u);
    PointRecord* second = a.AppendOne(); // c = 2, not below count, below capacity: grow
    EXPECT_EQ(second, &a[2]);
    EXPECT_EQ(a.Count(), 3u);
    // Each call has moved the cursor by one so far.
    EXPECT_EQ(a.Cursor(), 2u);
    EXPECT_EQ(a.AppendOne(), &a[3]);
    EXPECT_EQ(a.Count(), 4u);
    // c = 4 reaches the capacity: the last record again, nothing changes.
    EXPECT_EQ(a.AppendOne(), &a[3]);
    EXPECT_EQ(a.Count(), 4u);
    EXPECT_EQ(a.Cursor(), 3u);
}

TEST(PointArray, AppendOneOnFullArrayReturnsLastRecord)
{
    PointArray a;
    Fill(a, 5, 5);
    // With count equal to capacity, no call can grow the array, so each one hands back the last
    // record.
    a.SetCursor(5);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(a.AppendOne(), &a[4]);
        EXPECT_EQ(a.Count(), 5u);
    }
}

TEST(PointArray, AppendOneWithoutStorageIsHarmless)
{
    PointArray a;
    // Without storage, AppendOne still returns a usable record, so a caller's write through it
    // neither crashes nor counts. Append, by contrast, refuses.
    PointRecord* r = a.AppendOne();
    ASSERT_NE(r, nullptr);
    r->x = 3.0; // must not crash or count
    EXPECT_EQ(a.Count(), 0u);
    EXPECT_EQ(a.Records(), nullptr);
    PointRecord one = Numbered(1);
    EXPECT_FALSE(a.Append(&one, 1));
}

TEST(PointArray, ResizeKeepsOrZeroes)
{
    PointArray a;
    Fill(a, 8, 6);
    PointRecord* before = a.Records();
    EXPECT_TRUE(a.Resize(8));
    // A resize to the same capacity keeps the block and its contents.
    EXPECT_EQ(a.Records(), before);
    EXPECT_EQ(a[5].sequence, 6u);
    EXPECT_EQ(a.Count(), 6u);

    // A different capacity gives a fresh zeroed block, and the old records are not copied. Yet the
    // count of 6 stays, because it still fits within 9.
    EXPECT_TRUE(a.Resize(9));
    EXPECT_EQ(a.Capacity(), 9u);
    EXPECT_EQ(a.Count(), 6u);
    for (uint32_t k = 0; k < 9; ++k)
        EXPECT_EQ(a[k].sequence, 0u);
}

TEST(PointArray, ResizeBelowCountKeepsCountWithinCapacity)
{
    PointArray a;
    Fill(a, 8, 8);
    a.SetCursor(8);
    // Shrinking clamps both the count and the cursor to the new capacity of 3, after which
    // AppendOne returns the last record.
    EXPECT_TRUE(a.Resize(3));
    EXPECT_EQ(a.Count(), 3u);
    EXPECT_EQ(a.Cursor(), 3u);
    EXPECT_EQ(a.AppendOne(), &a[2]);
}

TEST(PointArray, ResizeHalvesUntilAllocationSucceeds)
{
    // On each failure the request is halved with integer division and tried again: 1001 goes to
    // 500 and then 250. With 5 under a limit of 0, the requests are 5, 2 and 1, and then halving
    // reaches 0, so Resize gives up with capacity 0.
    struct Case {
        uint32_t want;
        uint32_t limit;
        uint32_t got;
        std::vector<uint32_t> asked;
    } cases[] = {
        {1000, 250, 250, {1000, 500, 250}},
        {1001, 300, 250, {1001, 500, 250}},
        {7, 7, 7, {7}},
        {5, 0, 0, {5, 2, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "want " << c.want << " limit " << c.limit);
        LimitedAllocator alloc(c.limit);
        {
            PointArray a(alloc);
            EXPECT_EQ(a.Resize(c.want), c.got > 0);
            EXPECT_EQ(a.Capacity(), c.got);
            EXPECT_EQ(alloc.asked, c.asked);
            EXPECT_EQ(alloc.live, c.got > 0 ? 1 : 0);
        }
        // Destroying the array releases its block through the same allocator.
        EXPECT_EQ(alloc.live, 0);
    }
}

TEST(PointArray, ClearThenResizeGivesZeroedArray)
{
    LimitedAllocator alloc(100);
    PointArray a(alloc);
    Fill(a, 10, 10);
    ScanLineHeader h;
    h.SetTag(ScanLineHeader::kTagValue);
    h.SetLineNumber(12);
    EXPECT_TRUE(a.StoreLineHeader(12, h));
    // Storing a header at kLineHeaderCount, one past the last entry, is refused.
    EXPECT_FALSE(a.StoreLineHeader(PointArray::kLineHeaderCount, h));
    EXPECT_EQ(a.LineHeader(12)->LineNumber(), 12u);

    // Clear gives the block back to the allocator, zeroes capacity and count, and resets the
    // headers to tag 0.
    a.Clear();
    EXPECT_EQ(a.Records(), nullptr);
    EXPECT_EQ(a.Capacity(), 0u);
    EXPECT_EQ(a.Count(), 0u);
    EXPECT_EQ(alloc.live, 0);
    EXPECT_EQ(a.LineHeader(12)->Tag(), 0u);

    EXPECT_TRUE(a.Resize(10));
    for (uint32_t k = 0; k < 10; ++k)
        EXPECT_EQ(a[k].sequence, 0u);
}

TEST(PointArray, ForeignRecordsAreNotReleased)
{
    LimitedAllocator alloc(100);
    std::vector<PointRecord> foreign(4, Numbered(9));
    {
        PointArray a(alloc);
        // Attached records belong to the caller, so the array marks them as not owned.
        a.AttachRecords(foreign.data(), 4);
        EXPECT_TRUE(a.NotOwned());
        EXPECT_EQ(a.Capacity(), 4u);
        a.Clear();
        EXPECT_EQ(a.Records(), nullptr);
        a.AttachRecords(foreign.data(), 4);
    }
    // The allocator was never asked for a block, and the foreign records keep their contents
    // through Clear and destruction.
    EXPECT_TRUE(alloc.asked.empty());
    EXPECT_EQ(foreign[3].sequence, 9u);
}

TEST(PointRecord, MarkFilteredKeepsDirectionAndEdge)
{
    PointRecord r{};
    r.valid = 1;
    r.flags = PointRecord::kEdgeBit | PointRecord::kDirectionBit | 3;
    EXPECT_EQ(r.ReturnIndex(), 3);
    r.MarkFiltered();
    // Only valid is cleared. The flags must then equal exactly 0xC5, so any change in how
    // MarkFiltered edits them shows here.
    EXPECT_EQ(r.valid, 0);
    EXPECT_EQ(r.flags, 0xC5);
}

} // namespace

namespace {

TEST(PointRecord, SetPointFillsFieldsFlagsAndTime)
{
    PointRecord r{};
    // Set beforehand to show that SetPoint writes only aux[2] and aux[3].
    r.aux[0] = 7.0f;
    r.aux[1] = 8.0f;
    CalendarTime t;
    t.year = 111; // 2011, month 0-based
    t.month = 0;
    t.day = 2;
    t.hour = 1;
    t.nanoseconds = 250;
    // The time field counts ticks of 100 ns, since one year is 365 × 86400 × 10^7. So 250 ns
    // truncates to 2 ticks, and the count starts at the beginning of 2010.
    r.SetPoint(1.5, -2.5, 3.25, 12.5f, 700, -10.0f, 20.0f, 0.25f, 0.5f, 1, 1, 650, 1234, 17, 99, 0x42, 3, 1, t);
    EXPECT_EQ(r.x, 1.5);
    EXPECT_EQ(r.y, -2.5);
    EXPECT_EQ(r.z, 3.25);
    EXPECT_EQ(r.range, 12.5);
    EXPECT_EQ(r.intensity, 700);
    EXPECT_EQ(r.azimuth, -10.0f);
    EXPECT_EQ(r.elevation, 20.0f);
    EXPECT_EQ(r.aux[0], 7.0f);
    EXPECT_EQ(r.aux[1], 8.0f);
    EXPECT_EQ(r.aux[2], 0.25f);
    EXPECT_EQ(r.aux[3], 0.5f);
    EXPECT_EQ(r.saturated, 1);
    EXPECT_EQ(r.valid, 1);
    EXPECT_EQ(r.peak, 650);
    EXPECT_EQ(r.sample, 1234u);
    EXPECT_EQ(r.line, 17);
    EXPECT_EQ(r.sequence, 99u);
    // Return index 0x42 AND 63 = 2; bit 6 from 3 AND 1; bit 7 from 1.
    EXPECT_EQ(r.flags, 0x02 | 0x40 | 0x80);
    // 2011-01-02 01:00:00 + 250 ns: one normal year, one day, one hour, 2 ticks.
    EXPECT_EQ(r.time, 315360000000000LL + 864000000000LL + 36000000000LL + 2);
}

} // namespace

// An array the size of an engine's (above 64 MiB): zeroed records, a block
// of its own given back on every resize, and nothing accessible past the
// last record or before the first.
TEST(PointArrayDeathTest, LargestArraysAreZeroedAndEndAtAnInaccessiblePage)
{
    // 88-byte records fill whole 4096-byte pages in multiples of 512.
    const uint32_t n = ((uint32_t{64} << 20) / sizeof(PointRecord) / 512 + 1) * 512;
    PointArray a;
    // The sizes grow and then shrink again. Each resize must hand back a fresh zeroed block, which
    // the zero checks show by not finding the sequence numbers written in the round before.
    for (uint32_t size : {n, n + 1000, n}) {
        SCOPED_TRACE(size);
        ASSERT_TRUE(a.Resize(size));
        ASSERT_EQ(a.Capacity(), size);
        for (uint32_t k : {0u, size / 2, size - 1}) {
            EXPECT_EQ(a[k].sequence, 0u);
            EXPECT_EQ(a[k].x, 0.0);
            a[k].sequence = k + 1;
        }
        EXPECT_EQ(a[size - 1].sequence, size);
    }
    // After the last resize the capacity is n again, so end points just past the last record.
    volatile uint8_t* end = reinterpret_cast<uint8_t*>(a.Records() + n);
    volatile uint8_t* start = reinterpret_cast<uint8_t*>(a.Records());
    // EXPECT_DEATH runs the write in a child process, so the test passes only if writing one byte
    // past the end kills that child. Writing one byte before the start is checked the same way.
    EXPECT_DEATH(end[0] = 1, "");
    EXPECT_DEATH(start[-1] = 1, "");
    // Clear must release even a block of this size and reset the array to empty.
    a.Clear();
    EXPECT_EQ(a.Records(), nullptr);
    EXPECT_EQ(a.Capacity(), 0u);
}
