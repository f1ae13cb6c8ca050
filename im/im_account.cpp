/*
 * Drives one other IM network through its loaded plug-in and owns the account state that the
 * plug-in's reports change. LoadPlugin must succeed first: it enters the account in the handle
 * directory, opens the library and creates the call queue, and until then the operations reach no
 * plug-in. An operation packs copies of its arguments into a closure, CallPlugin binds that to the
 * protocol's service prefix, and the queue runs it against the plug-in registry. Shutdown goes
 * through sign-out, a wait for the plug-in's end, its Unload, and then freeing the lists.
 */
#include "im/im_account.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <utility>

#include "commands/command_worker.h"
#include "foundation/text_helpers.h"
#include "im/plugin_call_queue.h"
#include "im/plugin_link.h"
#include "im/service_registry.h"
#include "platform/log.h"

namespace torvex {
namespace {

// Guards the directory below. FromHandle needs it because reports arrive on the plug-in's threads
// while accounts come and go.
std::mutex directory_lock;
// Never freed: a plug-in's thread may end the last account while the process exits.
std::map<intptr_t, std::weak_ptr<ImAccount>>& Directory() {
    static auto* accounts = new std::map<intptr_t, std::weak_ptr<ImAccount>>;
    return *accounts;
}

// Protocol names by network type 1 to 4.
constexpr const char* kProtocols[] = {"qY", "qM", "qG", "qA"};

// Must pass before kProtocols or kImOfflineStatus is indexed with type - 1; type 4 reads index 3,
// the last protocol.
bool KnownNetwork(int32_t type) {
    return type >= kImNetworkYahoo && type <= kImNetworkAol;
}

// Copies the text into the fixed field, cut to fit, with its terminating zero.
}  // namespace

std::string ImPluginFolderIn(const std::string& program_folder) {
    return program_folder + "/plugins";
}

std::string ImPluginPath(const std::string& folder, int32_t type) {
    return KnownNetwork(type) ? PluginLinkObject::PathOf(folder, kProtocols[type - 1])
                              : std::string();
}

namespace {

// The cut counts bytes and leaves one for the zero, so a text as long as the field loses its last
// byte. Bytes after the zero keep what they held.
void CopyField(char (&field)[kPluginTextFieldBytes], const std::string& text) {
    const size_t length = std::min(text.size(), sizeof(field) - 1);
    std::memcpy(field, text.data(), length);
    field[length] = '\0';
}

// The address belongs to the string passed in, so that string must outlive the service call; the
// callers pass strings their closure owns.
uintptr_t TextArgument(const std::string& text) {
    return reinterpret_cast<uintptr_t>(text.c_str());
}

// The plug-in's optional service that looks for users of its network.
constexpr const char* kSearchService = "/SearchUsers";

template <class Record>
intptr_t Address(const Record& record) {
    return reinterpret_cast<intptr_t>(&record);
}

}  // namespace

// What the calls on the plug-in call thread reach the plug-in's services with: the service named
// by the upper-case protocol name and a suffix.
class ImAccount::PluginServices {
public:
    explicit PluginServices(std::string prefix) : prefix_(std::move(prefix)) {}

