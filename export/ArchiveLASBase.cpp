#include "export/ArchiveLASBase.h"

#include "foundation/StatusLog.h"
#include "foundation/Version.h"
#include "platform/Endian.h"
#include "platform/PlatformLog.h"
#include "platform/Saturate.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

// One output stream: the file under its temporary name, a write buffer, the
// header image as first written, and what the records written so far hold.
struct ArchiveLASBase::Stream {
    static constexpr size_t kBufferBytes = 2340 * kRecordLength; // about 64 KiB

    OutputFile file;
    std::vector<uint8_t> buffer;
    std::vector<uint8_t> header;
    LasHeaderValues values; // as given to Create
    uint32_t records = 0;
    std::array<uint32_t, 5> byReturn{};
    std::array<int32_t, 3> minInt{};
    std::array<int32_t, 3> maxInt{};
    bool refused = false; // a point could not be stored: the file is not put in place

    bool Flush()
    {
        bool ok = buffer.empty() || file.Write(buffer.data(), buffer.size());
        buffer.clear();
        return ok;
    }
};

namespace {

constexpr size_t kRecX = 0;
constexpr size_t kRecIntensity = 12;
constexpr size_t kRecReturnByte = 14;
constexpr size_t kRecClassification = 15;
constexpr size_t kRecScanAngle = 16;
constexpr size_t kRecUserData = 17;
constexpr size_t kRecSourceId = 18;
constexpr size_t kRecGpsTime = 20;
static_assert(kRecGpsTime + 8 == ArchiveLASBase::kRecordLength);

constexpr uint8_t kNumberOfReturns = 5;

// (value - offset) / scale + 0.5 truncated toward zero; nothing when the
// result does not fit a 32-bit integer (it would wrap in the file).
bool ToStoredInteger(double value, double offset, double scale, int32_t& out)
{
    double v = (value - offset) / scale + 0.5;
    if (!(v > -2147483649.0 && v < 2147483648.0))
        return false;
    out = static_cast<int32_t>(v);
    return true;
}

} // namespace

ArchiveLASBase::ArchiveLASBase(uint8_t versionCode, uint16_t headerSize)
    : m_version(versionCode), m_headerSize(headerSize), m_header(headerSize, 0),
      m_block(static_cast<size_t>(kMaxBlockSize) * kRecordLength, 0)
{
    for (auto& s : m_streams)
        s = std::make_unique<Stream>();
}

ArchiveLASBase::~ArchiveLASBase()
{
    m_readStream.Close();
    m_edgeCounter = 0;
    // Each variant's destructor closes its streams; a stream still open here
    // could not be finished and is removed rather than left half written.
    for (auto& s : m_streams)
        s->file.Abandon();
}

void ArchiveLASBase::SetOrigin(uint8_t utmFlag, double latitude, double longitude, double height)
{
    m_utmFlag = utmFlag;
    m_originLatitude = latitude;
    m_originLongitude = longitude;
    m_originHeight = height;
}

const uint8_t* ArchiveLASBase::BlockRecord(uint32_t i) const
{
    return i < kMaxBlockSize ? m_block.data() + static_cast<size_t>(i) * kRecordLength : nullptr;
}

ArchiveLASBase::Stream& ArchiveLASBase::StreamForSlot(uint8_t slot)
{
    if (slot == kSlotCombined)
        return *m_streams[0];
    if (slot == kSlotSaturated)
        return *m_streams[1];
    return *m_streams[2];
}

std::array<double, 3> ArchiveLASBase::FileAxes(const std::array<double, 3>& xyz) const
{
    return m_swap ? std::array<double, 3>{xyz[1], xyz[0], xyz[2]} : xyz;
}

