#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "commands/core_command.h"
#include "transfer/file_command_codes.h"

namespace torvex {

// A scan's verdicts: the scanner's own (platform::ScanVerdict), and kScanUnavailable when no
// signatures could be loaded for it.
inline constexpr int32_t kScanClean = 1;
inline constexpr int32_t kScanVirusFound = 2;
inline constexpr int32_t kScanError = 3;
inline constexpr int32_t kScanBeyondLimits = 4;
inline constexpr int32_t kScanUnavailable = 5;
// The request type under which file-transfer outcomes are reported.
inline constexpr int32_t kReportFileTransfer = 73;
// The code of such a report when files went unscanned for the first time, as no virus scanner
// could be loaded: the screen tells its user once.
inline constexpr int32_t kReportOfferedUnscanned = 2;

// The virus scanner's verdict on a file about to be offered.
class ScanResultCommand : public CoreCommand {
public:
    ScanResultCommand(std::string fid, int32_t result, std::string cid, std::string path)
        : CoreCommand(CMD_SCAN_RESULT),
          fid(std::move(fid)),
          result(result),
          cid(std::move(cid)),
          path(std::move(path)) {}

    std::string fid;
    int32_t result;
    std::string cid;
    std::string path;
};

// A file for contacts: CMD_SEND_FILE from the windows, which a scan turns into CMD_OFFER_FILE.
class SendFileCommand : public CoreCommand {
public:
    SendFileCommand(std::string path, std::vector<std::string> cids, uint32_t type = CMD_SEND_FILE)
        : CoreCommand(type), path(std::move(path)), cids(std::move(cids)) {}

    std::string path;
    std::vector<std::string> cids;  // in the order given
};

// Offers a file to contacts (handled by the file transfers).
class OfferFileCommand : public SendFileCommand {
public:
    OfferFileCommand(std::string path, std::vector<std::string> cids)
        : SendFileCommand(std::move(path), std::move(cids), CMD_OFFER_FILE) {}
};

// One transfer by its id: the user's accept, reject and cancel, and the engines' ends.
class FileTransferIdCommand : public CoreCommand {
public:
    FileTransferIdCommand(uint32_t type, std::string fid)
        : CoreCommand(type), fid(std::move(fid)) {}

    std::string fid;
};

// Ends the file transfers with one contact (by AID), or with every contact for an empty text.
class EndFileTransfersCommand : public CoreCommand {
public:
    explicit EndFileTransfersCommand(std::string contact)
        : CoreCommand(CMD_END_FILE_TRANSFERS), contact(std::move(contact)) {}

    std::string contact;
};

}  // namespace torvex
