#pragma once

#include <cstdint>
#include <string>

#include "presence/peer_families.h"
#include "presence/peer_message_commands.h"
#include "transfer/file_command_codes.h"

// The file transfers' peer messages (FILETREQ, FILETUPDATE, FILETREJECT, FILETACCEPT,
// FILETCOMPLETE) and the commands each becomes for the transfer desk.
namespace torvex {

class FileOfferedCommand : public PeerFollowUpCommand {
public:
    FileOfferedCommand() : PeerFollowUpCommand(CMD_FILE_OFFERED) {}

    std::string login_id;
    std::string file;
    int32_t bytes = 0;
    std::string fid;
    std::string ip;
    int32_t port = 0;
    int32_t speed = 0;
    std::string key;
};

class FilePeerAddressCommand : public PeerFollowUpCommand {
public:
    FilePeerAddressCommand() : PeerFollowUpCommand(CMD_FILE_PEER_ADDRESS) {}

    std::string fid;
    std::string ip;
    int32_t port = 0;
    int32_t speed = 0;
};

// FILETREJECT, FILETACCEPT and FILETCOMPLETE carry only the transfer's id.
class FileIdCommand : public PeerFollowUpCommand {
public:
    explicit FileIdCommand(uint32_t type) : PeerFollowUpCommand(type) {}

    std::string fid;
};

class FileRejectedCommand : public FileIdCommand {
public:
    FileRejectedCommand() : FileIdCommand(CMD_FILE_REJECTED) {}
};

class FileAcceptedCommand : public FileIdCommand {
public:
    FileAcceptedCommand() : FileIdCommand(CMD_FILE_ACCEPTED) {}
};

class FileCompleteCommand : public FileIdCommand {
public:
    FileCompleteCommand() : FileIdCommand(CMD_FILE_COMPLETE) {}
};

// Adds the file transfers' families to the peer reader.
void AddFilePeerFamilies(PeerFamilyTable& families);

}  // namespace torvex
