#include "service/account_commands.h"

#include "service/form_body.h"

namespace torvex {

namespace {

const char* Flag(uint8_t flag) {
    return flag != 0 ? "1" : "0";
}

}  // namespace

std::string AddProviderForm(const AddProviderCommand& command) {
    // The provider password goes as typed: the provider, not the service, checks it.
    return FormBody()
        .Add("sid", command.sid)
        .Add("aid", command.aid)
        .Add("username", command.user_name)
        .Add("password", command.password)
        .Add("apid", command.provider_id)
        .Add("CoS", Flag(command.register_flag))
        .Text();
}

std::string ModifyProviderForm(const ModifyProviderCommand& command) {
    return FormBody()
        .Add("sid", command.sid)
        .Add("aid", command.aid)
        .Add("pid", command.account_id)
        .Add("username", command.user_name)
        .Add("password", command.password)
        .Add("CoS", Flag(command.register_flag))
        .Text();
}

std::string DeleteProviderForm(const DeleteProviderCommand& command) {
    return FormBody()
        .Add("sid", command.sid)
        .Add("aid", command.aid)
        .Add("pid", command.account_id)
        .Text();
}

std::string AddSipContactForm(const AddSipContactCommand& command) {
    return FormBody()
        .Add("sid", command.sid)
        .Add("aid", command.aid)
        .Add("pid", command.account_id)
        .Add("contact", command.address)
        .Add("gid", command.group_id)
        .Text();
}

std::string DeleteSipContactForm(const DeleteSipContactCommand& command) {
    return FormBody()
        .Add("sid", command.sid)
        .Add("aid", command.aid)
        .Add("cid", command.contact_id)
        .Text();
}

std::string SmsSettingsForm(const SmsSettingsCommand& command) {
    // The block list and password fields are always sent empty.
    return FormBody()
        .Add("sid", command.sid)
        .Add("aid", command.aid)
        .Add("allowSMS", Flag(command.allow))
        .Add("pid", command.provider_id)
        .Add("cellno", command.cell_number)
        .Add("otherprv", command.other_provider)
        .Add("blocklist", "")
        .Add("pwd", "")
        .Text();
}

std::string SendSmsForm(const SendSmsCommand& command) {
    return FormBody()
        .Add("sid", command.sid)
        .Add("aid", command.aid)
        .Add("caid", command.contact_aid)
        .Add("msg", command.message)
        .Text();
}

}  // namespace torvex
