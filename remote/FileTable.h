#pragma once
// The link's table of files, in the order they were made, with the
// transfer state of each. Both stations keep one; the sender's lists its
// own outputs, the receiver's the files it heard of or received. The table
// grows as files come (up to what a 16-bit index reaches: the status packet
// counts and the slots' indices are 16 bits); at that size a new entry takes
// the place of a finished one, and with none finished the file waits. An
// entry that is still on its way is never taken over.
//
// States: 0 queued, 1 announced, 2 to send, 3 transferring, 4 asking (the
// receiver is requesting packets, or the sender must start the file over),
// 5 done, 6 finished (received and unpacked, or skipped after a read
// failure); 8 to 12 cancelled (a cancel adds 8 to states below 5).

#include <cstdint>
#include <deque>
#include <functional>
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
    // Sender: the receiver refused the file (something stands in its way
    // there) at refusedAt (ms of the link's clock); it is offered again
    // after a while and is not counted done meanwhile.
    uint8_t refused = 0;
    int64_t refusedAt = 0;
    // Sender: "done" was logged for this version of the file (its checksum).
    uint8_t doneLogged = 0;
    uint16_t doneSum = 0;
    // Sender: how the file looked when its checksum was last read (size -1:
    // not known); a file that looks otherwise now is read and verified again.
    // The status-change time moves with every write, also one whose writer
    // put the modification time back (cp -p, rsync --inplace -t).
    struct Look {
        int64_t size = -1;
        int64_t modified = 0; // ns
        int64_t changed = 0; // ns
        uint64_t inode = 0;
        bool operator==(const Look&) const = default;
    } look;
};

class FileTable {
public:
    static constexpr int kCapacity = 65535;

    explicit FileTable(int capacity = kCapacity) : m_capacity(capacity) {}

    // The entry's index, or -1. Paths match as the host maps them (either
    // separator, a drive letter in either case): one file, one entry.
    int Find(std::string_view path) const;
    // Makes a cleared entry for path: at the end while the table has room,
    // else in place of the first entry that finished(i) says is finished.
    // -1 when there is neither (the file waits for room).
    int Add(std::string_view path, const std::function<bool(int)>& finished);
    bool Full() const { return m_count >= m_capacity; }
    // Takes entry i out; the entries behind it move up one place, and the
    // next-file index and the announce cursor keep naming the same entries.
    void Remove(int i);
    void SetCapacity(int capacity) { m_capacity = capacity; }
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
    int m_capacity;
    std::deque<FileEntry> m_entries; // entries keep their place as the table grows
    int32_t m_count = 0;
    int32_t m_nextFile = 0;
    int32_t m_announceCursor = 0;
};
