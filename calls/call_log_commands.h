#pragma once

#include <cstdint>
#include <string>

#include "commands/command_codes.h"
#include "commands/core_command.h"

namespace torvex {

// The call-log requests the call code queues for the worker.
class AddCallLogCommand : public CoreCommand {
public:
    AddCallLogCommand() : CoreCommand(CMD_ADD_CALL_LOG) {}
    std::string time;  // UTC, "%m/%d/%Y %H:%M:%S"
    int32_t duration = 0;
    std::string party;
    int32_t type = 0;  // 0 outgoing, 1 incoming and answered, 2 missed
    std::string sid;
    std::string aid;
};

// Fetching (CMD_GET_CALL_LOGS), clearing (CMD_DELETE_CALL_LOGS) or deleting one entry
// (CMD_DELETE_CALL_LOG, with its id) of the user's call log.
class CallLogCommand : public CoreCommand {
public:
    explicit CallLogCommand(uint32_t type) : CoreCommand(type) {}
    std::string sid;
    std::string aid;
    std::string entry_id;
};

// The form bodies, fields in the service's order, values percent-encoded; the add request ends
// with an empty "display".
std::string AddCallLogForm(const AddCallLogCommand& command);
std::string CallLogForm(const CallLogCommand& command);

}  // namespace torvex
