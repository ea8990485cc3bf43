// Reads the records of one compressed vector back from its binary section
// (layout in CompressedVectorImpl.h). Nothing in the section is trusted:
// the section header, every packet's type, length and bytestream count, and
// every decoded value against its field's limits are checked, and a
// bytestream that ends before the last record is an error.

#include "e57/CheckedFile.h"
#include "e57/Common.h"
#include "e57/CompressedVectorImpl.h"
#include "e57/ImageFileImpl.h"
#include "e57/NodeImpl.h"
#include "platform/Endian.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace e57 {
namespace {

// A reader keeps at most this much of one bytestream waiting for the others.
constexpr size_t kMaxQueued = size_t(256) << 20;

template <typename T> void put(const SourceDestBuffer& b, size_t i, T v)
{
    std::memcpy(static_cast<uint8_t*>(b.base()) + i * b.stride(), &v, sizeof v);
}

void storeInteger(const FieldCodec& f, size_t i, int64_t v)
{
    const SourceDestBuffer& b = *f.buffer;
    switch (b.memoryRepresentation()) {
    case Int32:
        if (v < INT32_MIN || v > INT32_MAX)
            E57_THROW(ErrorValueNotRepresentable, kv("pathName", f.path) + kv("value", static_cast<long long>(v)));
        put<int32_t>(b, i, static_cast<int32_t>(v));
        return;
    case UInt32:
        if (v < 0 || v > static_cast<int64_t>(UINT32_MAX))
            E57_THROW(ErrorValueNotRepresentable, kv("pathName", f.path) + kv("value", static_cast<long long>(v)));
        put<uint32_t>(b, i, static_cast<uint32_t>(v));
        return;
    case Real32: put<float>(b, i, static_cast<float>(v)); return;
    case Real64: put<double>(b, i, static_cast<double>(v)); return;
    }
}

void storeDouble(const FieldCodec& f, size_t i, double v)
{
    const SourceDestBuffer& b = *f.buffer;
    switch (b.memoryRepresentation()) {
    case Int32:
    case UInt32: {
        double r = std::floor(v + 0.5);
        if (!std::isfinite(r) || r < -9.2e18 || r > 9.2e18)
            E57_THROW(ErrorValueNotRepresentable, kv("pathName", f.path) + kv("value", std::to_string(v)));
        storeInteger(f, i, static_cast<int64_t>(r));
        return;
    }
    case Real32:
        if (std::isfinite(v) && std::fabs(v) > std::numeric_limits<float>::max())
            E57_THROW(ErrorValueNotRepresentable, kv("pathName", f.path) + kv("value", std::to_string(v)));
        put<float>(b, i, static_cast<float>(v));
        return;
    case Real64: put<double>(b, i, v); return;
    }
}

} // namespace

CompressedVectorReaderImpl::CompressedVectorReaderImpl(const std::shared_ptr<NodeImpl>& cv,
                                                       std::vector<SourceDestBuffer> bufs)
    : m_file(cv->lockFile()), m_cv(cv), m_buffers(std::move(bufs))
{
    m_file->checkOpen("open a compressed vector reader");
    if (m_file->writing)
        E57_THROW(ErrorBadAPIArgument, kv("pathName", cv->pathName()) + "reason=reading a file being written");
    m_fields = CollectFields(cv->prototype());
    BindBuffers(m_fields, m_buffers, false);
    readSectionHeader();
    ++m_file->readerCount;
    m_open = true;
}

CompressedVectorReaderImpl::~CompressedVectorReaderImpl() { close(); }

void CompressedVectorReaderImpl::readSectionHeader()
{
    CheckedFile& file = *m_file->file;
    std::string where = kv("fileName", m_file->fileName) + kv("pathName", m_cv->pathName());
    uint64_t offset = m_cv->fileOffset;
    if (!CheckedFile::isPayload(offset) || offset >= file.physicalLength())
        E57_THROW(ErrorBadCVHeader, where + kv("fileOffset", offset));
    uint64_t start = CheckedFile::physicalToLogical(offset);
    if (start > file.logicalLength() || file.logicalLength() - start < kSectionHeaderSize)
        E57_THROW(ErrorBadCVHeader, where + kv("fileOffset", offset));
    uint8_t h[kSectionHeaderSize];
    file.read(start, h, sizeof h);
    uint64_t length = le::GetU64(h, 8);
    uint64_t dataOffset = le::GetU64(h, 16);
    if (h[0] != 1)
        E57_THROW(ErrorBadCVHeader, where + kv("sectionId", h[0]));
    if (length < kSectionHeaderSize || length > file.logicalLength() - start)
        E57_THROW(ErrorBadCVHeader, where + kv("sectionLogicalLength", length));
    m_sectionEnd = start + length;
    if (m_cv->recordCount == 0)
        return;
    uint64_t data = CheckedFile::physicalToLogical(dataOffset);
    if (!CheckedFile::isPayload(dataOffset) || data < start + kSectionHeaderSize || data >= m_sectionEnd)
        E57_THROW(ErrorBadCVHeader, where + kv("dataPhysicalOffset", dataOffset));
    m_nextPacket = data;
}

