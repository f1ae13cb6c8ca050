/*
 * Applies the service's answers about provider accounts and SIP contacts to the running program.
 * The answer table calls the reader registered for an operation, which walks the answer's field
 * families and handles them one by one. The contact book changes first or last as the data's
 * ownership demands, and the provider agent, the call table and the user interface are told along
 * the way. The book's writer is held for the whole answer, so other users of the book never see it
 * half applied.
 */
#include "core/provider_answers.h"

#include <memory>
#include <string>
#include <utility>

#include "calls/call_table.h"
#include "core/event_outlet.h"
#include "net/proxy_user_agent.h"
#include "presence/contact_book.h"
#include "service/account_answers.h"
#include "service/contact_events.h"
#include "service/provider_desk.h"
#include "service/provider_events.h"
#include "service/service_answer.h"
#include "service/web_answer_table.h"

namespace torvex {

void ProviderAnswers::RegisterAnswers(WebAnswerTable& table) {
    table.Register(WEB_ADD_PROVIDER, *this, &ProviderAnswers::ParseAddProviderResponse);
    table.Register(WEB_MODIFY_PROVIDER, *this, &ProviderAnswers::ParseModifyProviderResponse);
    table.Register(WEB_DELETE_PROVIDER, *this, &ProviderAnswers::ParseDeleteProviderResponse);
    table.Register(WEB_ADD_SIP_CONTACT, *this, &ProviderAnswers::ParseAddSipContactResponse);
    table.Register(WEB_DELETE_SIP_CONTACT, *this, &ProviderAnswers::ParseDeleteSipContactResponse);
    table.Register(WEB_SET_SMS_SETTINGS, desk_, &ProviderDesk::ParseSmsSettingsResponse);
    // The text alone is enough for this reader, so it needs no desk object and leaves the second
    // argument untouched.
    table.Register(WEB_SEND_SMS, [](const WebAnswer& answer, int32_t&) {
        return ProviderDesk::ParseSendSmsResponse(answer.text);
    });
}

bool ProviderAnswers::ParseAddProviderResponse(const std::string& answer) {
    ContactBook::Writer contacts = contacts_.Write();
    // Families are applied as they are read and nothing is rolled back, so a later failure leaves
    // the earlier accounts stored.
    return ReadAnswerFamilies(answer, "PRV", [&](const AnswerFields& fields) {
        auto account = std::make_unique<ProviderAccount>(ReadProviderAccount(fields));
        const ProviderEntry* entry = contacts.FindProviderEntry(*account);
        // The agent needs the server and domain from the provider's entry. Without an entry, or
        // outside a session, the account is still stored below but the agent does not learn of it.
        if (agent_ && entry != nullptr) {
            agent_->AddAccount(account->pid, entry->server_host, entry->server_port,
                               account->user_name, account->password, account->connect_at_sign_in,
                               entry->domain, entry->spare, 0, "");
            // Registration names the account by its pid, so it must follow AddAccount.
            if (account->connect_at_sign_in != 0) {
                agent_->RegisterAccount(account->pid);
            }
        }
        // This comes last because the move empties the pointer that the agent calls above read
        // from.
        contacts.Store().provider_accounts.push_back(std::move(account));
    });
}

bool ProviderAnswers::ParseModifyProviderResponse(const std::string& answer) {
    ContactBook::Writer contacts = contacts_.Write();
    return ReadAnswerFamilies(answer, "PRV", [&](const AnswerFields& fields) {
        ProviderAccount modified;
        modified.pid = fields.Get("PID");
        modified.user_name = fields.Get("UN");
        modified.password = fields.Get("PW");
        // Exactly "1" turns this on; a missing field or any other text gives 0.
        modified.connect_at_sign_in = fields.Get("COS") == "1" ? 1 : 0;
        contacts.UpdateProvider(modified);
        if (agent_) {
            agent_->UpdateAccount(modified.pid, modified.user_name, modified.password,
                                  modified.connect_at_sign_in != 0);
            // Registering again follows the update, so that it uses the new name and password.
            if (modified.connect_at_sign_in != 0) {
                agent_->RegisterAccount(modified.pid);
            }
        }
    });
}

bool ProviderAnswers::ParseDeleteProviderResponse(const std::string& answer) {
    ContactBook::Writer contacts = contacts_.Write();
    return ReadAnswerFamilies(answer, "PRV", [&](const AnswerFields& fields) {
        const std::string pid = fields.Get("PID");
        contacts.RemoveProvider(pid);
        if (agent_) {
            agent_->RemoveAccount(pid);
        }
    });
}

bool ProviderAnswers::ParseAddSipContactResponse(const std::string& answer) {
    ContactBook::Writer contacts = contacts_.Write();
    return ReadAnswerFamilies(answer, "OCTS", [&](const AnswerFields& fields) {
        SipContact contact = ReadSipContact(fields);
        // The book must get the strings before the event's factory below moves them out.
        contacts.StoreSipContact(contact.pid, contact.cid, contact.gid, contact.address);
        events_.Deliver([&] {
            return std::make_unique<SipContactAddedEvent>(
                std::move(contact.cid), std::move(contact.gid), std::move(contact.pid),
                std::move(contact.address));
        });
    });
}

bool ProviderAnswers::ParseDeleteSipContactResponse(const std::string& answer) {
    ContactBook::Writer contacts = contacts_.Write();
    return ReadAnswerFamilies(answer, "OCTS", [&](const AnswerFields& fields) {
        std::string cid = fields.Get("CID");
        contacts.RemoveSipContact(cid);
        // Calls are ended while cid still holds its text; the event's factory then moves it away.
        calls_.EndWithContact(cid);
        events_.Deliver([&] { return std::make_unique<ContactDeletedEvent>(std::move(cid)); });
    });
}

}  // namespace torvex
