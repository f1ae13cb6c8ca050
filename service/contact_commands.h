#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "commands/core_command.h"

namespace torvex {

// The account and contact operations the user starts, queued for the worker, which sends them to
// the service. "sid" and "aid" are the session's, copied when queued, so a command queued before
// a reset still holds the old session's ids.

class SignOutCommand : public CoreCommand {
public:
    SignOutCommand() : CoreCommand(CMD_SIGNOUT) {}
    std::string sid;
};

class SetPresenceCommand : public CoreCommand {
public:
    SetPresenceCommand() : CoreCommand(CMD_SET_PRESENCE) {}
    int32_t presence = 0;
    std::string sid;
    std::string aid;
};

// Adding a contact (the entered login), accepting, rejecting and cancelling a request (its RID).
class ContactRequestCommand : public CoreCommand {
public:
    explicit ContactRequestCommand(uint32_t type) : CoreCommand(type) {}
    std::string id;
    std::string sid;
    std::string aid;
};

// Adding (name), renaming (name to new_name) and deleting (gid) a group.
class GroupCommand : public CoreCommand {
public:
    explicit GroupCommand(uint32_t type) : CoreCommand(type) {}
    std::string name;
    std::string new_name;
    std::string gid;
    std::string sid;
    std::string aid;
};

// Moving (to gid), blocking, unblocking and deleting a contact (its CID), and fetching one
// contact (its login, in cid's place).
class ContactCommand : public CoreCommand {
public:
    explicit ContactCommand(uint32_t type) : CoreCommand(type) {}
    std::string cid;
    std::string gid;
    std::string sid;
    std::string aid;
};

class UpdateProfileCommand : public CoreCommand {
public:
    UpdateProfileCommand() : CoreCommand(CMD_UPDATE_PROFILE) {}
    std::string aid;
    std::string sid;
    std::map<std::string, std::string> fields;  // the profile form's, sent in key order
};

class ChangePasswordCommand : public CoreCommand {
public:
    ChangePasswordCommand() : CoreCommand(CMD_CHANGE_PASSWORD) {}
    std::string aid;
    std::string sid;
    std::string old_password;  // as typed
    std::string new_password;
};

class UsageReportCommand : public CoreCommand {
public:
    UsageReportCommand() : CoreCommand(CMD_REPORT_USAGE) {}
    std::string aid;
    std::string sid;
    int32_t minutes = 0;
};

// Filled by the call code.
class CallBeginReportCommand : public CoreCommand {
public:
    CallBeginReportCommand() : CoreCommand(CMD_REPORT_CALL_BEGIN) {}
    std::string wid;
    std::string target;
    std::string direction;
    std::string tapped_ip;
    std::string target_ip;
    std::string call_id;
};

class CallEndReportCommand : public CoreCommand {
public:
    CallEndReportCommand() : CoreCommand(CMD_REPORT_CALL_END) {}
    std::string wid;
    std::string call_id;
};

// The form body each operation sends, fields in the service's order; values percent-encoded.
// The look-ups the builders make under the contact lock come in as arguments.
std::string SignOutForm(const SignOutCommand& command);
// While visible: "old" is the presence before the change.
std::string SetPresenceForm(const SetPresenceCommand& command, int32_t old_presence);
// While hidden: no "old", an empty "login".
std::string UnhideForm(const SetPresenceCommand& command);
std::string AddContactForm(const ContactRequestCommand& command);
// login: of the received request with that RID, empty when there is none.
std::string AcceptContactForm(const ContactRequestCommand& command, const std::string& login);
std::string RejectContactForm(const ContactRequestCommand& command);
std::string CancelContactRequestForm(const ContactRequestCommand& command);
std::string AddGroupForm(const GroupCommand& command);
// gid: of the group with the current name.
std::string RenameGroupForm(const GroupCommand& command, const std::string& gid);
std::string DeleteGroupForm(const GroupCommand& command);
std::string MoveContactForm(const ContactCommand& command);
// Blocking and unblocking differ only in "flag".
std::string BlockContactForm(const ContactCommand& command, bool block);
// login: of the contact with that CID, empty when there is none.
std::string DeleteContactForm(const ContactCommand& command, const std::string& login);
std::string GetContactForm(const ContactCommand& command);
std::string UpdateProfileForm(const UpdateProfileCommand& command);
std::string ChangePasswordForm(const ChangePasswordCommand& command);
std::string UsageReportForm(const UsageReportCommand& command);
std::string CallBeginReportForm(const CallBeginReportCommand& command);
std::string CallEndReportForm(const CallEndReportCommand& command);

}  // namespace torvex