    void operator()(const char* suffix, uintptr_t wparam, intptr_t lparam) const;
    // A literal 0 as wparam still picks the integer overload, because a standard conversion ranks
    // above the user-defined one to std::string.
    void operator()(const char* suffix, const std::string& wparam, intptr_t lparam) const {
        (*this)(suffix, TextArgument(wparam), lparam);
    }

private:
    const std::string prefix_;
};

ImAccount::ImAccount(CommandWorker* worker, int32_t network_type,
                     std::unique_ptr<ImCredentials> credentials, ImPluginOptions options)
    : network_type_(network_type),
      credentials_(std::move(credentials)),
      options_(std::move(options)),
      worker_(worker) {}

ImAccount::~ImAccount() {
    // A report may be looking the handle up at this moment. It then finds an expired entry and
    // gets null, and once the entry is erased a later object at the same address can register
    // afresh.
    std::lock_guard lock(directory_lock);
    Directory().erase(Handle());
}

std::shared_ptr<ImAccount> ImAccount::FromHandle(intptr_t handle) {
    std::lock_guard lock(directory_lock);
    const auto found = Directory().find(handle);
    // The strong reference is taken under the directory lock and keeps the account alive for as
    // long as the caller holds it. An account whose last owner has gone gives null even before its
    // destructor has erased the entry.
    return found == Directory().end() ? nullptr : found->second.lock();
}

bool ImAccount::LoadPlugin() {
    if (!KnownNetwork(network_type_)) {
        return false;
    }
    {
        std::lock_guard lock(directory_lock);
        // Registered before Load runs, since the plug-in gets the handle there and may report with
        // it at once. The entry is weak so that the directory keeps no account alive, and it is
        // empty unless a shared_ptr owns the account.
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
    // Set only once the library is open, so an empty protocol name means that there is no plug-in;
    // CanSearch relies on that.
    protocol_ = protocol;
    link_ = std::move(link);
    calls_ = std::make_unique<PluginCallQueue>();
    // The closure holds its own reference to the link, so the link outlives this call even if the
    // wait runs out while Load is still busy.
    CallPlugin([link = link_, handle = Handle()](const PluginServices&) { link->Load(handle); });
    return true;
}

void ImAccount::SignIn() {
    CallPlugin([status = credentials_->sign_in_status](const PluginServices& call) {
        call("/SetStatus", status, 0);
    });
}

// Returns the call instead of making it, so that SignOut can wait for it and BeginUnload can post
// it. The empty function for an unknown network is dropped by both CallPlugin and PostToPlugin.
ImAccount::PluginCalls ImAccount::SignOutCall() const {
    if (!KnownNetwork(network_type_)) {
        return {};
    }
    return [offline = kImOfflineStatus[network_type_ - 1]](const PluginServices& call) {
        call("/SetStatus", offline, 0);
    };
}

void ImAccount::SignOut() {
    CallPlugin(SignOutCall());
}

void ImAccount::Unload() {
    BeginUnload();
    FinishUnload(std::chrono::steady_clock::now() + options_.terminate_wait);
}

// Posting lets several accounts start signing out together before the first FinishUnload blocks;
// with waiting calls their delays would add up.
void ImAccount::BeginUnload() {
    if (IsSignedIn()) {
        PostToPlugin(SignOutCall());
    }
}

void ImAccount::FinishUnload(std::chrono::steady_clock::time_point deadline) {
    if (link_) {
        // The deadline may already have passed when earlier accounts used up the time. The
        // negative rest is raised to 0 before the unsigned cast, because -1 ms would turn into
        // 4294967295 ms.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (terminated_.Wait(static_cast<uint32_t>(std::max<int64_t>(left.count(), 0)))) {
            // Unload gets what is left of the same deadline: if the end is reported 2 s into a 5 s
            // bound, 3 s remain for it.
            calls_->Call([link = link_] { link->Unload(); }, deadline);
        } else {
            LogLine("The plug-in " + protocol_ + " did not finish going offline in time; it is " +
                    "left running and the program goes on without it");
        }
        // Gives up this account's reference only; a call that is still queued or running holds its
        // own.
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
    // Held across the post, so once SetDeliver(false) has returned no further event reaches the
    // worker. AddMembership comes here with the list lock held, so code that holds this lock must
    // not wait for the list lock.
    std::lock_guard lock(deliver_lock_);
    if (worker_ != nullptr && deliver_) {
        event->network_type = network_type_;
        worker_->Post(std::move(event));
    }
}

// Accepts a null event, which lets a report pass on "nothing changed" without a check of its own.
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
    // Points into the vector: adding or erasing a contact can leave it dangling, so use it only
    // under the list lock and before such a change. FindGroup has the same limit.
    return found == contacts_.end() ? nullptr : &*found;
}

ImGroup* ImAccount::FindGroup(const std::string& name) {
    auto found = std::find_if(groups_.begin(), groups_.end(),
                              [&](const ImGroup& group) { return group.name == name; });
    return found == groups_.end() ? nullptr : &*found;
}

// Takes no lock itself, and leaves the output untouched when the conference is unknown.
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

void ImAccount::PluginServices::operator()(const char* suffix, uintptr_t wparam,
                                           intptr_t lparam) const {
    // Looked up at call time and held until the service returns, so the registry cannot go away
    // during the call. Without a registry the call is dropped silently, and the service's result
    // is ignored.
    const std::shared_ptr<ServiceRegistry> registry = BoundPluginRegistry();
    const std::string name = prefix_ + suffix;
    // Strictly less, which leaves a byte for the terminating zero within the name limit.
    if (registry != nullptr && name.size() < static_cast<size_t>(kPluginServiceNameBytes)) {
        registry->CallService(name.c_str(), wparam, lparam);
    }
}

std::function<void()> ImAccount::WithServices(PluginCalls calls) const {
    // The prefix is copied into the closure, so the queued call does not touch the account. For
    // protocol "qY" and suffix "/SetStatus" the service name becomes "QY/SetStatus".
    return [calls = std::move(calls), services = PluginServices(ToUpper(protocol_))] {
        calls(services);
    };
}

// Does nothing before the plug-in is loaded. The wait can end while the call still runs, so
// closures must capture by value: a reference to a caller's argument could dangle by then.
void ImAccount::CallPlugin(PluginCalls calls) {
    if (calls_ && calls) {
        calls_->Call(WithServices(std::move(calls)),
                     std::chrono::steady_clock::now() + options_.call_wait);
    }
}

void ImAccount::PostToPlugin(PluginCalls calls) {
    if (calls_ && calls) {
        calls_->Post(WithServices(std::move(calls)));
    }
}

void ImAccount::SetAwayMessage(uint32_t status, const std::string& text) {
    CallPlugin([status, text](const PluginServices& call) {
        // An empty text sets the plain status through the other service instead of sending an
        // empty away message.
        if (text.empty()) {
            call("/SetStatus", status, 0);
        } else {
            call("/SetAwayMsg", status, static_cast<intptr_t>(TextArgument(text)));
        }
    });
}

void ImAccount::SendMessage(const std::string& contact, const std::string& text) {
    CallPlugin([contact, text](const PluginServices& call) {
        // Built on the call thread from the closure's strings; the record and the texts it points
        // to last until the service returns.
        ContactCallRecord record{contact.c_str(), 0, nullptr, text.c_str()};
        call("/SendMsg", 0, Address(record));
    });
}

void ImAccount::SendNudge(const std::string& contact) {
    CallPlugin([contact](const PluginServices& call) { call("/SendNudge", contact, 0); });
}

void ImAccount::SendTyping(const std::string& contact) {
    CallPlugin([contact](const PluginServices& call) {
        ContactCallRecord record{contact.c_str(), 0, nullptr, nullptr};
        call("/UserIsTyping", 0, Address(record));
    });
}

void ImAccount::AddContact(const std::string& contact, const std::string& group,
                           const std::string& message) {
    CallPlugin([network = network_type_, contact, group, message](const PluginServices& call) {
        ContactCallRecord record{contact.c_str(), 0, group.c_str(), message.c_str()};
        // The same contact goes out in two shapes, as bare text or inside the record, depending on
        // what the network's service takes.
        const auto by_contact = static_cast<intptr_t>(TextArgument(contact));
        switch (network) {
            case kImNetworkYahoo:
                call("/AuthRequest", 0, Address(record));
                break;
            case kImNetworkMsn:
                call("/AddToList", 0, by_contact);
                break;
            case kImNetworkGoogle:
                call("/AddToList", 0, Address(record));
                break;
            case kImNetworkAol:
                call("/AddToList", 0, by_contact);
                call("/AuthRequest", 0, Address(record));
                break;
            default:
                break;
        }
    });
}

void ImAccount::DeleteContact(const std::string& contact) {
    // Yahoo and AOL delete a contact group by group; the others take one call without a group.
    if (network_type_ != kImNetworkYahoo && network_type_ != kImNetworkAol) {
        CallPlugin([contact](const PluginServices& call) { call("/ContactDeleted", contact, 0); });
        return;
    }
    // Copied out under the list lock, because no plug-in call may be made while it is held. A
    // contact in two groups gives two calls, and an unknown contact or one without groups gives
    // none.
    std::vector<std::string> groups;
    {
        std::lock_guard lock(list_lock_);
        if (const ImContact* found = FindContact(contact)) {
            groups = found->groups;
        }
    }
    CallPlugin([contact, groups](const PluginServices& call) {
        for (const std::string& group : groups) {
            call("/ContactDeleted", contact, static_cast<intptr_t>(TextArgument(group)));
        }
    });
}

void ImAccount::AddGroup(const std::string& name) {
    CallPlugin([name](const PluginServices& call) { call("/GroupAdd", name, 0); });
}

void ImAccount::DeleteGroup(const std::string& name) {
    CallPlugin([name](const PluginServices& call) { call("/Groupdelete", name, 0); });
}

void ImAccount::RenameGroup(const std::string& old_name, const std::string& new_name) {
    CallPlugin([old_name, new_name](const PluginServices& call) {
        call("/GroupRename", old_name, static_cast<intptr_t>(TextArgument(new_name)));
    });
}

void ImAccount::MoveContact(const std::string& contact, const std::string& from_group,
                            const std::string& to_group) {
    MoveRecord record{};
    CopyField(record.contact, contact);
    CopyField(record.from_group, from_group);
    CopyField(record.to_group, to_group);
    // The record is captured whole, so the address passed is that of the closure's copy and not of
    // this function's local.
    CallPlugin([record](const PluginServices& call) {
        call("/MoveContact", reinterpret_cast<uintptr_t>(&record), 0);
    });
}

void ImAccount::AddContactToGroup(const std::string& contact, const std::string& group) {
    CallPlugin([contact, group](const PluginServices& call) {
        call("/AddContactToGroup", contact, static_cast<intptr_t>(TextArgument(group)));
    });
}

void ImAccount::RemoveContactFromGroup(const std::string& contact, const std::string& group) {
    CallPlugin([contact, group](const PluginServices& call) {
        call("/DelContactToGroup", contact, static_cast<intptr_t>(TextArgument(group)));
    });
}

// Finding and removing happen under one lock, so of two callers answering the same contact only
// one gets true. Repeated requests go together: with requests from a, b and a, taking a leaves
// just b.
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
        CallPlugin([contact](const PluginServices& call) { call("/AuthDeny", contact, 0); });
    }
}

