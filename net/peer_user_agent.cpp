/*
 * Sends and receives the SIP requests that pass between users. On the way out, Prepare chooses the
 * addresses, BuildRequest seals the body and formats the request, and SendRequest queues it on the
 * stack; a NOTIFY is also listed as a transaction, so that its answers find it by Call-ID. On the
 * way in, Run drains the stack and Handle gives each message to its transaction, or checks a new
 * request's stamp or seal, posts its body to the command worker and answers it. Start must come
 * before any sending, and Stop takes the parts down in a fixed order. Separate locks guard the
 * stack, the transactions, the pending probes and the seal data.
 */
#include "net/peer_user_agent.h"

#include <cstdlib>
#include <exception>
#include <random>
#include <utility>

#include "commands/command_worker.h"
#include "commands/end_session_command.h"
#include "commands/incoming_message_command.h"
#include "commands/incoming_notify_command.h"
#include "commands/peer_state_command.h"
#include "foundation/make_uuid.h"
#include "foundation/text_helpers.h"
#include "net/notify_uat.h"
#include "net/sip_message_builder.h"
#include "net/socket_address.h"
#include "net/transaction_list.h"
#include "platform/log.h"

namespace torvex {

namespace {

// Logins whose dropped documents are logged, once each.
constexpr std::size_t kMostSealDropsLogged = 256;

std::string NameAddress(const std::string& user, const std::string& host, const std::string& port) {
    return user + " <sip:" + user + "@" + host + ":" + port + ">";
}

}  // namespace

namespace {

// A number no other run of this user's program draws, but by a chance of one in 2^63.
uint64_t DrawRun() {
    std::random_device device;
    // Held in 64 bits before the shift below, because shifting a 32-bit value by 32 is undefined.
    // The final shift right by one clears the top bit, so the result stays below 2^63.
    const uint64_t high = device();
    return ((high << 32) | device()) >> 1;
}

}  // namespace

// The freshness check is built from the member now_, not from the parameter, which has been moved
// from by then. This relies on now_ being declared before seal_freshness_ in the class, since
// members are initialized in the order of their declaration.
PeerUserAgent::PeerUserAgent(SipTimers timers, std::function<int64_t()> now)
    : ThreadBase("peer user agent"),
      timers_(timers),
      now_(std::move(now)),
      seal_run_(DrawRun()),
      seal_freshness_(now_) {}

PeerUserAgent::~PeerUserAgent() {
    // The thread works on this class's members, so it must have ended before they are destroyed;
    // the base class's destructor would run too late for that.
    Stop();
}

// Plain stores without a lock, which is why they belong before Start: afterwards the agent's
// thread and the senders read these fields unguarded.
void PeerUserAgent::SetAddresses(const std::string& local_address, int32_t local_port,
                                 const std::string& public_address, int32_t public_port,
                                 const std::string& user, const std::string& relay_host,
                                 const std::string& stun_host) {
    local_address_ = local_address;
    local_port_ = local_port;
    public_address_ = public_address;
    public_port_ = public_port;
    user_ = user;
    relay_host_ = relay_host;
    stun_host_ = stun_host;
}

void PeerUserAgent::SetRelayKey(const std::string& key) {
    relay_key_ = key;
}

void PeerUserAgent::SetSessionId(const std::string& session_id) {
    // The relay exists only from a successful Start on; before that the session id is not kept for
    // later but dropped. The other setters that test relay_ behave the same way, save
    // SetCommandWorker, which also stores its value for Start.
    if (relay_ != nullptr) {
        relay_->SetSessionId(session_id);
    }
}

void PeerUserAgent::SetServiceKey(const std::string& key_hex, int64_t service_now_ms) {
    // The check exists from construction and is shared with the relay, so a key set here counts
    // for both at once, even when it comes before Start.
    service_check_->SetKey(key_hex, service_now_ms);
}

void PeerUserAgent::SetCommandWorker(CommandWorker* worker) {
    // Kept in an atomic because senders and the agent's thread read it while sign-out may clear
    // it. Start passes the stored worker on to the relay, which does not exist yet when sign-in
    // calls this.
    worker_ = worker;
    if (relay_ != nullptr) {
        relay_->SetCommandWorker(worker);
    }
}

// Everything is put together on a local stack that becomes visible to senders only at the end;
// until then they find stack_ null and send nothing. A failure to open the transport returns
// before the relay is made, so the relay setters stay without effect.
bool PeerUserAgent::Start() {
    auto stack = std::make_unique<SipStack>(timers_);
    if (!stack->AddTransport(local_address_, local_port_, std::move(handed_socket_))) {
        LogLine(
            Format("Peer agent: no SIP transport on %s:%d", local_address_.c_str(), local_port_));
        return false;
    }
    // With a configured port of 0 the system picks one, say 40112. From here on the Via, the
    // private From address and the relay all name that real port.
    local_port_ = stack->LocalPort();
    // The stack takes every request that reaches its socket, whatever address the request names,
    // so requests to the public address need no alias.

    relay_ = std::make_unique<SipRelay>();
    relay_->SetMode(SBC_MODE_RELAY);
    // The thread does not run yet, so the stack's resolver may look the servers up here.
    relay_->SetServers(relay_host_, stun_host_, &stack->Resolver());
    relay_->SetRelayKey(relay_key_);
    relay_->SetCommandWorker(worker_);
    relay_->SetServiceCheck(service_check_);
    // Hooked in before the thread runs, so that no datagram ever leaves in plain text.
    stack->SetSbc(relay_.get(), local_address_, local_port_);
    {
        std::lock_guard lock(stack_mutex_);
        // Published under the exclusive lock, since senders on other threads test stack_ under the
        // shared one.
        stack_ = std::move(stack);
    }
    return ThreadBase::Start();
}

// The order matters: first the worker is detached so that nothing more is posted, then the thread
// is ended, and only then are the transactions and the stack it uses taken away. The null test on
// the stack lets this run after a failed Start, and again from the destructor.
bool PeerUserAgent::Stop() {
    SetCommandWorker(nullptr);
    Shutdown();
    Join();
    {
        std::lock_guard lock(transaction_lock_);
        // Cleared after Join, when Handle can no longer be working on a transaction.
        transactions_.clear();
    }
    {
        // Detached only once the thread has ended and no sender holds the stack: until then
        // either may still send, and nothing may leave unenciphered.
        std::lock_guard lock(stack_mutex_);
        // The stack holds a plain pointer to the relay, which this object owns, so the hook is
        // undone before the stack goes.
        if (stack_ != nullptr) {
            stack_->SetSbc(nullptr, local_address_, local_port_);
        }
        stack_.reset();
    }
    std::lock_guard lock(pending_lock_);
    pending_.clear();
    return true;
}

void PeerUserAgent::SetRelayName(const std::string& name) {
    if (relay_ != nullptr) {
        relay_->SetFallbackKey(ToUpper(name));
    }
}

void PeerUserAgent::SetOwnKey(const std::string& account_id) {
    if (relay_ != nullptr) {
        // The key and the login go to the relay together; the login is the one given to
        // SetAddresses, upper-cased like the logins of the peers.
        relay_->SetOwnKey(SipRelay::UserKey(account_id));
        relay_->SetOwnLogin(ToUpper(user_));
    }
}

void PeerUserAgent::SetPeerKey(const std::string& login, const std::string& account_id) {
    if (!account_id.empty() && relay_ != nullptr) {
        relay_->SetPeerKey(ToUpper(login), SipRelay::UserKey(account_id));
    }
}

void PeerUserAgent::SetPairKey(const std::string& login, const std::string& account_id,
                               const std::string& pair_key, bool entry_seals) {
    // Parsed before the lock is taken. Text that is no key gives nullopt, and the erase below then
    // also forgets entry_seals, so a later key starts without that fact. The numbers in
    // seal_numbers_ stay, so numbering for that contact goes on where it was.
    const std::optional<PairKey> key = ReadPairKey(pair_key);
    std::lock_guard lock(seal_mutex_);
    if (!key) {
        sealing_.erase(ToUpper(login));
        return;
    }
    // An entry that said so once holds while the key stays, whatever entry comes later without
    // the fact: a contact's copy that seals once seals everything.
    const auto found = sealing_.find(ToUpper(login));
    // The earlier flag must be read before insert_or_assign replaces the entry. For example, a
    // first call with true and a second with false and a new key leave the flag true.
    entry_seals = entry_seals || (found != sealing_.end() && found->second.entry_seals);
    sealing_.insert_or_assign(ToUpper(login), Sealing{*key, account_id, entry_seals});
}

void PeerUserAgent::RememberSealsIn(platform::Registry& store, const std::string& path) {
    // Built outside the lock and then swapped in. SealHolds works on its own shared copy of the
    // pointer, so a judgement under way keeps the old memory alive until it is done.
    auto memory = std::make_shared<SealMemory>(&store, path);
    std::lock_guard lock(seal_mutex_);
    seal_memory_ = std::move(memory);
}

void PeerUserAgent::AddPunchPeer(const std::string& login, const std::string& address,
                                 int32_t port) {
    if (relay_ != nullptr) {
        // Upper-cased here, as in all the route calls, so that a login written in another case on
        // removal still finds the route it was added under.
        relay_->AddPunchPeer(ToUpper(login), address, port);
    }
}

void PeerUserAgent::AddPortPeer(const std::string& login, const std::string& address,
                                int32_t port) {
    if (relay_ != nullptr) {
        relay_->AddPortPeer(ToUpper(login), address, port);
    }
}

void PeerUserAgent::AddRelayedPeer(const std::string& login, const std::string& address,
                                   int32_t port) {
    if (relay_ != nullptr) {
        relay_->AddRelayedPeer(ToUpper(login), address, port);
    }
}

void PeerUserAgent::AddHfRoute(const std::string& login, const std::string& address, int32_t port) {
    if (relay_ != nullptr) {
        relay_->AddHfRoute(ToUpper(login), address, port);
    }
}

void PeerUserAgent::AddAllowRoute(const std::string& login, const std::string& address,
                                  int32_t port) {
    if (relay_ != nullptr) {
        relay_->AddAllowRoute(ToUpper(login), address, port);
    }
}

void PeerUserAgent::RemovePunchPeer(const std::string& login) {
    if (relay_ != nullptr) {
        relay_->RemovePunchPeer(ToUpper(login));
    }
}

void PeerUserAgent::RemovePortPeer(const std::string& login) {
    if (relay_ != nullptr) {
        relay_->RemovePortPeer(ToUpper(login));
    }
}

void PeerUserAgent::RemoveRelayedPeer(const std::string& login) {
    if (relay_ != nullptr) {
        relay_->RemoveRelayedPeer(ToUpper(login));
    }
}

void PeerUserAgent::RemovePendingPeer(const std::string& cid) {
    std::lock_guard lock(pending_lock_);
    // The map is keyed by Call-ID, so finding a contact id takes a walk through it. Returning
    // right after the erase also avoids advancing an iterator that is no longer valid.
    for (auto it = pending_.begin(); it != pending_.end(); ++it) {
        if (it->second == cid) {
            pending_.erase(it);
            return;
        }
    }
}

void PeerUserAgent::SendMessage(const PeerContact& contact, int32_t path, const std::string& body) {
    // Without usable addresses the message is dropped silently; the caller is not told. No
    // transaction is listed, so each MESSAGE only needs a fresh Call-ID of its own.
    if (std::optional<PeerRequestAddress> address = Prepare(contact, path, body)) {
        char call_id[UuidGenerator::kTextSize];
        MakeUuid(call_id);
        // Its answers end here anyway (Handle): the stack need not read them through.
        BuildRequest("MESSAGE", *address, call_id, SipAnswers::kOnlyEnd);
    }
}

bool PeerUserAgent::SendFromSipPort(std::span<const uint8_t> bytes, const std::string& address,
                                    int port) {
    std::shared_lock lock(stack_mutex_);
    // Before Start and after Stop there is no stack, and the result is false.
    return stack_ != nullptr && stack_->SendBytes(bytes, address, port);
}

void PeerUserAgent::SendMessageVia(const PeerContact& contact, int32_t path,
                                   const std::string& body) {
    SendMessage(contact, path, body);
}

void PeerUserAgent::SendNotify(const PeerContact& contact, int32_t path, const std::string& body,
                               bool probe) {
    std::optional<PeerRequestAddress> address = Prepare(contact, path, body);
    if (!address) {
        return;
    }
    // Creating the transaction also draws its Call-ID, which the pending entry below needs as its
    // key.
    auto transaction = std::make_shared<NotifyUAT>(*this);
    if (probe) {
        // Registered before the NOTIFY leaves: a peer on the same machine answers at once.
        std::lock_guard lock(pending_lock_);
        pending_[transaction->CallId()] = contact.cid;
    }
    Launch(transaction, *address);
}

void PeerUserAgent::SendProbeNotify(const PeerContact& contact, int32_t path,
                                    const std::string& body) {
    std::optional<PeerRequestAddress> address = Prepare(contact, path, body);
    if (!address) {
        return;
    }
    auto transaction = std::make_shared<NotifyUAT>(*this);
    {
        std::lock_guard lock(pending_lock_);
        // The search and the insertion happen under one lock, so two threads probing the same
        // contact cannot both find it free. When a probe is already pending, the new transaction
        // is simply released: it was never listed or sent.
        for (const auto& [call_id, cid] : pending_) {
            if (cid == contact.cid) {
                return;
            }
        }
        pending_[transaction->CallId()] = contact.cid;
    }
    Launch(transaction, *address);
}

// True means that the request was built and handed to SendRequest, not that it left: with no stack
// SendRequest drops it. Each call uses up a CSeq number, starting from 1, even when the build then
// fails.
bool PeerUserAgent::BuildRequest(std::string_view method, const PeerRequestAddress& address,
                                 const std::string& call_id, SipAnswers answers) {
    PeerRequestAddress sealed = address;
    // The seal covers the method, both logins and the Call-ID as well as the body, so the request
    // below must be built with exactly the same values, or the receiver's check fails.
    sealed.body = Sealed(method, address, call_id);
    std::unique_ptr<SipMessage> request =
        MakePeerRequest(method, sealed, call_id, static_cast<uint32_t>(cseq_.fetch_add(1)),
                        {local_address_, local_port_});
    if (request == nullptr) {
        return false;
    }
    SendRequest(std::move(request), {address.to_host, std::atoi(address.to_port.c_str())}, answers);
    return true;
}

std::unique_ptr<SipMessage> PeerUserAgent::MakePeerRequest(std::string_view method,
                                                           const PeerRequestAddress& address,
                                                           const std::string& call_id,
                                                           uint32_t cseq,
                                                           const SipViaAddress& via) {
    std::string to = NameAddress(address.to, address.to_host, address.to_port);
    std::string from = NameAddress(address.from, address.from_host, address.from_port);
    // The sender's address is passed twice, once for From and once for Contact. The Via is
    // separate: on the public path From names the public address, while the Via still names the
    // local socket.
    std::unique_ptr<SipMessage> request = MakeRequest(method, to, from, from, via);
    if (request == nullptr) {
        return nullptr;
    }
    request->SetTopViaTransport("UDP");
    request->SetCallId(call_id);
    request->SetCSeqNumber(cseq);
    // A request without a body, such as a bare probe, gets no content type either.
    if (!address.body.empty()) {
        request->SetBody(address.body, "text/plain");
    }
    AddAgentHeaders(*request);
    return request;
}

std::string PeerUserAgent::Sealed(std::string_view method, const PeerRequestAddress& address,
                                  const std::string& call_id) {
    // An empty body stays empty rather than becoming a seal alone; the receiving side takes a
    // NOTIFY without a body as a probe and passes nothing on.
    if (address.body.empty()) {
        return address.body;
    }
    PairKey key;
    // The time is read before the lock, so two threads sealing at once may get numbers in another
    // order than their times.
    SealStamp stamp{.sent_ms = now_(), .run = seal_run_};
    {
        std::lock_guard lock(seal_mutex_);
        const auto found = sealing_.find(ToUpper(address.to));
        if (found == sealing_.end()) {
            return address.body;
        }
        key = found->second.key;
        // A receiver's count starts at 0 in the map, so its first document is number 1, the next
        // 2. Drawing the number under the lock keeps two senders from getting the same one; the
        // sealing itself then runs outside the lock on the copied key.
        stamp.number = ++seal_numbers_[found->first];
    }
    return SealDocument(address.body, {method, address.from, address.to, call_id}, key, stamp);
}

void PeerUserAgent::OnProbeAnswered(const std::string& call_id, uint8_t state) {
    std::string cid;
    {
        std::lock_guard lock(pending_lock_);
        auto found = pending_.find(call_id);
        if (found == pending_.end()) {
            return;
        }
        cid = found->second;
        // Removed in the same locked step that found it, so a repeated answer finds nothing and
        // the state is reported once. The command is posted after the lock is released.
        pending_.erase(found);
    }
    Post(std::make_unique<PeerStateCommand>(cid, state));
}

std::shared_ptr<PeerUAT> PeerUserAgent::FindTransaction(const std::string& call_id) {
    std::lock_guard lock(transaction_lock_);
    // The returned pointer shares ownership, so the transaction stays alive for the caller even if
    // another thread takes it off the list right afterwards.
    return FindByCallId(transactions_, call_id);
}

void PeerUserAgent::RemoveTransaction(const std::string& call_id) {
    std::lock_guard lock(transaction_lock_);
    EraseByCallId(transactions_, call_id);
}

// stack_ is read without the lock here because Stop resets it only after Join. One turn waits at
// most kTurnMs, so a stop is noticed after about 100 ms plus the handling in progress.
void PeerUserAgent::Run() {
    while (!IsStopping()) {
        stack_->Process(kTurnMs);
        if (IsStopping()) {
            break;
        }
        // Drains everything the turn brought in before waiting again. The try block sits inside
        // the loop, so a message that throws costs only itself, not the ones queued behind it or
        // the thread.
        while (std::unique_ptr<SipMessage> message = stack_->Receive()) {
            try {
                Handle(*message);
            } catch (const std::exception& error) {
                LogLine(std::string("Peer agent: a received message failed: ") + error.what());
            }
        }
    }
}

// Without its thread no peer message arrives any more: the session ends as when the network goes.
void PeerUserAgent::OnRunFailed() {
    Post(std::make_unique<EndSessionCommand>(0, std::string()));
}

std::optional<PeerRequestAddress> PeerUserAgent::Prepare(const PeerContact& contact, int32_t path,
                                                         const std::string& body) const {
    if (contact.ip == "0.0.0.0" || contact.nat_ip == "0.0.0.0") {
        return std::nullopt;
    }
    PeerRequestAddress address;
    address.from = ToUpper(user_);
    address.to = ToUpper(contact.login_id);
    address.body = body;
    if (path == PEER_PATH_PRIVATE) {
        address.from_host = local_address_;
        address.from_port = std::to_string(local_port_);
        address.to_host = contact.ip;
        address.to_port = std::to_string(contact.port);
    } else if (path == PEER_PATH_PUBLIC) {
        address.from_host = public_address_;
        address.from_port = std::to_string(public_port_);
        address.to_host = contact.nat_ip;
        address.to_port = std::to_string(contact.nat_port);
    } else {
        return std::nullopt;
    }
    // Only ever a numeric address: a name would be looked up, and anything else is no address.
    if (!IsNumericIpv4(address.to_host)) {
        return std::nullopt;
    }
    return address;
}

void PeerUserAgent::Launch(const std::shared_ptr<PeerUAT>& transaction,
                           const PeerRequestAddress& address) {
    {
        std::lock_guard lock(transaction_lock_);
        // Listed before Begin, because the answer may reach the agent's thread before Begin
        // returns and must find the transaction by its Call-ID.
        transactions_.push_back(transaction);
    }
    transaction->SetAddress(address);
    if (transaction->Begin()) {
        return;
    }
    // Nothing left, so no answer will ever end it; a probe kept pending would block the next.
    transaction->End();
    std::lock_guard lock(pending_lock_);
    // Does nothing for a NOTIFY that was not a probe, as it has no pending entry.
    pending_.erase(transaction->CallId());
}

void PeerUserAgent::Handle(const SipMessage& message) {
    std::string call_id = message.CallId();
    // Looked up before anything else, so every message carrying a listed Call-ID goes to its
    // transaction alone and is neither posted nor answered here. The pointer held here keeps the
    // transaction alive when Process removes it from the list.
    if (std::shared_ptr<PeerUAT> transaction = FindTransaction(call_id)) {
        // A transaction that the message ends takes itself off the list.
        transaction->Process(message);
        return;
    }
    // Answers to our MESSAGEs end here: those are sent and forgotten.
    if (message.IsResponse()) {
        return;
    }
    std::string method = message.Method();
    std::string body = message.BodyText();
    std::string from = message.FromUser();
    // The relay has already put the true sender of what it forwarded in place of its own address.
    PeerSource source{message.SourceAddress(), message.SourcePort()};
    // What the service sends carries its own stamp instead of a seal.
    switch (service_check_->TakeFromDocument(body, method, from)) {
        // The three verdicts decide what becomes of the body: it is kept and marked as the
        // service's, cleared, or left to the seal check. A cleared body is not posted, yet the
        // request still gets its 200 below, so the sender does not learn that it was dropped.
        case ServiceNoticeCheck::Verdict::kHolds:
            source.service = true;
            break;
        case ServiceNoticeCheck::Verdict::kRefused:
            // exchange returns the old value and sets the flag, so only the first such notice in
            // this agent's life is logged.
            if (!std::exchange(service_drop_logged_, true)) {
                LogLine(
                    "Peer agent: a notice in the service's name dropped: its stamp does not "
                    "hold, or it came before");
            }
            body.clear();
            break;
        case ServiceNoticeCheck::Verdict::kUnstamped:
            // An empty body is not judged, so a bare probe from a contact that normally seals is
            // not counted as a missing seal.
            if (!body.empty() && !SealHolds(method, from, call_id, body, source)) {
                body.clear();
            }
            break;
    }
    if (method == "NOTIFY") {
        // The probes are NOTIFYs without body: answered, but nothing for the core.
        if (!body.empty()) {
            Post(std::make_unique<IncomingNotifyCommand>(std::move(body), std::move(from),
                                                         std::move(source)));
        }
    } else if (method == "MESSAGE") {
        if (!body.empty()) {
            Post(std::make_unique<IncomingMessageCommand>(std::move(body), std::move(from),
                                                          std::move(source)));
        }
    } else {
        // Other methods leave without any answer, although the Allow header lists more of them.
        return;
    }
    AnswerRequest(message);
}

bool PeerUserAgent::SealHolds(std::string_view method, const std::string& from,
                              const std::string& call_id, std::string& body, PeerSource& source) {
    // TakeSeal works on the caller's body by reference: what is judged below, and posted by Handle
    // afterwards, is the text without the seal.
    const std::optional<std::string> seal = TakeSeal(body, source.port);
    std::optional<Sealing> sealing;
    std::shared_ptr<SealMemory> memory;
    {
        std::lock_guard lock(seal_mutex_);
        const auto found = sealing_.find(ToUpper(from));
        if (found != sealing_.end()) {
            // Copied out together with the memory pointer, so that the checks below, which may be
            // slow, run without holding the lock against senders that are sealing.
            sealing = found->second;
        }
        memory = seal_memory_;
    }
    if (!sealing) {
        // With neither key nor seal there is nothing to judge: the body passes, and source.sealed
        // stays unset so that later checks can tell.
        if (!seal) {
            return true;
        }
        // Caught on the way and sent again later: refused by its time, whatever it is.
        if (!seal_freshness_.Recent(*StampOfSeal(*seal))) {
            return false;
        }
        source.unjudged_seal = *seal;
        source.call_id = call_id;
        return true;
    }
    const char* fault = nullptr;
    // fault stays null for a body that may be believed. A body without a seal gets through here
    // only while neither the contact's entry nor the memory says that the contact seals.
    if (!seal) {
        if (sealing->entry_seals || memory->Knows(sealing->account_id)) {
            fault = "missing, while that contact's copy seals";
        }
    } else if (!SealMatches(*seal, body, {method, from, user_, call_id}, sealing->key)) {
        fault = "wrong";
    } else {
        // Remembered before the freshness test on purpose: a matching seal proves that the contact
        // holds the key and seals, even if this document turns out to be stale. From then on its
        // documents without a seal are refused.
        memory->Remember(sealing->account_id);
        if (!seal_freshness_.Take(from, *StampOfSeal(*seal))) {
            fault = "stale, or taken before";
        }
    }
    // False for an accepted body that had no seal: being let through is not the same as being
    // proven.
    source.sealed = seal && fault == nullptr;
    // The login is a contact's, as the service wrote it.
    if (fault != nullptr && seal_drops_logged_.size() < kMostSealDropsLogged &&
        seal_drops_logged_.insert(ToUpper(from)).second) {
        LogLine("Peer agent: a document in the name of " + ToUpper(from) +
                " dropped: its seal is " + fault);
    }
    return fault == nullptr;
}

void PeerUserAgent::AnswerRequest(const SipMessage& request) {
    std::optional<SipTarget> target;
    // The answer goes back to where the request came from. Only when that address or port is
    // unknown does the Contact in the request decide, and if that cannot be read either, no answer
    // is sent.
    if (request.SourceAddress() != "0.0.0.0" && request.SourcePort() != 0) {
        target = SipTarget{request.SourceAddress(), request.SourcePort()};
    } else {
        target = SipTarget::FromUri(request.FirstContactUri());
    }
    if (!target) {
        return;
    }
    // Most answers leave at once, written straight from the request.
    {
        // The lock lives only in this block. SendRequest below takes the same shared lock again,
        // and a thread must not lock a std::shared_mutex that it already holds.
        std::shared_lock lock(stack_mutex_);
        if (stack_ != nullptr &&
            stack_->AnswerAtOnce(request, 200, "OK", MakeSipToken(10), AgentHeaders(), *target)) {
            return;
        }
    }
    // Reached when the stack is gone or could not write the answer directly; it is then built as a
    // full message with the same agent headers and queued.
    std::unique_ptr<SipMessage> answer = MakeResponse(request, 200, "OK");
    if (answer == nullptr) {
        return;
    }
    AddAgentHeaders(*answer);
    SendRequest(std::move(answer), *target);
}

void PeerUserAgent::AddAgentHeaders(SipMessage& message) {
    for (const PlainHeader& header : AgentHeaders()) {
        message.SetHeader(header.name, header.value);
    }
}

std::span<const PlainHeader> PeerUserAgent::AgentHeaders() {
    // Both are built once, on the first call, which the language makes safe across threads. Being
    // static, they outlive every span returned from here.
    static const std::string allow = AllowValue({}, kAllowedMethods);
    static const std::array<PlainHeader, 2> headers = {PlainHeader{"User-Agent", kUserAgent},
                                                       PlainHeader{"Allow", allow}};
    return headers;
}

void PeerUserAgent::SendRequest(std::unique_ptr<SipMessage> message, const SipTarget& target,
                                SipAnswers answers) {
    // Shared, so that several senders may queue at once; Start and Stop take it exclusively. After
    // Stop the message is destroyed unsent.
    std::shared_lock lock(stack_mutex_);
    if (stack_ != nullptr) {
        stack_->Send(std::move(message), target, answers);
    }
}

void PeerUserAgent::Post(std::unique_ptr<CoreCommand> command) {
    // Loaded once into a local, so that the pointer tested is the one used even if
    // SetCommandWorker clears it in between. With no worker the command is discarded.
    if (CommandWorker* worker = worker_.load()) {
        worker->Post(std::move(command));
    }
}

}  // namespace torvex
