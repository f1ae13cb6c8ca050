#pragma once

#include <string>
#include <utility>

#include "commands/command_codes.h"
#include "commands/core_command.h"

namespace torvex {

// Asks the service for the custom pictures of contacts whose picture files are missing.
class GetPicturesCommand : public CoreCommand {
public:
    explicit GetPicturesCommand(std::string aids)
        : CoreCommand(CMD_GET_PICTURES), aids(std::move(aids)) {}

    std::string aids;  // account ids, each followed by ","
};

}  // namespace torvex
