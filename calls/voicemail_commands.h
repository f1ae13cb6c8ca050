#pragma once

#include <string>

#include "commands/command_codes.h"
#include "commands/core_command.h"

namespace torvex {

// Sending a voice mail (CMD_SEND_VOICEMAIL): the recording's Ogg name is its WAV name followed
// by ".ogg"; the worker encodes the WAV file into it.
class SendVoicemailCommand : public CoreCommand {
public:
    SendVoicemailCommand() : CoreCommand(CMD_SEND_VOICEMAIL) {}
    std::string recipient_aid;
    std::string sender_aid;
    std::string subject;
    std::string sid;
    std::string ogg_path;
};

// Fetching (CMD_GET_VOICEMAIL) or deleting (CMD_DELETE_VOICEMAIL) one voice mail.
class VoicemailCommand : public CoreCommand {
public:
    explicit VoicemailCommand(uint32_t type) : CoreCommand(type) {}
    std::string id;
    std::string sid;
};

// Forwarding a voice mail to another contact (CMD_FORWARD_VOICEMAIL).
class ForwardVoicemailCommand : public CoreCommand {
public:
    ForwardVoicemailCommand() : CoreCommand(CMD_FORWARD_VOICEMAIL) {}
    std::string recipient_aid;
    std::string sender_aid;
    std::string subject;
    std::string sid;
    std::string id;
};

// The form bodies, fields in the service's order, values percent-encoded. The audio travels as
// base64 lines with every "+" written "_".
std::string SendVoicemailForm(const SendVoicemailCommand& command, std::string base64_audio);
std::string VoicemailForm(const VoicemailCommand& command);
std::string ForwardVoicemailForm(const ForwardVoicemailCommand& command);

// The WAV name of a recording's Ogg name: every ".ogg" taken out of the file's name, none out of
// its folders.
std::string RecordingOfOgg(const std::string& ogg_path);

}  // namespace torvex
