#pragma once
// Writing and reading the binary section of one compressed vector.
//
// Section header (32 bytes, little-endian): u8 section id (1), 7 reserved
// bytes, u64 logical length of the section, u64 physical offset of the first
// data packet, u64 physical offset of the index packet (0: none).
// Data packet: u8 type (1), u8 flags, u16 logical length - 1, u16 bytestream
// count, one u16 buffer length per bytestream, then the bytestream buffers;
// padded to a multiple of 4 bytes and at most 64 KiB. Index packets (type 0)
// and empty packets (type 2) are skipped by the reader.
//
// Each field of the prototype (depth first) has one bytestream, continuous
// across packets: integers and scaled integers bit-packed as value - minimum
// in ceil(log2(maximum - minimum + 1)) bits, least significant bit first (no
// bytes at all when minimum = maximum); floats as raw little-endian IEEE
// values of their precision.

#include "e57/E57Format.h"

#include <memory>
#include <string>
#include <vector>

namespace e57 {

constexpr size_t kSectionHeaderSize = 32;
constexpr size_t kDataPacketHeaderSize = 6;
constexpr size_t kMaxPacketSize = 65536;
constexpr size_t kMaxFields = 1024;

// Bytes waiting in one bytestream. Its storage is not cleared on growth:
// every byte added is written by the caller.
class ByteQueue {
public:
    size_t size() const { return m_size - m_head; }
    const uint8_t* front() const { return m_data.get() + m_head; }
    void append(const uint8_t* p, size_t n);
    uint8_t* grow(size_t n); // n more bytes at the end, to be filled
    void drop(size_t n);

private:
    std::unique_ptr<uint8_t[]> m_data;
    size_t m_capacity = 0;
    size_t m_size = 0; // end of the bytes held
    size_t m_head = 0; // first byte held
};

// One field of the record: its prototype element, its path and its coding.
struct FieldCodec {
    std::shared_ptr<NodeImpl> node;
    std::string path;
    NodeType type = TypeInteger;
    bool single = false;
    unsigned bits = 0; // bit-packed width; 0 for a constant or a float
    const SourceDestBuffer* buffer = nullptr;
    ByteQueue queue;
    uint64_t acc = 0; // writing: the unfinished word of the bitstream
    unsigned accBits = 0; // its bits (below 64)
    unsigned bitOffset = 0; // reading: first unread bit of queue.front() (below 8)
    bool isInteger() const { return type == TypeInteger || type == TypeScaledInteger; }
};

std::vector<FieldCodec> CollectFields(const std::shared_ptr<NodeImpl>& prototype);
void BindBuffers(std::vector<FieldCodec>& fields, const std::vector<SourceDestBuffer>& bufs, bool writing);

class CompressedVectorWriterImpl {
public:
    CompressedVectorWriterImpl(const std::shared_ptr<NodeImpl>& cv, std::vector<SourceDestBuffer> bufs);
    ~CompressedVectorWriterImpl();
    void write(size_t recordCount);
    void close();
    void abandon();
    bool isOpen() const { return m_open; }

private:
    void stage(const FieldCodec& f, size_t count, std::vector<uint64_t>& out);
    void encode(FieldCodec& f, const uint64_t* staged, size_t count);
    void emitPackets(bool all);
    void emitPacket(size_t budget, bool all);

    std::shared_ptr<ImageFileImpl> m_file;
    std::shared_ptr<NodeImpl> m_cv;
    std::vector<SourceDestBuffer> m_buffers;
    std::vector<FieldCodec> m_fields;
    uint64_t m_sectionStart = 0;
    uint64_t m_records = 0;
    std::vector<std::vector<uint64_t>> m_staged; // one block, coded, per field
    std::vector<uint8_t> m_packet;
    bool m_open = false;
};

class CompressedVectorReaderImpl {
public:
    CompressedVectorReaderImpl(const std::shared_ptr<NodeImpl>& cv, std::vector<SourceDestBuffer> bufs);
    ~CompressedVectorReaderImpl();
    unsigned read();
    void close();
    bool isOpen() const { return m_open; }

private:
    void readSectionHeader();
    void readPacket();
    void fill(FieldCodec& f, size_t bytes);
    void decode(FieldCodec& f, size_t count);

    std::shared_ptr<ImageFileImpl> m_file;
    std::shared_ptr<NodeImpl> m_cv;
    std::vector<SourceDestBuffer> m_buffers;
    std::vector<FieldCodec> m_fields;
    uint64_t m_sectionEnd = 0;
    uint64_t m_nextPacket = 0;
    uint64_t m_recordsRead = 0;
    std::vector<uint64_t> m_raw; // one block of one field, as stored
    std::vector<int64_t> m_ints; // the same as integers
    std::vector<double> m_doubles; // one block of one field
    std::vector<uint8_t> m_packet;
    bool m_open = false;
};

} // namespace e57