LasHeaderValues ArchiveLASBase::ValuesFor(const LasBounds& bounds, uint32_t count,
                                          const std::array<uint32_t, 5>& byReturn) const
{
    LasHeaderValues v;
    v.count = count;
    v.byReturn = byReturn;
    v.scale = FileAxes(m_scale);
    v.offset = FileAxes(m_offset);
    v.bounds = bounds;
    if (m_swap) {
        std::swap(v.bounds.minX, v.bounds.minY);
        std::swap(v.bounds.maxX, v.bounds.maxY);
    }
    v.dayOfYear = m_creationDate.dayOfYear;
    v.year = static_cast<uint16_t>(m_creationDate.year < 1000 ? m_creationDate.year + 1900 : m_creationDate.year);
    return v;
}

bool ArchiveLASBase::CreateStream(std::string_view path, const LasBounds& bounds, uint32_t count, uint8_t slot,
                                  const std::array<double, 3>& offsets, const std::array<uint32_t, 5>& byReturn)
{
    Stream& stream = StreamForSlot(slot);
    if (stream.file.IsOpen())
        FinishStream(stream);
    GetLocalCalendarTime(m_creationDate);
    m_fileName = std::string(path.substr(0, 511));
    m_offset = offsets;

    stream.values = ValuesFor(bounds, count, byReturn);
    m_header.assign(HeaderSize(), 0);
    FillHeader(m_header.data(), stream.values);
    stream.header = m_header;
    stream.buffer.clear();
    stream.buffer.reserve(Stream::kBufferBytes);
    stream.records = 0;
    stream.byReturn = {};
    stream.minInt.fill(std::numeric_limits<int32_t>::max());
    stream.maxInt.fill(std::numeric_limits<int32_t>::min());
    stream.refused = false;
    if (!stream.file.Open(path))
        return false;
    return stream.file.Write(m_header.data(), m_header.size());
}

bool ArchiveLASBase::BuildRecord(const PointRecord& p, bool angleFromElevation, uint8_t* r, std::array<int32_t, 3>& xyz)
{
    std::array<double, 3> position = FileAxes({p.x, p.y, p.z});
    std::array<double, 3> offset = FileAxes(m_offset);
    std::array<double, 3> scale = FileAxes(m_scale);
    for (int axis = 0; axis < 3; ++axis)
        if (!ToStoredInteger(position[axis], offset[axis], scale[axis], xyz[axis]))
            return false;

    uint16_t intensity = 65535;
    if (p.intensity < m_fullScale)
        intensity = SaturatingCast<uint16_t>(std::trunc(p.intensity * m_intensityScale));
    uint8_t returnNumber = static_cast<uint8_t>((p.flags + 1) & 0x07);
    uint8_t returnByte = static_cast<uint8_t>(returnNumber | (kNumberOfReturns << 3) |
                                              (p.flags & (PointRecord::kDirectionBit | PointRecord::kEdgeBit)));
    // The point's instant, formed in 64 bits: 10 x sample in 32 bits wraps
    // every 429.5 s of a line.
    int64_t instant = p.time + 10 * static_cast<int64_t>(p.sample);
    double gpsTime = static_cast<double>(instant - kGpsEpochTicks) / 10'000'000.0;

    for (int axis = 0; axis < 3; ++axis)
        le::PutI32(r, kRecX + 4 * static_cast<size_t>(axis), xyz[axis]);
    le::PutU16(r, kRecIntensity, intensity);
    le::PutU8(r, kRecReturnByte, returnByte);
    le::PutU8(r, kRecClassification, 0);
    le::PutU8(r, kRecScanAngle, static_cast<uint8_t>(ScanAngleRank(p, angleFromElevation)));
    le::PutU8(r, kRecUserData, UserData(p));
    le::PutU16(r, kRecSourceId, 1);
    le::PutF64(r, kRecGpsTime, gpsTime);
    return true;
}