void ImAccount::Authorize(const std::string& contact) {
    if (!TakeAuthRequest(contact)) {
        return;
    }
    CallPlugin([network = network_type_, contact](const PluginServices& call) {
        if (network == kImNetworkYahoo) {
            ContactCallRecord record{contact.c_str(), 0, "", ""};
            call("/Authorize", 0, Address(record));
        }
        call("/Authorize", contact, 0);
    });
}

void ImAccount::BlockContact(const std::string& contact) {
    CallPlugin([contact](const PluginServices& call) { call("/BlockContact", contact, 0); });
}

void ImAccount::UnblockContact(const std::string& contact) {
    CallPlugin([contact](const PluginServices& call) { call("/UnBlockContact", contact, 0); });
}

void ImAccount::SendConferenceMessage(const std::string& conference, const std::string& text) {
    CallPlugin([conference, text](const PluginServices& call) {
        call("/SendConfIm", conference, static_cast<intptr_t>(TextArgument(text)));
    });
}

void ImAccount::LeaveConference(const std::string& conference) {
    CallPlugin([conference](const PluginServices& call) { call("/ConfExit", conference, 0); });
    // Runs after the plug-in call and takes the list lock itself. If the plug-in has already
    // reported the close, the conference is no longer found and no second event is posted.
    ConfEvent(ConfEventRecord{kImConfClosed, conference.c_str(), nullptr, nullptr});
}

