#pragma once
// One file in transfer on one of the link's two slots, on either side.
//
// A file of size S travels as a header packet carrying its first
// r = S mod P bytes and N = S div P data packets of P bytes; data packet k
// (1..N) holds the bytes from r + (k - 1) x P. Flags and checksums are kept
// per packet number (0 = the header's leading bytes). On the receiver a set
// flag means the packet is present with a good checksum; on the sender that
// there is nothing to send for it now (sent in this pass, confirmed, or
// matched by the receiver's block list).
//
// The slot does file work only; which path it may touch is decided by its
// owner before a call.

#include "platform/BinaryFile.h"
#include "remote/LinkPackets.h"

#include <cstdint>
#include <string>
#include <vector>

class TransferSlot {
public:
    static constexpr size_t kTableSize = wire::kMaxDataPackets + 1;

    TransferSlot();

    // Sender. Builds the header for path (slot byte slotNumber, packet size
    // P): false when the file cannot be opened or needs more than 64,000
    // data packets, or its leading bytes cannot be read.
    // The header carries name and the file's checksum wholeSum (read by the
    // caller beforehand); the file read is localPath.
    bool MakeHeaderPacket(uint8_t slotNumber, const std::string& name, const std::string& localPath,
                          uint32_t packetSize, uint16_t wholeSum);
    // Reads data packet k (clamped to N) into the data buffer, its checksum
    // into the packet and checksum k; flag k counts up. True when P bytes were
    // read.
    bool MakePacket(uint32_t k, int64_t nowMs);

    // Receiver. The header must have passed wire::CheckDatagram. newFile is
    // cleared when a copy exists. For an existing copy, blocks holds the
    // checksums of its blocks 1..N as the caller read them beforehand (the
    // copy cut or padded to the header's length; empty: all zero), and they
    // become the slot's: a block with a checksum other than 0 counts as
    // received. False when the leading bytes are damaged (nothing changes)
    // or the file could not be prepared (FileError says why).
    // The file written is localPath (where the header's path lands here).
    bool ReceiveHeader(const uint8_t* packet, size_t size, const std::string& localPath, bool& newFile,
                       std::vector<uint16_t>& blocks, int64_t nowMs);
    // Writes a good data packet of this slot's file. True when the payload's
    // checksum was right and it was written whole.
    bool ReceiveData(const uint8_t* packet, size_t size, int64_t nowMs);
    // Why the receiver's file could not be made or written (the file
    // system's words); empty while it could.
    const std::string& FileError() const { return m_error; }

    // Every packet number 0..N whose flag is 0, ascending, at most 31,871.
    size_t ListMissingPackets(std::vector<uint16_t>& list) const;

    // The whole-file checksum, when it is known (set by the header, or by
    // the owner's reading of the file since the last write).
    bool WholeFileChecksum(uint16_t& sum) const;
    void SetWholeFileChecksum(uint16_t sum);
    // The sender's block checksums 1..N, read by the owner (as MakePacket
    // leaves them for every block).
    void SetBlockChecksums(const std::vector<uint16_t>& sums);
    // Counts this slot's writes to its file, and the files it took on: a
    // reading of the file made before either changed is out of date.
    uint64_t Writes() const { return m_writes; }
    uint64_t Serial() const { return m_serial; }
    void CloseFile() { m_file.Close(); }
    // Forgets the file: closed, no name, no packets.
    void Clear();

    void StampHeader(uint16_t sendTime);
    void StampData(uint16_t sendTime);

    const std::string& Name() const { return m_name; }
    // The whole-file checksum the header of this slot's file carries.
    uint16_t HeaderFileChecksum() const;
    const std::string& LocalPath() const { return m_localPath; }
    uint32_t PacketCount() const { return m_n; } // N
    uint32_t PacketSize() const { return m_p; } // P
    uint32_t LeadingBytes() const { return m_r; } // r
    uint32_t CurrentIndex() const { return m_current; }
    uint8_t* Header() { return m_header.data(); }
    size_t HeaderLength() const { return wire::kHeaderBase + m_r; }
    uint8_t* Data() { return m_data.data(); }
    size_t DataLength() const { return wire::kDataHead + m_p; }
    uint8_t& Flag(uint32_t k) { return m_flags[k]; }
    uint8_t Flag(uint32_t k) const { return m_flags[k]; }
    uint16_t Checksum(uint32_t k) const { return m_checksums[k]; }

private:
    bool OpenForWrite(int64_t nowMs);
    bool PrepareReceiverFile(bool& newFile, std::vector<uint16_t>& blocks, int64_t nowMs);

    std::vector<uint8_t> m_header;
    std::vector<uint8_t> m_data;
    std::vector<uint8_t> m_flags;
    std::vector<uint16_t> m_checksums;
    std::string m_name;
    std::string m_localPath;
    std::string m_error;
    BinaryFile m_file;
    uint32_t m_n = 0;
    uint32_t m_p = 0;
    uint32_t m_r = 0;
    uint32_t m_current = 0;
    uint16_t m_wholeChecksum = 0;
    bool m_wholeValid = false;
    int64_t m_stopwatchStart = 0;
    uint64_t m_writes = 0;
    uint64_t m_serial = 0;
};
