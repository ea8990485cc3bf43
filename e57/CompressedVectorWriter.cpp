// Writes the records of one compressed vector into its binary section (the
// layout is in CompressedVectorImpl.h). Packets are cut whenever the waiting
// bytes fill one, each bytestream getting a share in proportion to what it
// holds, so that the streams stay in step across packets. Bytestream pieces
// are whole 8-byte words until the last packet, which keeps every bit-packed
// word in one packet for readers that decode word by word. No index packet is
// written (index offset 0).

#include "e57/CheckedFile.h"
#include "e57/Common.h"
#include "e57/CompressedVectorImpl.h"
#include "e57/ImageFileImpl.h"
#include "e57/NodeImpl.h"
#include "platform/Endian.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

namespace e57 {
namespace {

constexpr size_t kChunkRecords = 4096; // records encoded before packets are cut

template <typename T> T at(const SourceDestBuffer& b, size_t i)
{
    T v;
    std::memcpy(&v, static_cast<const uint8_t*>(b.base()) + i * b.stride(), sizeof v);
    return v;
}

// The buffer's entry as a double, or as an exact integer when it is one.
double entryAsDouble(const SourceDestBuffer& b, size_t i)
{
    switch (b.memoryRepresentation()) {
    case Int32: return at<int32_t>(b, i);
    case UInt32: return at<uint32_t>(b, i);
    case Real32: return at<float>(b, i);
    case Real64: return at<double>(b, i);
    }
    return 0;
}

// Rounds to the nearest integer; false when it does not fit in int64 (or is
// not a number).
inline bool roundToInt64(double v, int64_t& out)
{
    double r = std::floor(v + 0.5);
    if (!(r >= -9223372036854775808.0 && r < 9223372036854775808.0))
        return false;
    out = static_cast<int64_t>(r);
    return true;
}

double floatValue(const FieldCodec& f, size_t i)
{
    double v = entryAsDouble(*f.buffer, i);
    if (f.single && std::isfinite(v) && std::fabs(v) > std::numeric_limits<float>::max())
        E57_THROW(ErrorValueNotRepresentable,
                  kv("pathName", f.path) + kv("index", i) + "reason=beyond single precision");
    if (v < f.node->floatMinimum || v > f.node->floatMaximum)
        E57_THROW(ErrorValueOutOfBounds, kv("pathName", f.path) + kv("index", i) + kv("value", std::to_string(v)));
    return v;
}

// Integers as value - minimum, checked against the limits; one loop per
// buffer type so the inner loop has no branch on it.
template <typename T> void stageIntegers(const FieldCodec& f, size_t count, uint64_t* out)
{
    const SourceDestBuffer& b = *f.buffer;
    const NodeImpl& n = *f.node;
    const auto* p = static_cast<const uint8_t*>(b.base());
    bool scaled = f.type == TypeScaledInteger && b.doScaling();
    for (size_t i = 0; i < count; ++i, p += b.stride()) {
        T v;
        std::memcpy(&v, p, sizeof v);
        int64_t raw;
        if constexpr (std::is_integral_v<T>) {
            if (scaled) {
                if (!roundToInt64((static_cast<double>(v) - n.offset) / n.scale, raw))
                    E57_THROW(ErrorScaledValueNotRepresentable, kv("pathName", f.path) + kv("index", i));
            } else {
                raw = static_cast<int64_t>(v);
            }
        } else {
            double d = scaled ? (static_cast<double>(v) - n.offset) / n.scale : static_cast<double>(v);
            if (!roundToInt64(d, raw))
                E57_THROW(scaled ? ErrorScaledValueNotRepresentable : ErrorValueNotRepresentable,
                          kv("pathName", f.path) + kv("index", i));
        }
        if (raw < n.intMinimum || raw > n.intMaximum)
            E57_THROW(ErrorValueOutOfBounds, kv("pathName", f.path) + kv("index", i) +
                                                 kv("value", static_cast<long long>(raw)) +
                                                 kv("minimum", static_cast<long long>(n.intMinimum)) +
                                                 kv("maximum", static_cast<long long>(n.intMaximum)));
        out[i] = static_cast<uint64_t>(raw) - static_cast<uint64_t>(n.intMinimum);
    }
}

// Ends a bit-packed stream: its last bits in whole bytes, zero-padded to a
// whole 8-byte word.
void flushBits(FieldCodec& f)
{
    if (f.accBits == 0)
        return;
    uint8_t word[8];
    le::PutU64(word, 0, static_cast<uint64_t>(f.acc));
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

// Floats as their IEEE bit patterns.
void CompressedVectorWriterImpl::stage(const FieldCodec& f, size_t count, std::vector<uint64_t>& out)
{
    out.resize(count);
    if (f.isInteger()) {
        switch (f.buffer->memoryRepresentation()) {
        case Int32: stageIntegers<int32_t>(f, count, out.data()); break;
        case UInt32: stageIntegers<uint32_t>(f, count, out.data()); break;
        case Real32: stageIntegers<float>(f, count, out.data()); break;
        case Real64: stageIntegers<double>(f, count, out.data()); break;
        }
    } else if (f.single) {
        for (size_t i = 0; i < count; ++i)
            out[i] = std::bit_cast<uint32_t>(static_cast<float>(floatValue(f, i)));
    } else {
        for (size_t i = 0; i < count; ++i)
            out[i] = std::bit_cast<uint64_t>(floatValue(f, i));
    }
}

void CompressedVectorWriterImpl::encode(FieldCodec& f, const uint64_t* staged, size_t count)
{
    if (!f.isInteger()) {
        size_t size = f.single ? 4 : 8;
        uint8_t* out = f.queue.grow(count * size);
        for (size_t i = 0; i < count; ++i, out += size)
            f.single ? le::PutU32(out, 0, static_cast<uint32_t>(staged[i])) : le::PutU64(out, 0, staged[i]);
        return;
    }
    if (f.bits == 0)
        return;
    // Whole 64-bit words leave as they fill; the rest (fewer than 64 bits)
    // waits in acc.
    size_t words = (static_cast<size_t>(f.accBits) + count * f.bits) / 64;
    uint8_t* out = f.queue.grow(words * 8);
    uint64_t acc = static_cast<uint64_t>(f.acc);
    unsigned accBits = f.accBits;
    const unsigned bits = f.bits;
    for (size_t i = 0; i < count; ++i) {
        uint64_t v = staged[i];
        acc |= v << accBits;
        accBits += bits;
        if (accBits >= 64) {
            le::PutU64(out, 0, acc);
            out += 8;
            accBits -= 64;
            acc = accBits ? v >> (bits - accBits) : 0;
        }
    }
    f.acc = acc;
    f.accBits = accBits;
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
    m_packet.assign(length, 0);
    m_packet[0] = 1; // data packet
    le::PutU16(m_packet.data(), 2, static_cast<uint16_t>(length - 1));
    le::PutU16(m_packet.data(), 4, static_cast<uint16_t>(m_fields.size()));
    size_t pos = head;
    for (size_t k = 0; k < m_fields.size(); ++k) {
        le::PutU16(m_packet.data(), kDataPacketHeaderSize + 2 * k, static_cast<uint16_t>(take[k]));
        if (take[k])
            std::memcpy(m_packet.data() + pos, m_fields[k].queue.front(), take[k]);
        m_fields[k].queue.drop(take[k]);
        pos += take[k];
    }
    m_file->file->write(m_packet.data(), m_packet.size());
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
