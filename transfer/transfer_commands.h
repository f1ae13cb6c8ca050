#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/commands/core_command.h"

namespace torvex {

inline constexpr int32_t kScanClean = 1;
inline constexpr int32_t kScanVirusFound = 2;
inline constexpr int32_t kScanError = 3;
// The request type under which file-transfer outcomes are reported.
inline constexpr int32_t kReportFileTransfer = 73;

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

// Offers a file to contacts (handled by the file transfers).
class OfferFileCommand : public CoreCommand {
public:
    OfferFileCommand(std::string path, std::vector<std::string> cids)
        : CoreCommand(CMD_OFFER_FILE), path(std::move(path)), cids(std::move(cids)) {}

    std::string path;
    std::vector<std::string> cids;
};

// Ends the file transfers with one contact (by AID), or with every contact for an empty text.
class EndFileTransfersCommand : public CoreCommand {
public:
    explicit EndFileTransfersCommand(std::string contact)
        : CoreCommand(CMD_END_FILE_TRANSFERS), contact(std::move(contact)) {}

    std::string contact;
};

}  // namespace torvex