// Mode 0 writes everything to the combined stream; otherwise saturated points
// go to the saturated stream (modes 1 and 3 only), unsaturated points to the
// unsaturated stream, each only when that stream is open.
ArchiveLASBase::Stream* ArchiveLASBase::DestinationOf(const PointRecord& point, uint8_t mode)
{
    Stream* s = nullptr;
    if (mode == 0)
        s = m_streams[0].get();
    else if (point.saturated)
        s = (mode == 1 || mode == 3) ? m_streams[1].get() : nullptr;
    else
        s = m_streams[2].get();
    return s && s->file.IsOpen() ? s : nullptr;
}

bool ArchiveLASBase::WritePoint(const PointRecord* point, uint8_t mode, bool keepInBlock, uint32_t blockIndex,
                                bool angleFromElevation)
{
    if (point == nullptr)
        return false;
    bool needs = (mode == 0 && m_streams[0]->file.IsOpen()) ||
                 ((mode == 1 || mode == 3) && m_streams[1]->file.IsOpen()) ||
                 (mode == 2 && m_streams[2]->file.IsOpen()) || mode > 3;
    if (!needs)
        return false;

    std::array<uint8_t, kRecordLength> record{};
    std::array<int32_t, 3> xyz{};
    Stream* destination = DestinationOf(*point, mode);
    if (!BuildRecord(*point, angleFromElevation, record.data(), xyz)) {
        // A wrapped coordinate would put the point somewhere else entirely,
        // and a file without it is not the file's points: the file is not
        // written. Said once per file.
        if (destination && mode != 5 && !destination->refused) {
            destination->refused = true;
            char text[200];
            std::snprintf(text, sizeof text,
                          ": point at (%.3f, %.3f, %.3f) m lies beyond the 32-bit LAS coordinates from the offset; "
                          "not written",
                          point->x, point->y, point->z);
            ReportError(destination->file.FinalPath() + text);
        }
        return false;
    }
    if (keepInBlock && blockIndex < m_blockSize)
        std::memcpy(m_block.data() + static_cast<size_t>(blockIndex) * kRecordLength, record.data(), kRecordLength);
    if (mode == 5 || destination == nullptr)
        return true;

    Stream& s = *destination;
    s.buffer.insert(s.buffer.end(), record.begin(), record.end());
    if (s.buffer.size() >= Stream::kBufferBytes)
        s.Flush();
    ++s.records;
    uint8_t returnNumber = record[kRecReturnByte] & 0x07;
    if (returnNumber >= 1 && returnNumber <= 5)
        ++s.byReturn[returnNumber - 1];
    for (int axis = 0; axis < 3; ++axis) {
        s.minInt[axis] = std::min(s.minInt[axis], xyz[axis]);
        s.maxInt[axis] = std::max(s.maxInt[axis], xyz[axis]);
    }
    return true;
}

bool ArchiveLASBase::SetBlockSize(uint32_t count)
{
    if (count <= kMaxBlockSize)
        m_blockSize = count;
    return m_blockSize == count;
}

// The header is rewritten from the records themselves: their number, their
// counts by return number and the box of their stored coordinates, taken back
// through scale and offset exactly as a reader computes them.
bool ArchiveLASBase::FinishStream(Stream& s)
{
    if (!s.file.IsOpen())
        return true;
    if (s.refused) {
        s.file.Abandon(); // its refused point was said
        s.buffer.clear();
        m_pointRefused = true;
        return false;
    }
    bool ok = s.Flush();
    LasHeaderValues v = s.values;
    v.count = s.records;
    v.byReturn = s.byReturn;
    if (s.records == 0) {
        v.bounds = LasBounds{};
    } else {
        auto at = [&](int axis, int32_t stored) { return stored * v.scale[axis] + v.offset[axis]; };
        v.bounds = {at(0, s.minInt[0]), at(0, s.maxInt[0]), at(1, s.minInt[1]),
                    at(1, s.maxInt[1]), at(2, s.minInt[2]), at(2, s.maxInt[2])};
    }
    std::vector<uint8_t> header(s.header.size(), 0);
    FillHeader(header.data(), v);
    ok = ok && s.file.File().Seek(0) && s.file.Write(header.data(), header.size());
    std::string path = s.file.FinalPath();
    if (ok)
        ok = s.file.Commit();
    else
        s.file.Abandon();
    if (!ok) {
        const std::string& cause = LastFileError();
        ReportError("LAS file could not be written (" + (cause.empty() ? std::string("no file error") : cause) +
                    "): " + path);
    }
    s.buffer.clear();
    s.buffer.shrink_to_fit();
    return ok;
}

