#include "im/im_account.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <utility>

#include "core/commands/command_worker.h"
#include "core/foundation/text_helpers.h"
#include "im/plugin_link.h"
#include "im/service_registry.h"
#include "platform/log.h"

namespace torvex {
namespace {

std::mutex directory_lock;
std::map<intptr_t, std::weak_ptr<ImAccount>>& Directory() {
    static std::map<intptr_t, std::weak_ptr<ImAccount>> accounts;
    return accounts;
}

// Protocol names by network type 1 to 4.
constexpr const char* kProtocols[] = {"qY", "qM", "qG", "qA"};

bool KnownNetwork(int32_t type) {
    return type >= kImNetworkYahoo && type <= kImNetworkAol;
}

// Copies the text into the fixed field, cut to fit, with its terminating zero.
void CopyField(char (&field)[kPluginTextFieldBytes], const std::string& text) {
    const size_t length = std::min(text.size(), sizeof(field) - 1);
    std::memcpy(field, text.data(), length);
    field[length] = '\0';
}

uintptr_t TextArgument(const std::string& text) {
    return reinterpret_cast<uintptr_t>(text.c_str());
}

}  // namespace

ImAccount::ImAccount(CommandWorker* worker, int32_t network_type,
                     std::unique_ptr<ImCredentials> credentials, ImPluginOptions options)
    : network_type_(network_type),
      credentials_(std::move(credentials)),
      options_(std::move(options)),
      worker_(worker) {}

ImAccount::~ImAccount() {
    std::lock_guard lock(directory_lock);
    Directory().erase(Handle());
}

std::shared_ptr<ImAccount> ImAccount::FromHandle(intptr_t handle) {
    std::lock_guard lock(directory_lock);
    const auto found = Directory().find(handle);
    return found == Directory().end() ? nullptr : found->second.lock();
}

bool ImAccount::LoadPlugin() {
    if (!KnownNetwork(network_type_)) {
        return false;
    }
    {
        std::lock_guard lock(directory_lock);
        Directory()[Handle()] = weak_from_this();
    }
    SetDeliver(true);
    const std::string protocol = kProtocols[network_type_ - 1];
    std::string error;
    std::unique_ptr<PluginLinkObject> link =
        PluginLinkObject::Open(options_.folder, protocol, error);
    if (!link) {
        LogLine("The plug-in of IM network " + std::to_string(network_type_) +
                " is not available: " + error);
        return false;
    }
    protocol_ = protocol;
    link_ = std::move(link);
    link_->Load(Handle());
    return true;
}

void ImAccount::SignIn() {
    CallPluginService("/SetStatus", credentials_->sign_in_status, 0);
}

void ImAccount::SignOut() {
    if (KnownNetwork(network_type_)) {
        CallPluginService("/SetStatus", kImOfflineStatus[network_type_ - 1], 0);
    }
}

void ImAccount::Unload() {
    if (IsSignedIn()) {
        SignOut();
    }
    if (link_) {
        if (terminated_.Wait(static_cast<uint32_t>(options_.terminate_wait.count()))) {
            link_->Unload();
        } else {
            LogLine("The plug-in " + protocol_ + " did not finish going offline in time; it is " +
                    "left running and the program goes on without it");
        }
        link_.reset();
    }
    FreeLists();
}

void ImAccount::FreeLists() {
    std::lock_guard lock(list_lock_);
    groups_.clear();
    contacts_.clear();
    conferences_.clear();
    auth_requests_.clear();
}

void ImAccount::SetDeliver(bool deliver) {
    std::lock_guard lock(deliver_lock_);
    deliver_ = deliver;
}

void ImAccount::PostEvent(std::unique_ptr<ImEventCommand> event) {
    std::lock_guard lock(deliver_lock_);
    if (worker_ != nullptr && deliver_) {
        event->network_type = network_type_;
        worker_->Post(std::move(event));
    }
}

void ImAccount::PostWhenSignedIn(std::unique_ptr<ImEventCommand> event) {
    if (event && IsSignedIn()) {
        PostEvent(std::move(event));
    }
}

bool ImAccount::IsSignedIn() const {
    std::lock_guard lock(list_lock_);
    return signed_in_;
}

ImAccountInfo ImAccount::Info() const {
    std::lock_guard lock(list_lock_);
    return info_;
}

ImContact* ImAccount::FindContact(const std::string& id) {
    auto found = std::find_if(contacts_.begin(), contacts_.end(),
                              [&](const ImContact& contact) { return contact.id == id; });
    return found == contacts_.end() ? nullptr : &*found;
}

ImGroup* ImAccount::FindGroup(const std::string& name) {
    auto found = std::find_if(groups_.begin(), groups_.end(),
                              [&](const ImGroup& group) { return group.name == name; });
    return found == groups_.end() ? nullptr : &*found;
}

bool ImAccount::GetConferenceParticipants(const std::string& id,
                                          std::vector<std::string>& out) const {
    auto found = std::find_if(conferences_.begin(), conferences_.end(),
                              [&](const ImConference& conference) { return conference.id == id; });
    if (found == conferences_.end()) {
        return false;
    }
    out = found->participants;
    return true;
}

void ImAccount::CallPluginService(const char* suffix, uintptr_t wparam, intptr_t lparam) {
    const std::shared_ptr<ServiceRegistry> registry = BoundPluginRegistry();
    const std::string name = ToUpper(protocol_) + suffix;
    if (registry == nullptr || protocol_.empty() ||
        name.size() >= static_cast<size_t>(kPluginServiceNameBytes)) {
        return;
    }
    registry->CallService(name.c_str(), wparam, lparam);
}

void ImAccount::SetAwayMessage(uint32_t status, const std::string& text) {
    if (text.empty()) {
        CallPluginService("/SetStatus", status, 0);
    } else {
        CallPluginService("/SetAwayMsg", status, static_cast<intptr_t>(TextArgument(text)));
    }
}

void ImAccount::SendMessage(const std::string& contact, const std::string& text) {
    ContactCallRecord record{contact.c_str(), 0, nullptr, text.c_str()};
    CallPluginService("/SendMsg", 0, reinterpret_cast<intptr_t>(&record));
}

void ImAccount::SendNudge(const std::string& contact) {
    CallPluginService("/SendNudge", contact, 0);
}

void ImAccount::SendTyping(const std::string& contact) {
    ContactCallRecord record{contact.c_str(), 0, nullptr, nullptr};
    CallPluginService("/UserIsTyping", 0, reinterpret_cast<intptr_t>(&record));
}

void ImAccount::AddContact(const std::string& contact, const std::string& group,
                           const std::string& message) {
    ContactCallRecord record{contact.c_str(), 0, group.c_str(), message.c_str()};
    const auto by_record = reinterpret_cast<intptr_t>(&record);
    const auto by_contact = static_cast<intptr_t>(TextArgument(contact));
    switch (network_type_) {
        case kImNetworkYahoo:
            CallPluginService("/AuthRequest", 0, by_record);
            break;
        case kImNetworkMsn:
            CallPluginService("/AddToList", 0, by_contact);
            break;
        case kImNetworkGoogle:
            CallPluginService("/AddToList", 0, by_record);
            break;
        case kImNetworkAol:
            CallPluginService("/AddToList", 0, by_contact);
            CallPluginService("/AuthRequest", 0, by_record);
            break;
        default:
            break;
    }
}

void ImAccount::DeleteContact(const std::string& contact) {
    if (network_type_ != kImNetworkYahoo && network_type_ != kImNetworkAol) {
        CallPluginService("/ContactDeleted", contact, 0);
        return;
    }
    std::vector<std::string> groups;
    {
        std::lock_guard lock(list_lock_);
        if (const ImContact* found = FindContact(contact)) {
            groups = found->groups;
        }
    }
    for (const std::string& group : groups) {
        CallPluginService("/ContactDeleted", contact, static_cast<intptr_t>(TextArgument(group)));
    }
}

void ImAccount::AddGroup(const std::string& name) {
    CallPluginService("/GroupAdd", name, 0);
}

void ImAccount::DeleteGroup(const std::string& name) {
    CallPluginService("/Groupdelete", name, 0);
}

void ImAccount::RenameGroup(const std::string& old_name, const std::string& new_name) {
    CallPluginService("/GroupRename", old_name, static_cast<intptr_t>(TextArgument(new_name)));
}

void ImAccount::MoveContact(const std::string& contact, const std::string& from_group,
                            const std::string& to_group) {
    MoveRecord record{};
    CopyField(record.contact, contact);
    CopyField(record.from_group, from_group);
    CopyField(record.to_group, to_group);
    CallPluginService("/MoveContact", reinterpret_cast<uintptr_t>(&record), 0);
}

void ImAccount::AddContactToGroup(const std::string& contact, const std::string& group) {
    CallPluginService("/AddContactToGroup", contact, static_cast<intptr_t>(TextArgument(group)));
}

void ImAccount::RemoveContactFromGroup(const std::string& contact, const std::string& group) {
    CallPluginService("/DelContactToGroup", contact, static_cast<intptr_t>(TextArgument(group)));
}

bool ImAccount::TakeAuthRequest(const std::string& contact) {
    std::lock_guard lock(list_lock_);
    const auto first = std::remove_if(auth_requests_.begin(), auth_requests_.end(),
                                      [&](const ImAuthRequest& r) { return r.from == contact; });
    const bool found = first != auth_requests_.end();
    auth_requests_.erase(first, auth_requests_.end());
    return found;
}

void ImAccount::DenyAuthorization(const std::string& contact) {
    if (TakeAuthRequest(contact)) {
        CallPluginService("/AuthDeny", contact, 0);
    }
}

void ImAccount::Authorize(const std::string& contact) {
    if (!TakeAuthRequest(contact)) {
        return;
    }
    if (network_type_ == kImNetworkYahoo) {
        ContactCallRecord record{contact.c_str(), 0, "", ""};
        CallPluginService("/Authorize", 0, reinterpret_cast<intptr_t>(&record));
    }
    CallPluginService("/Authorize", contact, 0);
}

void ImAccount::BlockContact(const std::string& contact) {
    CallPluginService("/BlockContact", contact, 0);
}

void ImAccount::UnblockContact(const std::string& contact) {
    CallPluginService("/UnBlockContact", contact, 0);
}

void ImAccount::SendConferenceMessage(const std::string& conference, const std::string& text) {
    CallPluginService("/SendConfIm", conference, static_cast<intptr_t>(TextArgument(text)));
}

void ImAccount::LeaveConference(const std::string& conference) {
    CallPluginService("/ConfExit", conference, 0);
    ConfEvent(ConfEventRecord{kImConfClosed, conference.c_str(), nullptr, nullptr});
}

void ImAccount::AcceptConference(const std::string& conference) {
    CallPluginService("/ConfAccept", conference, 0);
}

void ImAccount::DeclineConference(const std::string& conference) {
    CallPluginService("/ConfDecline", conference, 0);
    ConfEvent(ConfEventRecord{kImConfClosed, conference.c_str(), nullptr, nullptr});
}

intptr_t ImAccount::GetAttribute(AttributeRecord& record) const {
    const std::pair<const char*, const std::string*> attributes[] = {
        {"Login", &credentials_->login},
        {"Password", &credentials_->password},
        {"ServerName", &credentials_->server_name},
        {"ServerPort", &credentials_->server_port},
        {"AuthServerName", &credentials_->auth_server_name},
        {"Host", &credentials_->host},
    };
    const std::string name(record.name, strnlen(record.name, sizeof(record.name)));
    for (const auto& [known, value] : attributes) {
        if (name == known) {
            CopyField(record.value, *value);
            return 1;
        }
    }
    return 0;
}

}  // namespace torvex