void ImAccount::AcceptConference(const std::string& conference) {
    CallPlugin([conference](const PluginServices& call) { call("/ConfAccept", conference, 0); });
}

void ImAccount::DeclineConference(const std::string& conference) {
    CallPlugin([conference](const PluginServices& call) { call("/ConfDecline", conference, 0); });
    ConfEvent(ConfEventRecord{kImConfClosed, conference.c_str(), nullptr, nullptr});
}

bool ImAccount::CanSearch() const {
    const std::shared_ptr<ServiceRegistry> registry = BoundPluginRegistry();
    const std::string name = ToUpper(protocol_) + kSearchService;
    // The empty-name check covers an account without a loaded plug-in, whose service name would be
    // the bare suffix.
    return registry != nullptr && !protocol_.empty() && registry->HasService(name.c_str()) != 0;
}

void ImAccount::Search(const std::string& words) {
    CallPlugin([words](const PluginServices& call) {
        call(kSearchService, 0, static_cast<intptr_t>(TextArgument(words)));
    });
}

// Needs no lock because the credentials pointer is const and nothing here changes the texts. A
// value longer than the record's field is cut, and an unknown name returns 0 with the record
// unchanged.
intptr_t ImAccount::GetAttribute(AttributeRecord& record) const {
    const std::pair<const char*, const std::string*> attributes[] = {
        {"Login", &credentials_->login},
        {"Password", &credentials_->password},
        {"ServerName", &credentials_->server_name},
        {"ServerPort", &credentials_->server_port},
        {"AuthServerName", &credentials_->auth_server_name},
        {"Host", &credentials_->host},
    };
    // Bounded by the field's size, so a name that fills the field without a terminating zero is
    // not read past its end.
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
