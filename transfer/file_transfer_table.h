#pragma once

#include <string>

namespace torvex {

// TODO(scaffold): the file transfers of the session. Its own issue replaces this; until then no
// transfer is kept.
class FileTransferTable {
public:
    FileTransferTable() = default;
    virtual ~FileTransferTable() = default;

    FileTransferTable(const FileTransferTable&) = delete;
    FileTransferTable& operator=(const FileTransferTable&) = delete;

    // The list entry of the transfer id is marked as carrying a virus.
    virtual void MarkVirusFound(const std::string& /*fid*/) {}
    // The scanning entry of the transfer id goes, under the table's lock.
    virtual void RemoveEntry(const std::string& /*fid*/) {}
};

}  // namespace torvex
