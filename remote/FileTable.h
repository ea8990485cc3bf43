#pragma once
// The link's table of files: 256 entries in the order they were made, with
// the transfer state of each. Both stations keep one; the sender's lists its
// own outputs, the receiver's the files it heard of or received.
//
// States: 0 queued, 1 announced, 2 to send, 3 transferring, 4 asking (the
// receiver is requesting packets, or the sender must start the file over),
// 5 done, 6 finished (received and unpacked, or skipped after a read
// failure); 8 to 12 cancelled (a cancel adds 8 to states below 5).

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

enum FileState : uint8_t {
    kQueued = 0,
    kAnnounced = 1,
    kToSend = 2,
    kTransferring = 3,
    kAsking = 4,
    kDone = 5,
    kFinished = 6,
    kCancelOffset = 8,
};

struct FileEntry {
    uint8_t verified = 0; // the last verification found equal checksums
    uint8_t state = kQueued;
    std::string name; // full path in the design's form, at most 511 characters
    uint8_t copyPresent = 0; // receiver: a local copy existed; sender: the receiver reported one
    uint16_t countdown = 0; // sending cycles before the entry may be announced or re-requested
    uint16_t senderChecksum = 0;
    uint16_t receiverChecksum = 0;
    // Master: the checked copy still waits under its temporary name to be
    // put in place (and unpacked); and that failed in this run of the link.
    uint8_t finishPending = 0;
    uint8_t finishFailed = 0;
    // Sender: skipped because the file could not be read or needs more data
    // packets than a transfer can carry; the receiver's asking brings it
    // back only once that has changed.
    uint8_t skipped = 0;
    // Master: every block of the copy was taken as received, yet the whole
    // file did not match: the next header receives the file whole.
    uint8_t staleBlocks = 0;
};

class FileTable {
public:
    static constexpr int kMaxFiles = 256;

    // The entry's index, or -1. Paths match as the host maps them (either
    // separator, a drive letter in either case): one file, one entry.
    int Find(std::string_view path) const;
    // Makes a cleared entry for path at the end. With the table full the
    // count restarts at 0 (the oldest entries are overwritten): returns true
    // in wrapped so that the caller can log it in its own words.
    int Add(std::string_view path, bool& wrapped);
    void Reset();

    FileEntry& operator[](int i) { return m_entries[static_cast<size_t>(i)]; }
    const FileEntry& operator[](int i) const { return m_entries[static_cast<size_t>(i)]; }
    bool Valid(int i) const { return i >= 0 && i < m_count; }

    int32_t Count() const { return m_count; }
    int32_t& NextFile() { return m_nextFile; }
    int32_t& AnnounceCursor() { return m_announceCursor; }
    int32_t NextFile() const { return m_nextFile; }
    int32_t AnnounceCursor() const { return m_announceCursor; }

private:
    std::array<FileEntry, kMaxFiles> m_entries{};
    int32_t m_count = 0;
    int32_t m_nextFile = 0;
    int32_t m_announceCursor = 0;
};
