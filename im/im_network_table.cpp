/*
 * Keeps one slot for each IM network, types 1 to 4, and passes the user's actions to the plug-in
 * account in it. Start has to make the slots first; SignIn then puts an account in one, and
 * actions reach it only after the plug-in's success report has marked the slot signed in.
 * RegisterCommands ties such reports, which arrive as worker commands, to their handlers. One lock
 * guards the slots, and an account's list lock is only taken inside it. Stop empties the slots and
 * unloads the accounts before it stops the plug-in host.
 */
#include "im/im_network_table.h"

#include <cstdio>
#include <mutex>
#include <utility>

#include "commands/command_table.h"
#include "commands/command_worker.h"
#include "foundation/text_helpers.h"
#include "im/im_account.h"

namespace torvex {
namespace {

// The first word after the prefix, at most 255 bytes.
bool ReadServerField(const std::string& field, const char* prefix, std::string& value) {
    // Searching backwards from position 0 tests only the start of the field, so "ASN=x" is not
    // mistaken for an "SN=" field.
    if (field.rfind(prefix, 0) != 0) {
        return false;
    }
    char word[256] = {};
    // The prefix becomes literal text of the format, as in "SN=%255s", so it must not contain a
    // percent sign. The width leaves one of the 256 bytes for the terminating zero.
    const std::string format = std::string(prefix) + "%255s";
    // Reading stops at white space: "SP=5050 x" gives "5050". A bare "SP=" matches no word and
    // clears the value, yet the field still counts as read.
    if (std::sscanf(field.c_str(), format.c_str(), word) == 1) {
        value = word;
    } else {
        value.clear();
    }
    return true;
}

}  // namespace

std::string ImNetworkCode(int32_t type) {
    // Type 1 gives "IMCY" and type 4 "IMCA"; any other type gives an empty text. The host gets the
    // same code when credentials are remembered and when they are read back, so the two uses must
    // agree.
    static const char* const codes[] = {"IMCY", "IMCM", "IMCG", "IMCA"};
    return type >= kFirstImNetwork && type <= kLastImNetwork ? codes[type - 1] : "";
}

ImNetworkTable::~ImNetworkTable() {
    Stop();
}

// Resets the slots to their created state before the plug-in host starts. The counter records
// whether that start succeeded, so that Stop only stops a host that is running.
void ImNetworkTable::Start() {
    host_started_ = 0;
    {
        std::lock_guard lock(lock_);
        for (int32_t type = kFirstImNetwork; type <= kLastImNetwork; ++type) {
            ImNetworkSlot fresh;
            fresh.type = type;
            slots_[type] = std::move(fresh);
        }
    }
    if (plugin_host_.Start()) {
        ++host_started_;
    }
}

// May run twice, as it does when the destructor follows an explicit call: the second run finds no
// slots and a counter of zero.
void ImNetworkTable::Stop() {
    std::vector<std::shared_ptr<ImAccount>> accounts;
    {
        std::lock_guard lock(lock_);
        for (auto& [type, slot] : slots_) {
            if (slot.account) {
                slot.account->SetDeliver(false);
                accounts.push_back(std::move(slot.account));
            }
        }
        // With the slots gone, each lookup by type finds nothing, so commands still queued on the
        // worker are ignored by their handlers.
        slots_.clear();
    }
    // The accounts are held in a local list by now, so the wait for their plug-ins runs without
    // the lock, and it ends before the plug-in host is stopped.
    UnloadAll(std::move(accounts));
    if (host_started_ >= 1) {
        plugin_host_.Stop();
        --host_started_;
    }
}

void ImNetworkTable::UnloadAll(std::vector<std::shared_ptr<ImAccount>> accounts) const {
    // Every plug-in is asked first and all are waited for together: stuck plug-ins cost one bound.
    for (const std::shared_ptr<ImAccount>& account : accounts) {
        account->BeginUnload();
    }
    // The deadline is a fixed point in time, not a fresh wait per account. With a wait of 5
    // seconds, if the first account uses 2, the next has 3 left.
    const auto deadline = std::chrono::steady_clock::now() + plugin_wait_;
    for (const std::shared_ptr<ImAccount>& account : accounts) {
        account->FinishUnload(deadline);
    }
}

// The caller must hold the lock and must not keep the pointer beyond it, because Stop clears the
// slots.
ImNetworkSlot* ImNetworkTable::Slot(int32_t type) {
    const auto found = slots_.find(type);
    return found == slots_.end() ? nullptr : &found->second;
}

// Takes effect at the next SignIn, which parses the text; an account already in the slot keeps
// what it was given. A type without a slot is ignored.
void ImNetworkTable::SetServerParameters(int32_t type, const std::string& text) {
    std::lock_guard lock(lock_);
    if (ImNetworkSlot* slot = Slot(type)) {
        slot->server_parameters = text;
    }
}

std::string ImNetworkTable::ServerParameters(int32_t type) {
    std::lock_guard lock(lock_);
    const ImNetworkSlot* slot = Slot(type);
    return slot == nullptr ? std::string() : slot->server_parameters;
}

// Silences the accounts but leaves them loaded in their slots; Stop takes them out and unloads
// them later.
void ImNetworkTable::DetachAccounts() {
    std::lock_guard lock(lock_);
    for (auto& [type, slot] : slots_) {
        if (slot.account) {
            slot.account->SetDeliver(false);
        }
    }
}

// Only queues the work: AutoSignIn runs when the worker handles the command. Without a worker
// nothing happens.
void ImNetworkTable::PostAutoSignIn() {
    if (CommandWorker* worker = host_->Worker()) {
        worker->Post(std::make_unique<ImAutoSignInCommand>());
    }
}

void ImNetworkTable::AutoSignIn() {
    // The codes in text order.
    for (const int32_t type : {4, 3, 2, 1}) {
        std::string login;
        std::string password;
        host_->RememberedImAccount(ImNetworkCode(type), login, password);
        // Passing true for remember matters: with false, the success handler would replace the
        // stored credentials with an empty text. No lock is held here because SignIn takes it. The
        // report follows a sign-in that has merely started, not one that succeeded.
        if (!login.empty() && !password.empty() && SignIn(type, login, password, true)) {
            host_->ReportResult(true, type, kRefreshReport);
        }
    }
}

// Only starts a sign-in; the outcome arrives later in OnSignInResult. False means that the type
// has no slot, the slot already holds an account, or the plug-in did not load.
bool ImNetworkTable::SignIn(int32_t type, const std::string& login, const std::string& password,
                            bool remember) {
    std::lock_guard lock(lock_);
    ImNetworkSlot* slot = Slot(type);
    if (slot == nullptr || slot->account) {
        return false;  // a network is signed in once at a time
    }
    auto credentials = std::make_unique<ImCredentials>();
    credentials->login = login;
    credentials->password = password;
    std::vector<std::string> fields;
    SplitString(fields, slot->server_parameters.c_str(), '|');
    // "SN=a|SP=5050|ASN=b" sets server a, port 5050 and authentication server b. The chain stops
    // at the first prefix that fits, and fields with other prefixes are skipped.
    for (const std::string& field : fields) {
        ReadServerField(field, "SN=", credentials->server_name) ||
            ReadServerField(field, "SP=", credentials->server_port) ||
            ReadServerField(field, "ASN=", credentials->auth_server_name);
    }
    // The index is in range because slots exist only for types 1 to 4, and a missing slot has
    // already returned.
    credentials->sign_in_status = kImSignInStatus[type - 1];
    auto account =
        std::make_shared<ImAccount>(host_->Worker(), type, std::move(credentials),
                                    ImPluginOptions{host_->ImPluginFolder(), plugin_wait_});
    // The slot has not been touched yet, so a failed load leaves it free for another attempt.
    if (!account->LoadPlugin()) {
        return false;
    }
    // The request goes out before the slot is filled, but the lock is held to the end, so a quick
    // result cannot be handled until the account and the credentials are in place.
    account->SignIn();
    slot->login = login;
    slot->password = password;
    slot->remember = remember;
    slot->account = std::move(account);
    slot->state = IMSLOT_SIGNING_IN;
    return true;
}

// Asks the plug-in to sign out and leaves the account in place until OnSignedOut removes it. The
// changed state already keeps further actions from it. A slot without an account also returns
// true.
bool ImNetworkTable::SignOut(int32_t type) {
    std::lock_guard lock(lock_);
    ImNetworkSlot* slot = Slot(type);
    if (slot == nullptr) {
        return false;
    }
    if (slot->account) {
        slot->state = IMSLOT_SIGNING_OUT;
        slot->account->SignOut();
    }
    return true;
}

// Runs the action under the lock, so the account cannot be taken from its slot meanwhile. The
// action must therefore not call table methods that lock again. If the network is not signed in,
// the action is silently skipped.
template <class Action>
void ImNetworkTable::OnSignedIn(int32_t type, Action act) {
    std::lock_guard lock(lock_);
    if (ImAccount* account = SignedInAccount(type)) {
        act(*account);
    }
}

// Checks the state as well as the account, since a slot also holds an account while signing in or
// out. The caller must hold the lock for as long as it uses the pointer, which carries no
// ownership.
ImAccount* ImNetworkTable::SignedInAccount(int32_t type) {
    ImNetworkSlot* slot = Slot(type);
    return slot != nullptr && slot->account && slot->state == IMSLOT_SIGNED_IN ? slot->account.get()
                                                                               : nullptr;
}

// The result is true even when the network is not signed in and nothing was sent, so it is no
// proof of delivery. The other actions below that end in a plain true work the same way.
bool ImNetworkTable::SendMessage(int32_t type, const std::string& contact,
                                 const std::string& text) {
    OnSignedIn(type, [&](ImAccount& account) { account.SendMessage(contact, text); });
    return true;
}

void ImNetworkTable::SendTyping(int32_t type, const std::string& contact) {
    OnSignedIn(type, [&](ImAccount& account) { account.SendTyping(contact); });
}

bool ImNetworkTable::SendNudge(int32_t type, const std::string& contact) {
    OnSignedIn(type, [&](ImAccount& account) { account.SendNudge(contact); });
    return true;
}

// The answer stays false when the action is skipped, so a network that is not signed in cannot be
// searched.
bool ImNetworkTable::CanSearch(int32_t type) {
    bool can = false;
    OnSignedIn(type, [&](ImAccount& account) { can = account.CanSearch(); });
    return can;
}

void ImNetworkTable::Search(int32_t type, const std::string& words) {
    OnSignedIn(type, [&](ImAccount& account) { account.Search(words); });
}

bool ImNetworkTable::SendConferenceMessage(int32_t type, const std::string& conference,
                                           const std::string& text) {
    OnSignedIn(type, [&](ImAccount& account) { account.SendConferenceMessage(conference, text); });
    return true;
}

void ImNetworkTable::SendConferenceAction(int32_t type, const std::string& conference,
                                          int32_t action) {
    OnSignedIn(type, [&](ImAccount& account) {
        if (action == 0) {
            account.AcceptConference(conference);
        } else if (action == 1) {
            account.DeclineConference(conference);
        } else if (action == 2) {
            account.LeaveConference(conference);
        }
    });
}

bool ImNetworkTable::Authorize(int32_t type, const std::string& contact) {
    OnSignedIn(type, [&](ImAccount& account) { account.Authorize(contact); });
    return true;
}

bool ImNetworkTable::Deny(int32_t type, const std::string& contact) {
    OnSignedIn(type, [&](ImAccount& account) { account.DenyAuthorization(contact); });
    return true;
}

bool ImNetworkTable::DeleteContact(int32_t type, const std::string& contact) {
    OnSignedIn(type, [&](ImAccount& account) { account.DeleteContact(contact); });
    return true;
}

bool ImNetworkTable::RemoveContactFromGroup(int32_t type, const std::string& contact,
                                            const std::string& group) {
    OnSignedIn(type, [&](ImAccount& account) { account.RemoveContactFromGroup(contact, group); });
    return true;
}

bool ImNetworkTable::MoveContact(int32_t type, const std::string& contact,
                                 const std::string& from_group, const std::string& to_group) {
    OnSignedIn(type, [&](ImAccount& account) {
        // An empty source group means there is nothing to move the contact out of, so it is just
        // added to the target.
        if (from_group.empty()) {
            account.AddContactToGroup(contact, to_group);
        } else {
            account.MoveContact(contact, from_group, to_group);
        }
    });
    return true;
}

bool ImNetworkTable::BlockContact(int32_t type, const std::string& contact, int32_t block) {
    OnSignedIn(type, [&](ImAccount& account) {
        // Only 1 blocks; every other value, 0 and 2 alike, unblocks.
        if (block == 1) {
            account.BlockContact(contact);
        } else {
            account.UnblockContact(contact);
        }
    });
    return true;
}

void ImNetworkTable::SetStatus(int32_t type, int32_t status) {
    OnSignedIn(type, [&](ImAccount& account) {
        account.SetAwayMessage(static_cast<uint32_t>(status), "");
    });
}

// An empty old name tells RenameGroup to create the group, so adding gets the same check for a
// name in use.
bool ImNetworkTable::AddGroup(int32_t type, const std::string& name) {
    return RenameGroup(type, std::string(), name);
}

bool ImNetworkTable::RenameGroup(int32_t type, const std::string& old_name,
                                 const std::string& new_name) {
    std::lock_guard lock(lock_);
    ImAccount* account = SignedInAccount(type);
    if (account == nullptr) {
        return true;
    }
    {
        // The list lock covers just the search and is released before the account is called, while
        // the table's lock stays held. Names are compared in upper case, so "Friends" is refused
        // when "FRIENDS" exists.
        std::lock_guard lists(account->ListLock());
        const std::string wanted = ToUpper(new_name);
        for (const ImGroup& group : account->Groups()) {
            if (ToUpper(group.name) == wanted) {
                return false;
            }
        }
    }
    if (old_name.empty()) {
        account->AddGroup(new_name);
    } else {
        account->RenameGroup(old_name, new_name);
    }
    return true;
}

// An unknown group counts as empty, and so does any group of a network that is not signed in.
bool ImNetworkTable::IsGroupEmpty(int32_t type, const std::string& name) {
    std::lock_guard lock(lock_);
    ImAccount* account = SignedInAccount(type);
    if (account == nullptr) {
        return true;
    }
    std::lock_guard lists(account->ListLock());
    const ImGroup* group = account->FindGroup(name);
    return group == nullptr || group->members.empty();
}

bool ImNetworkTable::DeleteGroup(int32_t type, const std::string& name) {
    std::lock_guard lock(lock_);
    ImAccount* account = SignedInAccount(type);
    if (account == nullptr) {
        return false;
    }
    {
        std::lock_guard lists(account->ListLock());
        const ImGroup* group = account->FindGroup(name);
        // Stricter than IsGroupEmpty: an unknown group is reported as empty there but refused
        // here.
        if (group == nullptr || !group->members.empty()) {
            return false;
        }
    }
    account->DeleteGroup(name);
    return true;
}

// False means refused, with the reason in result. On true, result is left untouched, also when the
// network is not signed in and nothing was added.
bool ImNetworkTable::AddContact(int32_t type, const std::string& contact, const std::string& group,
                                int32_t& result) {
    std::lock_guard lock(lock_);
    ImAccount* account = SignedInAccount(type);
    if (account == nullptr) {
        return true;
    }
    {
        std::lock_guard lists(account->ListLock());
        if (const ImContact* listed = account->FindContact(contact)) {
            constexpr int32_t kByAuthState[] = {-1, -3, -4};
            // A contact already listed is refused by its authorization state: 0 gives -1, 1 gives
            // -3 and 2 gives -4. Any other state leaves result as it was, so the caller should set
            // it beforehand.
            if (listed->auth_state >= 0 && listed->auth_state <= 2) {
                result = kByAuthState[listed->auth_state];
            }
            return false;
        }
        // Users cannot add themselves. The slot is certain to exist, because SignedInAccount found
        // it under the same lock.
        if (EqualsNoCase(contact, Slot(type)->login, 1)) {
            result = -2;
            return false;
        }
        // Someone whose own request is waiting gives -4, the same code as a listed contact in
        // state 2.
        for (const ImAuthRequest& request : account->AuthRequests()) {
            if (EqualsNoCase(request.from, contact, 1)) {
                result = -4;
                return false;
            }
        }
    }
    account->AddContact(contact, group, "");
    return true;
}

// Each code must be paired with the handler that takes the command class built with that code.
void ImNetworkTable::RegisterCommands(CommandTable& table) {
    table.Register(CMD_IMNET_SIGNED_IN, *this, &ImNetworkTable::OnSignInResult);
    table.Register(CMD_IMNET_SIGNED_OUT, *this, &ImNetworkTable::OnSignedOut);
    table.Register(CMD_IMNET_CONTACTS_CHANGED, *this, &ImNetworkTable::OnContactListChanged);
    table.Register(CMD_IMNET_MESSAGE, *this, &ImNetworkTable::OnMessageReceived);
    // These three commands differ in their fields, but the shared handler reads only the network
    // type from their common base.
    for (uint32_t code : {CMD_IMNET_PRESENCE, CMD_IMNET_AUTH_PENDING, CMD_IMNET_RENAME}) {
        table.Register(code, *this, &ImNetworkTable::OnContactChanged);
    }
    table.Register(CMD_IMNET_TYPING, *this, &ImNetworkTable::OnTyping);
    table.Register(CMD_IMNET_CONF_EVENT, *this, &ImNetworkTable::OnConferenceEvent);
    table.Register(CMD_IMNET_CONF_INVITE, *this, &ImNetworkTable::OnConferenceInvite);
    table.Register(CMD_IMNET_NUDGE, *this, &ImNetworkTable::OnNudge);
    table.Register(CMD_IMNET_SEARCH_RESULT, *this, &ImNetworkTable::OnSearchResult);
    table.Register<ImAutoSignInCommand>(CMD_IMNET_AUTO_SIGNIN,
                                        [this](ImAutoSignInCommand&) { AutoSignIn(); });
    // New mail on a network is taken and ignored.
    table.Register(CMD_IMNET_NEW_MAIL, [](CoreCommand&) {});
}

}  // namespace torvex
