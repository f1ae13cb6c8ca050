/*
 * Queues the user's telephone and SMS changes as commands, turns queued commands into service
 * requests, and holds the SMS and telephone state that the service's answers fill in. A change
 * copies the session's ids and its arguments into a command and posts it through the host. The
 * command table later hands that command to the matching Send method, which makes the form and
 * passes it to the host. Answer readers write the stored state under the desk's lock, and the
 * getters return copies taken under the same lock. A sign-in answer is read in order: settings and
 * provider elements first, then FinishSmsProviders to close the list.
 */
#include "service/provider_desk.h"

#include "commands/command_table.h"
#include "commands/registration_timer_command.h"
#include "commands/timer_service.h"
#include "foundation/text_helpers.h"
#include "net/proxy_user_agent.h"

namespace torvex {
namespace {

// Ten seconds for the keep-alive against 105 for the registration refresh, so about ten keep-alive
// periods fit between two refreshes.
constexpr uint32_t kPinholePeriodMs = 10000;
constexpr uint32_t kRegisterPeriodMs = 105000;

// A command of the session: its ids are those of the moment it is queued.
template <class Command>
std::unique_ptr<Command> SessionCommand(const ServiceSession& session) {
    // The ids are copied here, not read when the request is built, so a command that waits in the
    // queue still names the session it was asked in.
    auto command = std::make_unique<Command>();
    command->sid = session.sid;
    command->aid = session.aid;
    return command;
}

}  // namespace

// --- The user's changes ---

bool ProviderDesk::AddProviderAccount(const std::string& provider_id, const std::string& user_name,
                                      const std::string& password, bool register_flag) {
    auto command = SessionCommand<AddProviderCommand>(host_->SessionIds());
    command->provider_id = provider_id;
    command->user_name = user_name;
    command->password = password;
    command->register_flag = register_flag ? 1 : 0;
    return host_->Post(std::move(command));
}

bool ProviderDesk::ModifyProviderAccount(const std::string& account_id,
                                         const std::string& user_name, const std::string& password,
                                         bool register_flag) {
    auto command = SessionCommand<ModifyProviderCommand>(host_->SessionIds());
    command->user_name = user_name;
    command->password = password;
    command->account_id = account_id;
    command->register_flag = register_flag ? 1 : 0;
    return host_->Post(std::move(command));
}

void ProviderDesk::AddSipContact(const std::string& address, const std::string& account_id) {
    auto command = SessionCommand<AddSipContactCommand>(host_->SessionIds());
    command->account_id = account_id;
    command->address = address;
    // The group is looked up while the command is being queued. A missing "Other" group does not
    // stop the contact: the command goes out with an empty group id.
    command->group_id = host_->FindGroupId("Other").value_or(std::string());
    host_->Post(std::move(command));
}

void ProviderDesk::DeleteSipContact(const std::string& contact_id) {
    auto command = SessionCommand<DeleteSipContactCommand>(host_->SessionIds());
    command->contact_id = contact_id;
    host_->Post(std::move(command));
}

bool ProviderDesk::SetSmsSettings(bool allow, int32_t provider_id, const std::string& cell_number,
                                  const std::string& other_provider) {
    auto command = SessionCommand<SmsSettingsCommand>(host_->SessionIds());
    command->allow = allow ? 1 : 0;
    command->provider_id = provider_id;
    command->cell_number = cell_number;
    command->other_provider = other_provider;
    return host_->Post(std::move(command));
}

bool ProviderDesk::SendSms(const std::string& contact_id, const std::string& message) {
    // The caller knows the contact by CID but the request needs its aid, so the contact is
    // resolved before anything is queued. The host is called with no desk lock held, since the
    // contact lock has to come first.
    const std::unique_ptr<ContactRecord> contact = host_->CopyContactByCid(contact_id, true);
    if (!contact) {
        return false;
    }
    auto command = SessionCommand<SendSmsCommand>(host_->SessionIds());
    command->contact_aid = contact->aid;
    command->message = message;
    return host_->Post(std::move(command));
}

// --- Builders ---

void ProviderDesk::RegisterCommands(CommandTable& table) {
    // The table keeps handlers bound to this desk, so the desk has to live as long as the table
    // may call them. Each code is paired with the method that takes its command type.
    table.Register(CMD_ADD_PROVIDER, *this, &ProviderDesk::SendAddProviderRequest);
    table.Register(CMD_MODIFY_PROVIDER, *this, &ProviderDesk::SendModifyProviderRequest);
    table.Register(CMD_DELETE_PROVIDER, *this, &ProviderDesk::SendDeleteProviderRequest);
    table.Register(CMD_ADD_SIP_CONTACT, *this, &ProviderDesk::SendAddSipContactRequest);
    table.Register(CMD_DELETE_SIP_CONTACT, *this, &ProviderDesk::SendDeleteSipContactRequest);
    table.Register(CMD_SET_SMS_SETTINGS, *this, &ProviderDesk::SendSmsSettingsRequest);
    table.Register(CMD_SEND_SMS, *this, &ProviderDesk::SendSmsRequest);
    // The timer command is unpacked in a lambda, so OnRegistrationTimer needs just the number and
    // not the command class.
    table.Register<RegistrationTimerCommand>(
        CMD_REGISTRATION_TIMER,
        [this](RegistrationTimerCommand& command) { OnRegistrationTimer(command.Value()); });
}

void ProviderDesk::SendAddProviderRequest(AddProviderCommand& command) {
    // The host reports a request that cannot start, with code 999 and the request type, so this
    // builder and the ones below have no result to check or pass on.
    host_->SendServiceRequest(WEB_ADD_PROVIDER, AddProviderForm(command));
}

void ProviderDesk::SendModifyProviderRequest(ModifyProviderCommand& command) {
    host_->SendServiceRequest(WEB_MODIFY_PROVIDER, ModifyProviderForm(command));
}

void ProviderDesk::SendDeleteProviderRequest(DeleteProviderCommand& command) {
    host_->SendServiceRequest(WEB_DELETE_PROVIDER, DeleteProviderForm(command));
}

void ProviderDesk::SendAddSipContactRequest(AddSipContactCommand& command) {
    host_->SendServiceRequest(WEB_ADD_SIP_CONTACT, AddSipContactForm(command));
}

void ProviderDesk::SendDeleteSipContactRequest(DeleteSipContactCommand& command) {
    host_->SendServiceRequest(WEB_DELETE_SIP_CONTACT, DeleteSipContactForm(command));
}

void ProviderDesk::SendSmsSettingsRequest(SmsSettingsCommand& command) {
    host_->SendServiceRequest(WEB_SET_SMS_SETTINGS, SmsSettingsForm(command));
}

void ProviderDesk::SendSmsRequest(SendSmsCommand& command) {
    host_->SendServiceRequest(WEB_SEND_SMS, SendSmsForm(command));
}

void ProviderDesk::OnRegistrationTimer(int32_t value) {
    // The agent is fetched anew at each call because it is null while none runs. Returning early
    // also leaves both timers unarmed.
    ProxyUserAgent* agent = host_->ProviderAgent();
    if (value != 1 || agent == nullptr) {
        return;
    }
    agent->RegisterAll();
    host_->ArmTimer(kTimerPstnPinhole, kPinholePeriodMs);
    host_->ArmTimer(kTimerProxyRegister, kRegisterPeriodMs);
}

// --- SMS ---

SmsSettings ProviderDesk::CopySmsSettings() const {
    // The settings are returned by value: a reference would outlive the lock and could be read
    // while an answer is rewriting the strings.
    std::lock_guard lock(lock_);
    return sms_settings_;
}

std::vector<std::pair<int32_t, std::string>> ProviderDesk::SmsProviders() const {
    std::lock_guard lock(lock_);
    return sms_providers_;
}

bool ProviderDesk::ParseSmsSettingsResponse(const std::string& answer) {
    ServiceAnswer document;
    // Parsing works on a local document, so the desk's lock is taken only after it has succeeded.
    if (!document.Parse(answer)) {
        return false;
    }
    std::lock_guard lock(lock_);
    return document.Root().Walk([this](std::string_view name, const AnswerNode& element) {
        // A refusal stops the walk and becomes the method's false result. Fields stored from an
        // "SMS" element ahead of it stay stored.
        if (name == "err") {
            return false;
        }
        if (name == "SMS") {
            // The inner walk's result is not used because its visitor returns true throughout; the
            // refusal check looks at the root's children alone. A field the answer leaves out
            // keeps its former value.
            element.Walk([this](std::string_view field, const AnswerNode& child) {
                if (field == "PID") {
                    sms_settings_.provider = child.Number();
                } else if (field == "CN") {
                    sms_settings_.cell_number = child.Value();
                } else if (field == "ALW") {
                    // This answer knows only "1"; the sign-in answer writes "true".
                    sms_settings_.allow_sms = child.IsWord("1") ? 1 : 0;
                } else if (field == "OP") {
                    sms_settings_.other_provider = child.Value();
                }
                return true;
            });
        }
        return true;
    });
}

bool ProviderDesk::ParseSendSmsResponse(const std::string& answer) {
    ServiceAnswer document;
    // Root may be called only after a successful Parse, which the order around && ensures.
    return document.Parse(answer) && !HasRefusal(document.Root());
}

void ProviderDesk::ReadSignInSmsSettings(const AnswerNode& element) {
    // The caller may already hold the contact lock here, which is the permitted order: contact
    // lock first, then this one.
    std::lock_guard lock(lock_);
    element.Walk([this](std::string_view name, const AnswerNode& child) {
        // The sign-in answer names the chosen provider "SPID", while the settings answer calls it
        // "PID"; the two readers are not interchangeable.
        if (name == "SPID") {
            sms_settings_.provider = child.Number();
        } else if (name == "CN") {
            sms_settings_.cell_number = child.Value();
        } else if (name == "ALW") {
            // The exact word is needed: a "1" here would store 0, just as "true" would in
            // ParseSmsSettingsResponse.
            sms_settings_.allow_sms = child.IsWord("true") ? 1 : 0;
        } else if (name == "OP") {
            sms_settings_.other_provider = child.Value();
        }
        return true;
    });
}

void ProviderDesk::ReadSignInSmsProvider(const AnswerNode& element) {
    // Id and name are gathered in locals, as they may come in either order, and join the list as
    // one pair. A provider element without "PID" is listed with id 0.
    int32_t id = 0;
    std::string provider;
    element.Walk([&](std::string_view name, const AnswerNode& child) {
        if (name == "PID") {
            id = child.Number();
        } else if (name == "PN") {
            // The XML parser undoes one level of escaping, so a doubly escaped "A & B" arrives as
            // "A &amp; B"; removing "amp;" below leaves the plain ampersand.
            provider = child.Value();
        }
        return true;
    });
    // The service escapes the ampersand twice.
    ReplaceAll(provider, "amp;", "");
    std::lock_guard lock(lock_);
    sms_providers_.emplace_back(id, std::move(provider));
}

void ProviderDesk::FinishSmsProviders() {
    std::lock_guard lock(lock_);
    // Call this once per sign-in answer, after its last provider, because a second call would
    // append a second "Other". Its id -1 is distinct from the -2 that means no provider is set.
    sms_providers_.emplace_back(-1, "Other");
}

// --- The telephone account and the provider address ---

void ProviderDesk::SetTelephoneAccount(std::string account) {
    std::lock_guard lock(lock_);
    telephone_account_ = std::move(account);
}

std::string ProviderDesk::TelephoneAccount() const {
    std::lock_guard lock(lock_);
    return telephone_account_;
}

bool ProviderDesk::TelephoneRegistered() {
    // The agent knows the service's own account as "PSTN".
    ProxyUserAgent* agent = host_->ProviderAgent();
    // State 2 is the one that counts as registered. Without an agent the result is false, and the
    // desk's lock is not taken because no stored state is read.
    return agent != nullptr && agent->RegistrationState("PSTN") == 2;
}

void ProviderDesk::SetProviderAddress(AddressProfile address) {
    std::lock_guard lock(lock_);
    provider_address_ = std::move(address);
}

AddressProfile ProviderDesk::ProviderAddress() const {
    std::lock_guard lock(lock_);
    return provider_address_;
}

void ProviderDesk::Reset() {
    std::lock_guard lock(lock_);
    // A fresh SmsSettings puts the provider back to -2, not 0. The provider list has to be emptied
    // as well, since sign-in readers append to it. The provider address is not touched.
    sms_settings_ = SmsSettings{};
    sms_providers_.clear();
    telephone_account_.clear();
}

}  // namespace torvex
