#pragma once
// The remote link's file-transfer queue as output writing and the supervisor
// see it: finished outputs are handed to it for sending to the master.

#include <string>

class TransferQueue {
public:
    virtual ~TransferQueue() = default;
    // Adds a file to the transfer table; a file already there is not added again.
    virtual void QueueFile(const std::string& path) = 0;
};
