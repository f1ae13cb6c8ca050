#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "commands/command_codes.h"
#include "commands/core_command.h"

namespace torvex {

// Uploads the picture file as the user's own custom picture; the file is deleted once read.
class UploadPictureCommand : public CoreCommand {
public:
    explicit UploadPictureCommand(std::string path)
        : CoreCommand(CMD_UPLOAD_PICTURE), path(std::move(path)) {}

    std::string path;
};

// Removes the user's own custom picture at the service.
class DeletePictureCommand : public CoreCommand {
public:
    DeletePictureCommand() : CoreCommand(CMD_DELETE_PICTURE) {}
};

// Tells the contacts who can be reached now that the user's picture changed.
class PictureChangeCommand : public CoreCommand {
public:
    PictureChangeCommand(std::string pid, std::string data, uint8_t remove)
        : CoreCommand(CMD_SEND_PICTURE_CHANGE),
          pid(std::move(pid)),
          data(std::move(data)),
          remove(remove) {}

    std::string pid;
    std::string data;  // the picture text as uploaded, "+" written "_"
    uint8_t remove;    // 1: the picture was removed
};

}  // namespace torvex
