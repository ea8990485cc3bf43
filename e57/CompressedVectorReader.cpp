// Reads the records of one compressed vector back from its binary section
// (layout in CompressedVectorImpl.h). Nothing in the section is trusted:
// the section header, every packet's type, length and bytestream count, and
// every decoded value against its field's limits are checked, and a
// bytestream that ends before the last record is an error.

#include "e57/BitPack.h"
#include "e57/CheckedFile.h"
#include "e57/Common.h"
#include "e57/CompressedVectorImpl.h"
#include "e57/ImageFileImpl.h"
#include "e57/NodeImpl.h"
#include "e57/QuickStoring.h"
#include "platform/Endian.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

namespace e57 {
namespace {

// A reader keeps at most this much of one bytestream waiting for the others.
constexpr size_t kMaxQueued = size_t(256) << 20;

// Cold and noinline keep the throwing code out of the storing loops.
[[noreturn, gnu::cold, gnu::noinline]] void refuseValue(const FieldCodec& f, const std::string& text)
{
    E57_THROW(ErrorValueNotRepresentable, kv("pathName", f.path) + kv("value", text));
}

// A double that does not round into the integer buffer: named as the integer
// it rounds to when there is one.
[[noreturn, gnu::cold, gnu::noinline]] void refuseRounded(const FieldCodec& f, double v)
{
    // Rounds half up, as storeDoubles does. The ±9.2e18 bound keeps the cast within long long. For
    // example, 3e9 refused for an Int32 buffer is named "3000000000".
    double r = std::floor(v + 0.5);
    if (!std::isfinite(r) || r < -9.2e18 || r > 9.2e18)
        refuseValue(f, std::to_string(v));
    refuseValue(f, std::to_string(static_cast<long long>(r)));
}

// Integers into the buffer's type; those that do not fit it are refused.
template <typename T> void storeIntegers(const FieldCodec& f, const int64_t* v, size_t count)
{
    const SourceDestBuffer& b = *f.buffer;
    auto* p = static_cast<uint8_t*>(b.base());
    const size_t stride = b.stride();
    for (size_t i = 0; i < count; ++i) {
        // Only integral buffers get a range check. Float and double buffers take any int64,
        // rounded by the conversion.
        if constexpr (std::is_integral_v<T>) {
            if (v[i] < static_cast<int64_t>(std::numeric_limits<T>::min()) ||
                v[i] > static_cast<int64_t>(std::numeric_limits<T>::max())) [[unlikely]]
                refuseValue(f, std::to_string(v[i]));
        }
        T t = static_cast<T>(v[i]);
        // memcpy writes at any stride without needing alignment.
        std::memcpy(p + i * stride, &t, sizeof t);
    }
}

// Doubles into the buffer's type: rounded half up into integers that must
// fit; into single precision when within its range.
template <typename T> void storeDoubles(const FieldCodec& f, const double* v, size_t count)
{
    const SourceDestBuffer& b = *f.buffer;
    auto* p = static_cast<uint8_t*>(b.base());
    const size_t stride = b.stride();
    for (size_t i = 0; i < count; ++i) {
        T t;
        if constexpr (std::is_integral_v<T>) {
            // Rounding half up sends 2.5 to 3 and -2.5 to -2. The negated comparison is also true
            // for NaN, so NaN is refused.
            double r = std::floor(v[i] + 0.5);
            if (!(r >= static_cast<double>(std::numeric_limits<T>::min()) &&
                  r <= static_cast<double>(std::numeric_limits<T>::max()))) [[unlikely]]
                refuseRounded(f, v[i]);
            t = static_cast<T>(r);
        } else if constexpr (sizeof(T) == 4) {
            // Infinities and NaN pass into single precision unchanged, while a finite value such
            // as 1e39 is refused.
            if (std::isfinite(v[i]) && std::fabs(v[i]) > std::numeric_limits<float>::max()) [[unlikely]]
                refuseValue(f, std::to_string(v[i]));
            t = static_cast<T>(v[i]);
        } else {
            t = v[i];
        }
        std::memcpy(p + i * stride, &t, sizeof t);
    }
}

// Calls store with a value of the buffer's type, so the callee gets T from decltype.
template <typename Store> void byType(MemoryRepresentation rep, Store&& store)
{
    switch (rep) {
    case Int32: store(int32_t{}); return;
    case UInt32: store(uint32_t{}); return;
    case Real32: store(float{}); return;
    case Real64: store(double{}); return;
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
    // The false flag lets fields go without a buffer; such fields are decoded and discarded.
    BindBuffers(m_fields, m_buffers, false);
    // A compressed vector that never had records written has no binary
    // section (its fileOffset is 0): there is nothing to read, and the file's
    // first bytes are no section header.
    if (cv->recordCount > 0)
        readSectionHeader();
    // The count rises only after every check has passed, so a throwing constructor leaves it
    // unchanged. close() lowers it once.
    ++m_file->readerCount;
    m_open = true;
}

CompressedVectorReaderImpl::~CompressedVectorReaderImpl() { close(); }

// Validates the header before any packet is read. The section must start at a payload offset with
// 32 bytes left, have id 1, have a length that fits in the file, and point to data after the
// header and before the section end. m_sectionEnd then bounds every packet read. The index offset
// at byte 24 is not read.
void CompressedVectorReaderImpl::readSectionHeader()
{
    CheckedFile& file = *m_file->file;
    std::string where = kv("fileName", m_file->fileName) + kv("pathName", m_cv->pathName());
    uint64_t offset = m_cv->fileOffset;
    if (!CheckedFile::isPayload(offset) || offset >= file.physicalLength())
        E57_THROW(ErrorBadCVHeader, where + kv("fileOffset", offset));
    uint64_t start = CheckedFile::physicalToLogical(offset);
    // Testing start first keeps the subtraction from wrapping.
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
    uint64_t data = CheckedFile::physicalToLogical(dataOffset);
    if (!CheckedFile::isPayload(dataOffset) || data < start + kSectionHeaderSize || data >= m_sectionEnd)
        E57_THROW(ErrorBadCVHeader, where + kv("dataPhysicalOffset", dataOffset));
    m_nextPacket = data;
}

// Reads the 4-byte prefix first. The stored length plus 1 gives at most 65536, which must be a
// multiple of 4 and fit in the section. m_nextPacket advances before the type is checked, so
// skipped packets are passed over. For a data packet, the bytestream count must equal the field
// count; with 3 fields the header is 6 + 6 = 12 bytes. Each buffer must fit in what remains.
void CompressedVectorReaderImpl::readPacket()
{
    CheckedFile& file = *m_file->file;
    std::string where = kv("fileName", m_file->fileName) + kv("pathName", m_cv->pathName()) +
                        kv("packetOffset", CheckedFile::logicalToPhysical(m_nextPacket));
    // Running out of section while a field still needs bytes means its bytestream is short.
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
    if (length < kDataPacketHeaderSize)
        E57_THROW(ErrorBadCVPacket, where + kv("packetLength", length) + "reason=shorter than a data packet header");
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
        // fill() asks on behalf of one field, but each packet feeds every queue. A stream that
        // runs ahead would therefore grow without end, so it is capped at kMaxQueued.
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

// A 0-bit field is constant, so every raw value is 0 and every value is the minimum. For
// bit-packed fields, with bitOffset 5, count 4 and 3 bits, the block spans 17 bits. fill() loads 3
// bytes, 2 bytes are dropped, and the next offset is 1.
void CompressedVectorReaderImpl::decode(FieldCodec& f, size_t count)
{
    const NodeImpl& n = *f.node;
    if (f.isInteger()) {
        m_raw.resize(count);
        m_ints.resize(count);
        uint64_t* raw = m_raw.data();
        if (f.bits == 0) {
            std::fill(raw, raw + count, 0);
        } else {
            size_t bits = f.bitOffset + count * f.bits;
            fill(f, (bits + 7) / 8);
            UnpackBits(f.queue.front(), f.queue.size(), f.bitOffset, count, f.bits, raw);
            f.queue.drop(bits / 8);
            f.bitOffset = static_cast<unsigned>(bits % 8);
        }
        // The stored width can exceed the range. A range of 5 uses 3 bits, so raw values 6 and 7
        // can appear. The first raw value above the range is looked up only to name its record in
        // the error.
        uint64_t range = static_cast<uint64_t>(n.intMaximum) - static_cast<uint64_t>(n.intMinimum);
        if (RawToIntegers(raw, count, static_cast<uint64_t>(n.intMinimum), m_ints.data()) > range) {
            size_t i = 0;
            while (raw[i] <= range)
                ++i;
            E57_THROW(ErrorValueOutOfBounds, kv("fileName", m_file->fileName) + kv("pathName", f.path) +
                                                 kv("record", m_recordsRead + i) + "reason=value above maximum");
        }
        return;
    }
    // Floats are read as little-endian values of the field's precision and widened to double.
    size_t size = f.single ? 4 : 8;
    fill(f, count * size);
    m_doubles.resize(count);
    const uint8_t* p = f.queue.front();
    if (f.single)
        for (size_t i = 0; i < count; ++i)
            m_doubles[i] = le::GetF32(p, 4 * i);
    else
        for (size_t i = 0; i < count; ++i)
            m_doubles[i] = le::GetF64(p, 8 * i);
    f.queue.drop(count * size);
}

// Returns min(records left, capacity) and 0 once all are read. With recordCount 0, no section
// header was read and each field asks for 0 bytes, so the file is not touched.
unsigned CompressedVectorReaderImpl::read()
{
    if (!m_open)
        E57_THROW(ErrorReaderNotOpen, kv("pathName", m_cv->pathName()));
    m_file->checkOpen("read records");
    uint64_t left = m_cv->recordCount - m_recordsRead;
    size_t count = static_cast<size_t>(std::min<uint64_t>(left, m_buffers[0].capacity()));
    for (auto& f : m_fields) {
        // Every field is decoded even without a buffer, so its bytestream stays in step with the
        // others.
        decode(f, count);
        if (!f.buffer)
            continue;
        const NodeImpl& n = *f.node;
        const SourceDestBuffer& b = *f.buffer;
        bool scaling = f.type == TypeScaledInteger && b.doScaling();
        if (scaling) {
            m_doubles.resize(count);
            ScaleIntegers(m_ints.data(), count, n.scale, n.offset, m_doubles.data());
        }
        MemoryRepresentation rep = b.memoryRepresentation();
        // When the narrow fast path does not report success, the general path below stores the
        // block and refuses the first value that does not fit.
        if (f.isInteger() && !scaling && (rep == Int32 || rep == UInt32) &&
            StoreNarrowIntegers(m_ints.data(), count, rep, static_cast<uint8_t*>(b.base()), b.stride()))
            continue;
        bool asDoubles = !f.isInteger() || scaling;
        byType(rep, [&](auto type) {
            using T = decltype(type);
            if (asDoubles)
                storeDoubles<T>(f, m_doubles.data(), count);
            else
                storeIntegers<T>(f, m_ints.data(), count);
        });
    }
    // decode() also uses m_recordsRead to number the record named in its errors.
    m_recordsRead += count;
    return static_cast<unsigned>(count);
}

// A second call does nothing, so the destructor and an explicit close lower readerCount only once.
void CompressedVectorReaderImpl::close()
{
    if (!m_open)
        return;
    m_open = false;
    --m_file->readerCount;
}

} // namespace e57