bool ArchiveLASBase::Close()
{
    m_pointRefused = false;
    bool ok = true;
    for (auto& s : m_streams)
        ok = FinishStream(*s) && ok;
    return ok;
}

void ArchiveLASBase::Abandon()
{
    for (auto& s : m_streams) {
        s->file.Abandon();
        s->buffer.clear();
    }
}

void ArchiveLASBase::ReportError(const std::string& text) const
{
    if (m_log)
        m_log->LogLevel(2, "%s", text.c_str());
    else
        PlatformLog(text);
}

void ArchiveLASBase::FillCommonHeader(uint8_t* h, const LasHeaderValues& v, uint8_t versionMinor,
                                      uint16_t globalEncoding, uint16_t headerSize)
{
    std::memcpy(h, "LASF", 4);
    le::PutU16(h, 4, 48889); // file source ID
    le::PutU16(h, 6, globalEncoding);
    // 8..23: project GUID, zero
    le::PutU8(h, 24, 1);
    le::PutU8(h, 25, versionMinor);
    std::snprintf(reinterpret_cast<char*>(h + 26), 32, "%s", "Kelpwerks Sensor Data");
    std::snprintf(reinterpret_cast<char*>(h + 58), 32, "Kelpwerks Cloud v%d.%02d.%02d.%03d", kVersionMajor,
                  kVersionMinor, kVersionRevision, kVersionBuild);
    le::PutU16(h, 90, v.dayOfYear);
    le::PutU16(h, 92, v.year);
    le::PutU16(h, 94, headerSize);
    le::PutU32(h, 96, headerSize); // no variable length records
    le::PutU32(h, 100, 0);
    le::PutU8(h, 104, 1); // point data format 1
    le::PutU16(h, 105, static_cast<uint16_t>(kRecordLength));
    le::PutU32(h, 107, v.count);
    for (size_t i = 0; i < 5; ++i)
        le::PutU32(h, 111 + 4 * i, v.byReturn[i]);
    for (size_t i = 0; i < 3; ++i) {
        le::PutF64(h, 131 + 8 * i, v.scale[i]);
        le::PutF64(h, 155 + 8 * i, v.offset[i]);
    }
    const double bounds[6] = {v.bounds.maxX, v.bounds.minX, v.bounds.maxY, v.bounds.minY, v.bounds.maxZ, v.bounds.minZ};
    for (size_t i = 0; i < 6; ++i)
        le::PutF64(h, 179 + 8 * i, bounds[i]);
}

int8_t ArchiveLASBase::TruncatedAngleRank(float angle)
{
    return static_cast<int8_t>(static_cast<uint8_t>(SaturatingCast<int32_t>(angle) & 0xFF));
}

// Azimuths are folded into (-180, 180) when they lie within one turn and then
// halved, so a full +-180 degree sweep fits the byte.
int8_t ArchiveLASBase::FoldedAzimuthRank(float azimuth)
{
    double a = azimuth;
    if (a >= 180.0 && a <= 360.0)
        a -= 360.0;
    else if (a >= -360.0 && a <= -180.0)
        a += 360.0;
    return static_cast<int8_t>(static_cast<uint8_t>(SaturatingCast<int32_t>(a / 2.0) & 0xFF));
}

uint8_t ArchiveLASBase::IntensitySteps(const PointRecord& point)
{
    int steps = point.intensity / 50;
    return static_cast<uint8_t>(steps < 10 ? steps : 10);
}
