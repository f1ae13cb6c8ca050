#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "commands/core_command.h"

namespace torvex {

// The user's changes to provider accounts, provider contacts and SMS, queued for the worker,
// which sends them to the service. "sid" and "aid" are the session's, copied when queued.

class AddProviderCommand : public CoreCommand {
public:
    AddProviderCommand() : CoreCommand(CMD_ADD_PROVIDER) {}
    std::string provider_id;  // the provider entry the account belongs to
    std::string user_name;
    std::string password;
    uint8_t register_flag = 0;
    std::string sid;
    std::string aid;
};

class ModifyProviderCommand : public CoreCommand {
public:
    ModifyProviderCommand() : CoreCommand(CMD_MODIFY_PROVIDER) {}
    std::string user_name;
    std::string password;
    std::string sid;
    std::string aid;
    std::string account_id;
    uint8_t register_flag = 0;
};

class DeleteProviderCommand : public CoreCommand {
public:
    DeleteProviderCommand() : CoreCommand(CMD_DELETE_PROVIDER) {}
    std::string sid;
    std::string aid;
    std::string account_id;
};

class AddSipContactCommand : public CoreCommand {
public:
    AddSipContactCommand() : CoreCommand(CMD_ADD_SIP_CONTACT) {}
    std::string sid;
    std::string aid;
    std::string account_id;
    std::string address;
    std::string group_id;
};

class DeleteSipContactCommand : public CoreCommand {
public:
    DeleteSipContactCommand() : CoreCommand(CMD_DELETE_SIP_CONTACT) {}
    std::string sid;
    std::string aid;
    std::string contact_id;
};

class SmsSettingsCommand : public CoreCommand {
public:
    SmsSettingsCommand() : CoreCommand(CMD_SET_SMS_SETTINGS) {}
    std::string sid;
    std::string aid;
    uint8_t allow = 0;
    int32_t provider_id = -2;
    std::string cell_number;
    std::string other_provider;
};

class SendSmsCommand : public CoreCommand {
public:
    SendSmsCommand() : CoreCommand(CMD_SEND_SMS) {}
    std::string sid;
    std::string aid;
    std::string contact_aid;
    std::string message;
};

// The form body each command sends, fields in the service's order; values percent-encoded.
std::string AddProviderForm(const AddProviderCommand& command);
std::string ModifyProviderForm(const ModifyProviderCommand& command);
std::string DeleteProviderForm(const DeleteProviderCommand& command);
std::string AddSipContactForm(const AddSipContactCommand& command);
std::string DeleteSipContactForm(const DeleteSipContactCommand& command);
std::string SmsSettingsForm(const SmsSettingsCommand& command);
std::string SendSmsForm(const SendSmsCommand& command);

}  // namespace torvex
