#pragma once

#include <string>

#include "foundation/contact_records.h"
#include "foundation/record_list.h"

namespace torvex {

// A message a contact left while the user was away.
struct OfflineMessage {
    std::string mid;
    std::string text;    // decoded
    std::string time;    // local time, "%m/%d/%Y %H:%M:%S"
    std::string sender;  // the sender's login
};

// The user's contact network while signed in; the contact book (contact_book.h) owns it and its
// lock.
struct ContactStore {
    RecordList<ContactGroup> groups;
    RecordList<ContactRequest> sent_requests;
    RecordList<ContactRequest> received_requests;
    RecordList<ContactRecord> contacts;
    // The SIP providers of the configuration, filled when the program reads it.
    RecordList<ProviderEntry> provider_types;
    RecordList<ProviderAccount> provider_accounts;
    RecordList<SipContact> provider_contacts;
    RecordList<OfflineMessage> offline_messages;

    // Empties the lists the session fills; the provider types are not the session's.
    void Clear() {
        offline_messages.clear();
        contacts.clear();
        received_requests.clear();
        sent_requests.clear();
        groups.clear();
        provider_accounts.clear();
        provider_contacts.clear();
    }

    bool IsEmpty() const {
        return groups.empty() && sent_requests.empty() && received_requests.empty() &&
               contacts.empty() && provider_accounts.empty() && provider_contacts.empty() &&
               offline_messages.empty();
    }
};

}  // namespace torvex
