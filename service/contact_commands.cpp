#include "service/contact_commands.h"

#include "foundation/md5.h"
#include "service/form_body.h"

namespace torvex {

namespace {

FormBody Session(const std::string& sid, const std::string& aid) {
    FormBody body;
    body.Add("sid", sid).Add("aid", aid);
    return body;
}

std::string Digest(const std::string& password) {
    std::string digest;
    Md5Hex(password, digest);
    return digest;
}

}  // namespace

std::string SignOutForm(const SignOutCommand& command) {
    return FormBody().Add("sid", command.sid).Text();
}

std::string SetPresenceForm(const SetPresenceCommand& command, int32_t old_presence) {
    return Session(command.sid, command.aid)
        .Add("status", command.presence)
        .Add("old", old_presence)
        .Text();
}

std::string UnhideForm(const SetPresenceCommand& command) {
    return Session(command.sid, command.aid)
        .Add("status", command.presence)
        .Add("login", "")
        .Text();
}

std::string AddContactForm(const ContactRequestCommand& command) {
    return Session(command.sid, command.aid).Add("contact", command.id).Text();
}

std::string AcceptContactForm(const ContactRequestCommand& command, const std::string& login) {
    return FormBody()
        .Add("sid", command.sid)
        .Add("rid", command.id)
        .Add("aid", command.aid)
        .Add("contact", login)
        .Text();
}

std::string RejectContactForm(const ContactRequestCommand& command) {
    return FormBody().Add("sid", command.sid).Add("rid", command.id).Add("aid", command.aid).Text();
}

std::string CancelContactRequestForm(const ContactRequestCommand& command) {
    return FormBody().Add("sid", command.sid).Add("rid", command.id).Text();
}

std::string AddGroupForm(const GroupCommand& command) {
    return Session(command.sid, command.aid).Add("name", command.name).Text();
}

std::string RenameGroupForm(const GroupCommand& command, const std::string& gid) {
    return Session(command.sid, command.aid).Add("gid", gid).Add("name", command.new_name).Text();
}

std::string DeleteGroupForm(const GroupCommand& command) {
    return Session(command.sid, command.aid).Add("gid", command.gid).Text();
}

std::string MoveContactForm(const ContactCommand& command) {
    return Session(command.sid, command.aid).Add("cid", command.cid).Add("gid", command.gid).Text();
}

std::string BlockContactForm(const ContactCommand& command, bool block) {
    return Session(command.sid, command.aid)
        .Add("cid", command.cid)
        .Add("flag", block ? 1 : 0)
        .Text();
}

std::string DeleteContactForm(const ContactCommand& command, const std::string& login) {
    return Session(command.sid, command.aid).Add("cid", command.cid).Add("contact", login).Text();
}

std::string GetContactForm(const ContactCommand& command) {
    return Session(command.sid, command.aid).Add("contact", command.cid).Text();
}

std::string UpdateProfileForm(const UpdateProfileCommand& command) {
    FormBody body = Session(command.sid, command.aid);
    for (const auto& [name, value] : command.fields) {
        body.Add(name, value);
    }
    return body.Text(true);
}

std::string ChangePasswordForm(const ChangePasswordCommand& command) {
    return Session(command.sid, command.aid)
        .Add("oldp", Digest(command.old_password))
        .Add("newp", Digest(command.new_password))
        .Text(true);
}

std::string UsageReportForm(const UsageReportCommand& command) {
    return Session(command.sid, command.aid).Add("usageminutes", command.minutes).Text();
}

std::string CallBeginReportForm(const CallBeginReportCommand& command) {
    return FormBody()
        .Add("WID", command.wid)
        .Add("Target", command.target)
        .Add("Direction", command.direction)
        .Add("TappedIP", command.tapped_ip)
        .Add("TargetIP", command.target_ip)
        .Add("CallID", command.call_id)
        .Text();
}

std::string CallEndReportForm(const CallEndReportCommand& command) {
    return FormBody().Add("WID", command.wid).Add("CallID", command.call_id).Text();
}

}  // namespace torvex