void CompressedVectorReaderImpl::readPacket()
{
    CheckedFile& file = *m_file->file;
    std::string where = kv("fileName", m_file->fileName) + kv("pathName", m_cv->pathName()) +
                        kv("packetOffset", CheckedFile::logicalToPhysical(m_nextPacket));
    if (m_nextPacket >= m_sectionEnd || m_sectionEnd - m_nextPacket < 4)
        E57_THROW(ErrorBadCVPacket, where + "reason=bytestream ends before the last record");
    uint8_t h[4];
    file.read(m_nextPacket, h, sizeof h);
    size_t length = size_t(le::GetU16(h, 2)) + 1;
    if (length % 4 != 0 || length > m_sectionEnd - m_nextPacket)
        E57_THROW(ErrorBadCVPacket, where + kv("packetLength", length));
    uint64_t at = m_nextPacket;
    m_nextPacket += length;
    if (h[0] == 0 || h[0] == 2) // index and empty packets carry no records
        return;
    if (h[0] != 1)
        E57_THROW(ErrorBadCVPacket, where + kv("packetType", h[0]));
    m_packet.resize(length);
    file.read(at, m_packet.data(), length);
    size_t count = le::GetU16(m_packet.data(), 4);
    size_t head = kDataPacketHeaderSize + 2 * count;
    if (count != m_fields.size() || head > length)
        E57_THROW(ErrorBadCVPacket, where + kv("bytestreamCount", count) + kv("fieldCount", m_fields.size()));
    size_t pos = head;
    for (size_t k = 0; k < count; ++k) {
        size_t n = le::GetU16(m_packet.data(), kDataPacketHeaderSize + 2 * k);
        if (n > length - pos)
            E57_THROW(ErrorBadCVPacket, where + kv("bytestream", k) + kv("bufferLength", n));
        if (m_fields[k].queue.size() + n > kMaxQueued)
            E57_THROW(ErrorBadCVPacket, where + "reason=bytestreams out of step");
        m_fields[k].queue.append(m_packet.data() + pos, n);
        pos += n;
    }
}

void CompressedVectorReaderImpl::fill(FieldCodec& f, size_t bytes)
{
    while (f.queue.size() < bytes)
        readPacket();
}

void CompressedVectorReaderImpl::decode(FieldCodec& f, size_t count)
{
    const NodeImpl& n = *f.node;
    if (f.isInteger()) {
        m_ints.resize(count);
        uint64_t range = static_cast<uint64_t>(n.intMaximum) - static_cast<uint64_t>(n.intMinimum);
        uint64_t mask = f.bits == 64 ? ~uint64_t(0) : (uint64_t(1) << f.bits) - 1;
        for (size_t i = 0; i < count; ++i) {
            uint64_t raw = 0;
            if (f.bits > 0) {
                while (f.accBits < f.bits) {
                    if (f.queue.size() >= 8 && f.accBits < 64) {
                        f.acc |= static_cast<unsigned __int128>(le::GetU64(f.queue.front(), 0)) << f.accBits;
                        f.queue.drop(8);
                        f.accBits += 64;
                    } else {
                        fill(f, 1);
                        f.acc |= static_cast<unsigned __int128>(f.queue.front()[0]) << f.accBits;
                        f.queue.drop(1);
                        f.accBits += 8;
                    }
                }
                raw = static_cast<uint64_t>(f.acc) & mask;
                f.acc >>= f.bits;
                f.accBits -= f.bits;
            }
            if (raw > range)
                E57_THROW(ErrorValueOutOfBounds, kv("fileName", m_file->fileName) + kv("pathName", f.path) +
                                                     kv("record", m_recordsRead + i) + "reason=value above maximum");
            m_ints[i] = static_cast<int64_t>(static_cast<uint64_t>(n.intMinimum) + raw);
        }
        return;
    }
    size_t size = f.single ? 4 : 8;
    m_doubles.resize(count);
    for (size_t i = 0; i < count; ++i) {
        fill(f, size);
        m_doubles[i] = f.single ? le::GetF32(f.queue.front(), 0) : le::GetF64(f.queue.front(), 0);
        f.queue.drop(size);
    }
}

unsigned CompressedVectorReaderImpl::read()
{
    if (!m_open)
        E57_THROW(ErrorReaderNotOpen, kv("pathName", m_cv->pathName()));
    m_file->checkOpen("read records");
    uint64_t left = m_cv->recordCount - m_recordsRead;
    size_t count = static_cast<size_t>(std::min<uint64_t>(left, m_buffers[0].capacity()));
    for (auto& f : m_fields) {
        decode(f, count);
        if (!f.buffer)
            continue;
        const NodeImpl& n = *f.node;
        bool scaled = f.type == TypeScaledInteger && f.buffer->doScaling();
        for (size_t i = 0; i < count; ++i) {
            if (scaled)
                storeDouble(f, i, static_cast<double>(m_ints[i]) * n.scale + n.offset);
            else if (f.isInteger())
                storeInteger(f, i, m_ints[i]);
            else
                storeDouble(f, i, m_doubles[i]);
        }
    }
    m_recordsRead += count;
    return static_cast<unsigned>(count);
}

void CompressedVectorReaderImpl::close()
{
    if (!m_open)
        return;
    m_open = false;
    --m_file->readerCount;
}

} // namespace e57
