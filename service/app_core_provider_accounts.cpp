// Provider accounts and the contacts reached through them: the user's changes, their requests
// and the service's answers, which also tell the provider agent.

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "core/app_core.h"
#include "core/command_dispatch.h"
#include "core/commands/provider_commands.h"
#include "core/web_answer_table.h"
#include "net/proxy_user_agent.h"
#include "service/account_commands.h"
#include "service/contact_events.h"
#include "service/provider_events.h"
#include "service/service_answer.h"
#include "service/web_operations.h"

namespace torvex {

void RegisterProviderAccountCommands(CommandTable& table) {
    table.Register(CMD_ADD_PROVIDER, &AppCore::SendAddProviderRequest);
    table.Register(CMD_MODIFY_PROVIDER, &AppCore::SendModifyProviderRequest);
    table.Register(CMD_DELETE_PROVIDER, &AppCore::SendDeleteProviderRequest);
    table.Register(CMD_ADD_SIP_CONTACT, &AppCore::SendAddSipContactRequest);
    table.Register(CMD_DELETE_SIP_CONTACT, &AppCore::SendDeleteSipContactRequest);
    table.Register(CMD_PROVIDER_STATE, &AppCore::UpdateProviderState);
    table.Register(CMD_SET_SMS_SETTINGS, &AppCore::SendSmsSettingsRequest);
    table.Register(CMD_SEND_SMS, &AppCore::SendSmsRequest);
}

void RegisterProviderAnswerReaders(WebAnswerTable& table) {
    using Parse = bool (AppCore::*)(const std::string&);
    const std::pair<WebRequestType, Parse> readers[] = {
        {WEB_ADD_PROVIDER, &AppCore::ParseAddProviderResponse},
        {WEB_MODIFY_PROVIDER, &AppCore::ParseModifyProviderResponse},
        {WEB_DELETE_PROVIDER, &AppCore::ParseDeleteProviderResponse},
        {WEB_ADD_SIP_CONTACT, &AppCore::ParseAddSipContactResponse},
        {WEB_DELETE_SIP_CONTACT, &AppCore::ParseDeleteSipContactResponse},
        {WEB_SET_SMS_SETTINGS, &AppCore::ParseSmsSettingsResponse},
    };
    for (const auto& [type, parse] : readers) {
        table.Register(type, [parse = parse](AppCore& core, const WebAnswer& answer, int32_t&) {
            return (core.*parse)(answer.text);
        });
    }
    table.Register(WEB_SEND_SMS, [](AppCore&, const WebAnswer& answer, int32_t&) {
        return AppCore::ParseSendSmsResponse(answer.text);
    });
}

void AppCore::SendServiceRequest(int32_t type, std::string body) {
    const WebOperation* operation = FindWebOperation(type);
    if (operation == nullptr || !requests_ || !worker_) {
        ReportResult(false, 999, type);
        return;
    }
    WebRequestSpec spec;
    spec.type = type;
    // Only the configured service address: provider passwords travel in these forms.
    spec.url =
        configuration_.Plain(kConfigServiceAddress) + configuration_.Plain(operation->paths[0]);
    spec.body = std::move(body);
    if (!StartWebRequest(*requests_, *worker_, std::move(spec))) {
        ReportResult(false, 999, type);
    }
}

// --- The user's changes ---

bool AppCore::AddProviderAccount(const std::string& provider_id, const std::string& user_name,
                                 const std::string& password, bool register_flag) {
    if (!worker_) {
        return false;
    }
    auto command = std::make_unique<AddProviderCommand>();
    command->provider_id = provider_id;
    command->user_name = user_name;
    command->password = password;
    command->register_flag = register_flag ? 1 : 0;
    command->sid = own_profile_.sid;
    command->aid = own_profile_.aid;
    worker_->Post(std::move(command));
    return true;
}

bool AppCore::ModifyProviderAccount(const std::string& account_id, const std::string& user_name,
                                    const std::string& password, bool register_flag) {
    if (!worker_) {
        return false;
    }
    auto command = std::make_unique<ModifyProviderCommand>();
    command->user_name = user_name;
    command->password = password;
    command->sid = own_profile_.sid;
    command->aid = own_profile_.aid;
    command->account_id = account_id;
    command->register_flag = register_flag ? 1 : 0;
    worker_->Post(std::move(command));
    return true;
}

void AppCore::AddSipContact(const std::string& address, const std::string& account_id) {
    if (!worker_) {
        return;
    }
    auto command = std::make_unique<AddSipContactCommand>();
    command->sid = own_profile_.sid;
    command->aid = own_profile_.aid;
    command->account_id = account_id;
    command->address = address;
    contacts_.GetGroupIdByName("Other", command->group_id);
    worker_->Post(std::move(command));
}

void AppCore::DeleteSipContact(const std::string& contact_id) {
    if (!worker_) {
        return;
    }
    auto command = std::make_unique<DeleteSipContactCommand>();
    command->sid = own_profile_.sid;
    command->aid = own_profile_.aid;
    command->contact_id = contact_id;
    worker_->Post(std::move(command));
}

// --- Requests ---

void AppCore::SendAddProviderRequest(AddProviderCommand& command) {
    SendServiceRequest(WEB_ADD_PROVIDER, AddProviderForm(command));
}

void AppCore::SendModifyProviderRequest(ModifyProviderCommand& command) {
    SendServiceRequest(WEB_MODIFY_PROVIDER, ModifyProviderForm(command));
}

void AppCore::SendDeleteProviderRequest(DeleteProviderCommand& command) {
    SendServiceRequest(WEB_DELETE_PROVIDER, DeleteProviderForm(command));
}

void AppCore::SendAddSipContactRequest(AddSipContactCommand& command) {
    SendServiceRequest(WEB_ADD_SIP_CONTACT, AddSipContactForm(command));
}

void AppCore::SendDeleteSipContactRequest(DeleteSipContactCommand& command) {
    SendServiceRequest(WEB_DELETE_SIP_CONTACT, DeleteSipContactForm(command));
}

void AppCore::UpdateProviderState(ProviderStateCommand& command) {
    ContactBook::Writer contacts = contacts_.Write();
    for (const auto& account : contacts.Store().provider_accounts) {
        if (account->pid == command.GetAccount()) {
            account->state = command.GetState();
            PostEvent<ProviderStateEvent>(account->pid, command.GetState());
        }
    }
}

// --- Answers ---

bool AppCore::ParseAddProviderResponse(const std::string& answer) {
    ContactBook::Writer contacts = contacts_.Write();
    return ReadAnswerFamilies(answer, "PRV", [&](const AnswerFields& fields) {
        auto account = std::make_unique<ProviderAccount>();
        account->apid = fields.Get("APID");
        account->pid = fields.Get("PID");
        account->user_name = fields.Get("UN");
        account->password = fields.Get("PW");
        account->connect_at_sign_in = fields.Get("COS") == "1" ? 1 : 0;
        const ProviderEntry* entry = contacts.FindProviderEntry(*account);
        if (proxy_user_agent_ && entry != nullptr) {
            proxy_user_agent_->AddAccount(
                account->pid, entry->server_host, entry->server_port, account->user_name,
                account->password, account->connect_at_sign_in, entry->domain, entry->spare, 0, "");
            if (account->connect_at_sign_in != 0) {
                proxy_user_agent_->RegisterAccount(account->pid);
            }
        }
        contacts.Store().provider_accounts.push_back(std::move(account));
    });
}

bool AppCore::ParseModifyProviderResponse(const std::string& answer) {
    ContactBook::Writer contacts = contacts_.Write();
    return ReadAnswerFamilies(answer, "PRV", [&](const AnswerFields& fields) {
        ProviderAccount modified;
        modified.pid = fields.Get("PID");
        modified.user_name = fields.Get("UN");
        modified.password = fields.Get("PW");
        modified.connect_at_sign_in = fields.Get("COS") == "1" ? 1 : 0;
        contacts.UpdateProvider(modified);
        if (proxy_user_agent_) {
            proxy_user_agent_->UpdateAccount(modified.pid, modified.user_name, modified.password,
                                             modified.connect_at_sign_in != 0);
            if (modified.connect_at_sign_in != 0) {
                proxy_user_agent_->RegisterAccount(modified.pid);
            }
        }
    });
}

bool AppCore::ParseDeleteProviderResponse(const std::string& answer) {
    ContactBook::Writer contacts = contacts_.Write();
    return ReadAnswerFamilies(answer, "PRV", [&](const AnswerFields& fields) {
        const std::string pid = fields.Get("PID");
        contacts.RemoveProvider(pid);
        if (proxy_user_agent_) {
            proxy_user_agent_->RemoveAccount(pid);
        }
    });
}

bool AppCore::ParseAddSipContactResponse(const std::string& answer) {
    ContactBook::Writer contacts = contacts_.Write();
    return ReadAnswerFamilies(answer, "OCTS", [&](const AnswerFields& fields) {
        std::string pid = fields.Get("PID");
        std::string cid = fields.Get("CID");
        std::string address = fields.Get("CT");
        std::string gid = fields.Get("GID");
        contacts.StoreSipContact(pid, cid, gid, address);
        PostEvent<SipContactAddedEvent>(std::move(cid), std::move(gid), std::move(pid),
                                        std::move(address));
    });
}

bool AppCore::ParseDeleteSipContactResponse(const std::string& answer) {
    ContactBook::Writer contacts = contacts_.Write();
    return ReadAnswerFamilies(answer, "OCTS", [&](const AnswerFields& fields) {
        std::string cid = fields.Get("CID");
        contacts.RemoveSipContact(cid);
        EndCallsWithContact(cid);
        PostEvent<ContactDeletedEvent>(std::move(cid));
    });
}

}  // namespace torvex
