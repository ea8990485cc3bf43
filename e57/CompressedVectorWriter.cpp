// Writes the records of one compressed vector into its binary section (the
// layout is in CompressedVectorImpl.h). Packets are cut whenever the waiting
// bytes fill one, each bytestream getting a share in proportion to what it
// holds, so that the streams stay in step across packets. Bytestream pieces
// are whole 8-byte words until the last packet, which keeps every bit-packed
// word in one packet for readers that decode word by word. No index packet is
// written (index offset 0).

#include "e57/BitPack.h"
#include "e57/CheckedFile.h"
#include "e57/Common.h"
#include "e57/CompressedVectorImpl.h"
#include "e57/ImageFileImpl.h"
#include "e57/NodeImpl.h"
#include "e57/QuickStaging.h"
#include "e57/ScaledValue.h"
#include "platform/Endian.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

namespace e57 {
namespace {

constexpr size_t kChunkRecords = 4096; // records encoded before packets are cut

// The refusal of entry i of an integer field: a value that does not round
// into int64 (`fits` false) or that lies outside the field's limits.
[[noreturn, gnu::cold, gnu::noinline]] void refuseInteger(const FieldCodec& f, size_t i, bool fits, bool scaled,
                                                         int64_t raw)
{
    if (!fits)
        E57_THROW(scaled ? ErrorScaledValueNotRepresentable : ErrorValueNotRepresentable,
                  kv("pathName", f.path) + kv("index", i));
    const NodeImpl& n = *f.node;
    E57_THROW(ErrorValueOutOfBounds, kv("pathName", f.path) + kv("index", i) +
                                         kv("value", static_cast<long long>(raw)) +
                                         kv("minimum", static_cast<long long>(n.intMinimum)) +
                                         kv("maximum", static_cast<long long>(n.intMaximum)));
}

[[noreturn, gnu::cold, gnu::noinline]] void refuseFloat(const FieldCodec& f, size_t i, double v)
{
    if (f.single && std::isfinite(v) && std::fabs(v) > std::numeric_limits<float>::max())
        E57_THROW(ErrorValueNotRepresentable,
                  kv("pathName", f.path) + kv("index", i) + "reason=beyond single precision");
    E57_THROW(ErrorValueOutOfBounds, kv("pathName", f.path) + kv("index", i) + kv("value", std::to_string(v)));
}

// Integers as value - minimum, checked against the limits: rounded half up
// from float buffers, (value - offset) / scale rounded half up when scaling.
// One loop per buffer type and mode so the inner loop has no branch on them.
template <typename T, bool Scaled>
void stageExactly(const FieldCodec& f, size_t first, size_t end, uint64_t* out)
{
    const SourceDestBuffer& b = *f.buffer;
    const NodeImpl& n = *f.node;
    const auto* p = static_cast<const uint8_t*>(b.base());
    const size_t stride = b.stride();
    const ScaledValue scaled(n.scale, n.offset);
    const int64_t lo = n.intMinimum, hi = n.intMaximum;
    for (size_t i = first; i < end; ++i) {
        T v;
        std::memcpy(&v, p + i * stride, sizeof v);
        int64_t raw = 0;
        bool fits = true;
        if constexpr (Scaled)
            fits = scaled.toRaw(static_cast<double>(v), raw);
        else if constexpr (std::is_integral_v<T>)
            raw = static_cast<int64_t>(v);
        else
            fits = RoundHalfUp(static_cast<double>(v), raw);
        if (!fits || raw < lo || raw > hi) [[unlikely]]
            refuseInteger(f, i, fits, Scaled, raw);
        out[i] = static_cast<uint64_t>(raw) - static_cast<uint64_t>(lo);
    }
}

// Runs staged quickly first; a run holding a value that needs the division,
// is out of range or is refused is done again exactly, value by value.
template <typename T> void stageIntegers(const FieldCodec& f, size_t count, uint64_t* out)
{
    constexpr size_t kRun = 1024;
    const SourceDestBuffer& b = *f.buffer;
    const NodeImpl& n = *f.node;
    const auto lo = static_cast<uint64_t>(n.intMinimum);
    const QuickRun run{static_cast<const uint8_t*>(b.base()), b.stride(), b.memoryRepresentation(), lo,
                       static_cast<uint64_t>(n.intMaximum) - lo};
    const bool scaling = f.type == TypeScaledInteger && b.doScaling();
    // Float buffers are rounded as if scaled by 1.
    const ScaledValue scaled = scaling ? ScaledValue(n.scale, n.offset) : ScaledValue(1.0, 0.0);
    for (size_t first = 0; first < count; first += kRun) {
        size_t end = std::min(count, first + kRun);
        if (scaling) {
            if (!QuickScaledRun(run, scaled, first, end, out))
                stageExactly<T, true>(f, first, end, out);
        } else if constexpr (std::is_integral_v<T>) {
            if (!QuickIntegerRun(run, first, end, out))
                stageExactly<T, false>(f, first, end, out);
        } else {
            if (!QuickScaledRun(run, scaled, first, end, out))
                stageExactly<T, false>(f, first, end, out);
        }
    }
}

// Floats as their IEEE bit patterns, at the field's precision.
template <typename T, bool Single> void stageFloats(const FieldCodec& f, size_t count, uint64_t* out)
{
    const SourceDestBuffer& b = *f.buffer;
    const auto* p = static_cast<const uint8_t*>(b.base());
    const size_t stride = b.stride();
    const double lo = f.node->floatMinimum, hi = f.node->floatMaximum;
    for (size_t i = 0; i < count; ++i) {
        T t;
        std::memcpy(&t, p + i * stride, sizeof t);
        double v = static_cast<double>(t);
        bool tooWide = Single && std::isfinite(v) && std::fabs(v) > std::numeric_limits<float>::max();
        if (tooWide || v < lo || v > hi) [[unlikely]]
            refuseFloat(f, i, v);
        if constexpr (Single)
            out[i] = std::bit_cast<uint32_t>(static_cast<float>(v));
        else
            out[i] = std::bit_cast<uint64_t>(v);
    }
}

template <typename T> void stageFloats(const FieldCodec& f, size_t count, uint64_t* out)
{
    if (f.single)
        stageFloats<T, true>(f, count, out);
    else
        stageFloats<T, false>(f, count, out);
}

template <typename T> void stageAs(const FieldCodec& f, size_t count, uint64_t* out)
{
    if (f.isInteger())
        stageIntegers<T>(f, count, out);
    else
        stageFloats<T>(f, count, out);
}

// Ends a bit-packed stream: its last bits in whole bytes, zero-padded to a
// whole 8-byte word.
void flushBits(FieldCodec& f)
{
    if (f.accBits == 0)
        return;
    uint8_t word[8];
    le::PutU64(word, 0, f.acc);
    f.queue.append(word, 8);
    f.acc = 0;
    f.accBits = 0;
}

} // namespace

CompressedVectorWriterImpl::CompressedVectorWriterImpl(const std::shared_ptr<NodeImpl>& cv,
                                                       std::vector<SourceDestBuffer> bufs)
    : m_file(cv->lockFile()), m_cv(cv), m_buffers(std::move(bufs))
{
    m_file->checkWritable("open a compressed vector writer");
    if (!cv->isAttached())
        E57_THROW(ErrorNodeUnattached, kv("pathName", cv->pathName()));
    if (m_file->openWriter)
        E57_THROW(ErrorTooManyWriters, kv("pathName", cv->pathName()));
    if (cv->hasSection)
        E57_THROW(ErrorBadAPIArgument, kv("pathName", cv->pathName()) + "reason=records already written");
    m_fields = CollectFields(cv->prototype());
    BindBuffers(m_fields, m_buffers, true);

    CheckedFile& file = *m_file->file;
    file.padTo4();
    m_sectionStart = file.logicalLength();
    file.hold(m_sectionStart, kSectionHeaderSize);
    uint8_t header[kSectionHeaderSize] = {};
    file.write(header, sizeof header);
    cv->hasSection = true;
    cv->fileOffset = CheckedFile::logicalToPhysical(m_sectionStart);
    m_file->openWriter = this;
    m_open = true;
}

CompressedVectorWriterImpl::~CompressedVectorWriterImpl()
{
    if (!m_open)
        return;
    try {
        close();
    } catch (const E57Exception&) {
        // A destructor cannot report; the file is then unfinished and its
        // own close fails.
        abandon();
    }
}

void CompressedVectorWriterImpl::write(size_t recordCount)
{
    if (!m_open)
        E57_THROW(ErrorWriterNotOpen, kv("pathName", m_cv->pathName()));
    m_file->checkWritable("write records");
    if (recordCount > m_buffers[0].capacity())
        E57_THROW(ErrorBadAPIArgument, kv("recordCount", recordCount) + kv("capacity", m_buffers[0].capacity()));
    // Every value is checked and coded before any is packed, so a refused
    // block leaves the section as it was.
    m_staged.resize(m_fields.size());
    for (size_t k = 0; k < m_fields.size(); ++k)
        stage(m_fields[k], recordCount, m_staged[k]);
    for (size_t first = 0; first < recordCount; first += kChunkRecords) {
        size_t count = std::min(kChunkRecords, recordCount - first);
        for (size_t k = 0; k < m_fields.size(); ++k)
            encode(m_fields[k], m_staged[k].data() + first, count);
        emitPackets(false);
    }
    m_records += recordCount;
}

void CompressedVectorWriterImpl::stage(const FieldCodec& f, size_t count, std::vector<uint64_t>& out)
{
    out.resize(count);
    switch (f.buffer->memoryRepresentation()) {
    case Int32: stageAs<int32_t>(f, count, out.data()); break;
    case UInt32: stageAs<uint32_t>(f, count, out.data()); break;
    case Real32: stageAs<float>(f, count, out.data()); break;
    case Real64: stageAs<double>(f, count, out.data()); break;
    }
}

void CompressedVectorWriterImpl::encode(FieldCodec& f, const uint64_t* staged, size_t count)
{
    if (!f.isInteger()) {
        uint8_t* out = f.queue.grow(count * (f.single ? 4 : 8));
        if (f.single)
            for (size_t i = 0; i < count; ++i)
                PutHalfWord(out + 4 * i, static_cast<uint32_t>(staged[i]));
        else
            for (size_t i = 0; i < count; ++i)
                PutWord(out + 8 * i, staged[i]);
        return;
    }
    if (f.bits == 0)
        return;
    // Whole 64-bit words leave as they fill; the rest waits in acc.
    size_t words = (static_cast<size_t>(f.accBits) + count * f.bits) / 64;
    uint8_t* out = f.queue.grow(words * 8);
    PackBits(staged, count, f.bits, f.acc, f.accBits, out);
}

void CompressedVectorWriterImpl::emitPackets(bool all)
{
    size_t budget = kMaxPacketSize - kDataPacketHeaderSize - 2 * m_fields.size();
    for (;;) {
        size_t waiting = 0;
        for (const auto& f : m_fields)
            waiting += f.queue.size();
        if (waiting == 0 || (!all && waiting < budget))
            return;
        emitPacket(budget, waiting <= budget);
    }
}

void CompressedVectorWriterImpl::emitPacket(size_t budget, bool all)
{
    size_t waiting = 0;
    for (const auto& f : m_fields)
        waiting += f.queue.size();
    std::vector<size_t> take(m_fields.size());
    size_t data = 0;
    for (size_t k = 0; k < m_fields.size(); ++k) {
        size_t q = m_fields[k].queue.size();
        take[k] = all ? q : static_cast<size_t>((static_cast<unsigned __int128>(q) * budget / waiting) & ~size_t(7));
        data += take[k];
    }
    size_t head = kDataPacketHeaderSize + 2 * m_fields.size();
    size_t length = (head + data + 3) & ~size_t(3);
    // The header, then each bytestream's piece straight from its queue.
    m_packet.assign(head, 0);
    m_packet[0] = 1; // data packet
    le::PutU16(m_packet.data(), 2, static_cast<uint16_t>(length - 1));
    le::PutU16(m_packet.data(), 4, static_cast<uint16_t>(m_fields.size()));
    for (size_t k = 0; k < m_fields.size(); ++k)
        le::PutU16(m_packet.data(), kDataPacketHeaderSize + 2 * k, static_cast<uint16_t>(take[k]));
    CheckedFile& file = *m_file->file;
    file.write(m_packet.data(), head);
    for (size_t k = 0; k < m_fields.size(); ++k) {
        file.write(m_fields[k].queue.front(), take[k]);
        m_fields[k].queue.drop(take[k]);
    }
    static const uint8_t zeros[4] = {};
    file.write(zeros, length - head - data);
}

void CompressedVectorWriterImpl::close()
{
    if (!m_open)
        return;
    m_open = false;
    m_file->openWriter = nullptr;
    CheckedFile* file = m_file->file.get();
    if (!file)
        E57_THROW(ErrorImageFileNotOpen, kv("pathName", m_cv->pathName()));
    for (auto& f : m_fields)
        if (f.isInteger())
            flushBits(f);
    emitPackets(true);
    uint64_t end = file->logicalLength();
    uint8_t header[kSectionHeaderSize] = {};
    header[0] = 1; // compressed vector section
    le::PutU64(header, 8, end - m_sectionStart);
    le::PutU64(header, 16, CheckedFile::logicalToPhysical(m_sectionStart + kSectionHeaderSize));
    le::PutU64(header, 24, 0);
    file->patch(m_sectionStart, header, sizeof header);
    m_cv->recordCount = m_records;
}

void CompressedVectorWriterImpl::abandon()
{
    if (m_open && m_file->openWriter == this)
        m_file->openWriter = nullptr;
    m_open = false;
}

} // namespace e57
