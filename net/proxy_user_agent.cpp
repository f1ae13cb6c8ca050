#include "net/proxy_user_agent.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "commands/command_worker.h"
#include "commands/provider_commands.h"
#include "foundation/text_helpers.h"
#include "net/call_uat.h"
#include "net/peer_user_agent.h"
#include "net/register_uat.h"
#include "net/sip_message_builder.h"
#include "net/transaction_list.h"
#include "platform/log.h"

namespace torvex {

namespace {

using Clock = std::chrono::steady_clock;

// The user part of a "sip:user@host" URI; empty when it has none.
std::string UserOfUri(const std::string& uri) {
    const size_t colon = uri.find(':');
    const size_t at = uri.find('@');
    if (colon == std::string::npos || at == std::string::npos || at < colon) {
        return {};
    }
    return uri.substr(colon + 1, at - colon - 1);
}

}  // namespace

ProxyUserAgent::ProxyUserAgent(SipTimers timers, ProviderTimings timings)
    : ThreadBase("provider user agent"), timers_(timers), timings_(timings) {
    rewriter_.SetReplacement("Content-Type: text/plain", "Content-Type: application/sdp");
}

ProxyUserAgent::~ProxyUserAgent() {
    Stop();
}

void ProxyUserAgent::SetAddresses(const std::string& local_address, int32_t local_port,
                                  const std::string& public_address, int32_t public_port) {
    local_address_ = local_address;
    local_port_ = local_port;
    public_address_ = public_address;
    public_port_ = public_port;
}

bool ProxyUserAgent::SetDnsServers(const std::string& servers) {
    dns_servers_ = servers;
    return true;
}

bool ProxyUserAgent::Start() {
    auto stack = std::make_unique<SipStack>(timers_);
    if (!stack->AddTransport(local_address_, local_port_, std::move(handed_socket_)) ||
        (!dns_servers_.empty() && !stack->SetDnsServers(dns_servers_))) {
        LogLine(Format("Provider agent: no SIP transport on %s:%d", local_address_.c_str(),
                       local_port_));
        return false;
    }
    // A port chosen by the system is also the public one when no NAT maps it.
    if (public_port_ <= 0 || public_port_ == local_port_) {
        public_port_ = stack->LocalPort();
    }
    local_port_ = stack->LocalPort();
    if (public_address_.empty()) {
        public_address_ = local_address_;
    }
    // The stack takes every request that reaches its socket, whatever address it names, so the
    // public mapping needs no alias.
    stack->SetSbc(&rewriter_, local_address_, local_port_);
    {
        std::lock_guard lock(stack_mutex_);
        stack_ = std::move(stack);
    }
    return ThreadBase::Start();
}

void ProxyUserAgent::Stop() {
    {
        std::lock_guard lock(account_lock_);
        accounts_.clear();
    }
    Shutdown();
    Join();
    for (const std::shared_ptr<UAT>& transaction : TakeTransactions(nullptr)) {
        if (transaction->Kind() == kUatCall) {
            Post(std::make_unique<PstnCallCommand>(CMD_PSTN_CALL_ENDED, transaction->CallId()));
        }
    }
    worker_ = nullptr;
    std::lock_guard lock(stack_mutex_);
    if (stack_ != nullptr) {
        stack_->SetSbc(nullptr, local_address_, local_port_);
        stack_.reset();
    }
}

void ProxyUserAgent::SetDisplayName(const std::string& name) {
    std::lock_guard lock(settings_mutex_);
    display_name_ = name;
}

std::string ProxyUserAgent::DisplayName() {
    std::lock_guard lock(settings_mutex_);
    return display_name_;
}

void ProxyUserAgent::SetOutboundProxy(const std::string& host, int32_t port) {
    std::lock_guard lock(settings_mutex_);
    proxy_ = SipTarget{host, port};
}

std::optional<SipTarget> ProxyUserAgent::OutboundProxy() {
    std::lock_guard lock(settings_mutex_);
    return proxy_;
}

// --- Accounts ---

void ProxyUserAgent::AddAccount(const std::string& name, const std::string& server_host,
                                int32_t server_port, const std::string& user_name,
                                const std::string& password, uint8_t register_flag,
                                const std::string& domain, const std::string& spare,
                                uint8_t early_media, const std::string& dial_in) {
    SipAccount account;
    account.name = name;
    account.server_host = server_host;
    account.server_port = server_port;
    account.user_name = user_name;
    account.password = password;
    account.register_flag = register_flag != 0;
    account.domain = domain;
    account.spare = spare;
    account.early_media = early_media != 0;
    account.dial_in = dial_in;
    std::lock_guard lock(account_lock_);
    accounts_.emplace(name, std::move(account));
}

void ProxyUserAgent::AddMainAccount(const std::string& name, const std::string& server_host,
                                    int32_t server_port, const std::string& user_name,
                                    const std::string& password, uint8_t register_flag,
                                    const std::string& domain, const std::string& spare,
                                    const std::string& identity, uint8_t early_media,
                                    const std::string& dial_in) {
    std::lock_guard lock(account_lock_);
    if (accounts_.count(name) != 0) {
        return;
    }
    ProxyUserAgent::AddAccount(name, server_host, server_port, user_name, password, register_flag,
                               domain, spare, early_media, dial_in);
    SipAccount& account = accounts_.at(name);
    account.has_identity = true;
    account.identity = identity;
}

void ProxyUserAgent::UpdateAccount(const std::string& name, const std::string& user_name,
                                   const std::string& password, bool register_flag) {
    std::lock_guard lock(account_lock_);
    auto found = accounts_.find(name);
    if (found != accounts_.end()) {
        found->second.user_name = user_name;
        found->second.password = password;
        found->second.register_flag = register_flag;
    }
}

void ProxyUserAgent::RemoveAccount(const std::string& name) {
    std::lock_guard lock(account_lock_);
    auto found = accounts_.find(name);
    if (found == accounts_.end()) {
        return;
    }
    const SipAccount removed = std::move(found->second);
    accounts_.erase(found);
    for (const std::shared_ptr<UAT>& transaction : TakeTransactions(&name)) {
        transaction->End();
    }
    // A binding left at the registrar would keep routing the account's calls to us.
    if (removed.registration_state != 0) {
        auto unregister = std::make_shared<RegisterUAT>(*this, removed, true);
        Add(unregister);
        unregister->Begin();
    }
}

int32_t ProxyUserAgent::RegistrationState(const std::string& name) {
    std::lock_guard lock(account_lock_);
    auto found = accounts_.find(name);
    return found == accounts_.end() ? -1 : found->second.registration_state;
}

// --- Registration ---

void ProxyUserAgent::StartRegistration(SipAccount& account, bool report) {
    auto transaction = std::make_shared<RegisterUAT>(*this, account);
    account.registration_state = 1;
    account.next_attempt = Clock::time_point::max();
    if (report) {
        Post(std::make_unique<ProviderStateCommand>(account.name, 1));
    }
    Add(transaction);
    transaction->Begin();
}

void ProxyUserAgent::RegisterAccount(const std::string& name) {
    std::lock_guard lock(account_lock_);
    auto found = accounts_.find(name);
    if (found != accounts_.end() && found->second.register_flag) {
        StartRegistration(found->second, true);
    }
}

void ProxyUserAgent::RegisterAll() {
    std::lock_guard lock(account_lock_);
    for (auto& [name, account] : accounts_) {
        if (account.register_flag) {
            StartRegistration(account, true);
        }
    }
}

void ProxyUserAgent::Reregister(const std::string& name) {
    std::lock_guard lock(account_lock_);
    auto found = accounts_.find(name);
    if (found != accounts_.end() && found->second.registration_state == 2) {
        StartRegistration(found->second, false);
    }
}

void ProxyUserAgent::OnRegistrationResult(const std::string& name, int32_t success,
                                          int32_t granted_seconds,
                                          const std::string& answered_from) {
    {
        std::lock_guard lock(account_lock_);
        auto found = accounts_.find(name);
        if (found == accounts_.end()) {
            return;
        }
        SipAccount& account = found->second;
        account.registration_state = success == 1 ? 2 : 0;
        if (success == 1) {
            // Renewed at seven eighths of its lifetime: 105 of 120 seconds.
            account.retry_ms = 0;
            account.provider_address = answered_from;
            account.next_attempt = Clock::now() + std::chrono::milliseconds(granted_seconds * 875);
        } else if (account.register_flag) {
            account.retry_ms = account.retry_ms == 0
                                   ? timings_.retry_first_ms
                                   : std::min(account.retry_ms * 2, timings_.retry_max_ms);
            account.next_attempt = Clock::now() + std::chrono::milliseconds(account.retry_ms);
        }
    }
    Post(std::make_unique<PstnCallDroppedCommand>(name, success));
}

void ProxyUserAgent::RegisterDueAccounts() {
    std::lock_guard lock(account_lock_);
    const Clock::time_point now = Clock::now();
    for (auto& [name, account] : accounts_) {
        if (now < account.next_attempt) {
            continue;
        }
        if (account.registration_state == 2) {
            StartRegistration(account, false);
        } else if (account.registration_state == 0 && account.register_flag) {
            StartRegistration(account, true);
        } else {
            account.next_attempt = Clock::time_point::max();
        }
    }
}

// --- Calls ---

bool ProxyUserAgent::PlaceCall(const std::string& account_name, int32_t media_port,
                               const std::string& dial, std::string& call_id) {
    if (!IsSipUserText(dial)) {
        return false;
    }
    std::lock_guard lock(account_lock_);
    auto found = accounts_.find(account_name);
    if (found == accounts_.end() || found->second.registration_state != 2 ||
        !IsSipHostText(found->second.server_host) || !IsSipUserText(found->second.OwnUser())) {
        return false;
    }
    auto transaction = std::make_shared<CallUAT>(*this, found->second, media_port);
    transaction->SetDialText(dial);
    call_id = transaction->CallId();
    Add(transaction);
    transaction->Begin();
    return true;
}

void ProxyUserAgent::HangUp(const std::string& account, const std::string& call_id) {
    std::lock_guard lock(account_lock_);
    if (accounts_.count(account) == 0) {
        return;
    }
    if (std::shared_ptr<UAT> transaction = FindTransaction(call_id)) {
        transaction->End();
        RemoveTransaction(call_id);
    }
}

void ProxyUserAgent::CancelCall(const std::string& call_id) {
    if (auto call = std::dynamic_pointer_cast<CallUAT>(FindTransaction(call_id))) {
        call->Cancel();
    }
}

void ProxyUserAgent::AnswerCall(const std::string& call_id, int32_t media_port) {
    if (auto call = std::dynamic_pointer_cast<CallUAT>(FindTransaction(call_id))) {
        call->Answer(media_port);
    }
}

void ProxyUserAgent::DeclineCall(const std::string& call_id, int32_t status) {
    if (auto call = std::dynamic_pointer_cast<CallUAT>(FindTransaction(call_id))) {
        call->Decline(status);
        // Nothing more can happen on a declined call; the stack absorbs the far end's ACK.
        RemoveTransaction(call_id);
    }
}

void ProxyUserAgent::AcceptIncomingCall(const SipMessage& invite) {
    // The call is for the account whose own user the INVITE names, and comes from where that
    // account registers: anyone else could ring the user through our open port.
    const std::string wanted = ToLower(UserOfUri(invite.RequestUri()));
    const std::string to = ToLower(invite.ToUser());
    std::shared_ptr<CallUAT> call;
    bool from_provider = false;
    {
        std::lock_guard lock(account_lock_);
        for (const auto& [name, account] : accounts_) {
            if (account.provider_address.empty() ||
                account.provider_address != invite.SourceAddress()) {
                continue;
            }
            from_provider = true;
            const std::string own = ToLower(account.OwnUser());
            if (own == wanted || own == to) {
                call = std::make_shared<CallUAT>(*this, account, 0, invite.CallId());
                break;
            }
        }
    }
    if (call == nullptr) {
        if (!from_provider) {
            return;
        }
        if (std::unique_ptr<SipMessage> answer = MakeResponse(invite, 404)) {
            Send(std::move(answer), {invite.SourceAddress(), invite.SourcePort()});
        }
        return;
    }
    Add(call);
    if (call->Process(invite)) {
        RemoveTransaction(call->CallId());
    }
}

// --- Keep-alives and sending ---

void ProxyUserAgent::SendPinholeKeepAlives() {
    std::optional<SipTarget> proxy = OutboundProxy();
    if (proxy) {
        SendPinhole(proxy->host, proxy->port);
        return;
    }
    std::lock_guard lock(account_lock_);
    for (const auto& [name, account] : accounts_) {
        SendPinhole(account.server_host, account.server_port);
    }
}

void ProxyUserAgent::SendPinhole(const std::string& host, int32_t port) {
    std::lock_guard lock(stack_mutex_);
    if (stack_ != nullptr) {
        stack_->SendBytesTo(std::string(1, '\0'), {host, port});
    }
}

bool ProxyUserAgent::SendRawText(const std::string& text, const std::string& host, int32_t port) {
    if (text.size() > kRawTextLimit) {
        return false;
    }
    const SipTarget target = OutboundProxy().value_or(SipTarget{host, port});
    std::lock_guard lock(stack_mutex_);
    if (stack_ == nullptr) {
        return false;
    }
    // The text ends at its first NUL, as a C string would.
    stack_->SendBytesTo(text.substr(0, text.find('\0')), target);
    return true;
}

void ProxyUserAgent::Send(std::unique_ptr<SipMessage> message, const SipTarget& target) {
    message->SetHeader("User-Agent", PeerUserAgent::kUserAgent);
    message->AddAllow(PeerUserAgent::kAllowedMethods);
    const SipTarget to = OutboundProxy().value_or(target);
    std::lock_guard lock(stack_mutex_);
    if (stack_ != nullptr) {
        stack_->Send(std::move(message), to);
    }
}

void ProxyUserAgent::SendAnswer(std::unique_ptr<SipMessage> response, const SipMessage& request,
                                const SipAccount& account) {
    SipTarget target{account.server_host, account.server_port};
    if (request.SourceAddress() != "0.0.0.0" && request.SourcePort() != 0) {
        target = {request.SourceAddress(), request.SourcePort()};
    }
    Send(std::move(response), target);
}

void ProxyUserAgent::Post(std::unique_ptr<CoreCommand> command) {
    if (CommandWorker* worker = worker_.load()) {
        worker->Post(std::move(command));
    }
}

// --- Transactions ---

void ProxyUserAgent::Add(const std::shared_ptr<UAT>& transaction) {
    std::lock_guard lock(transaction_lock_);
    transactions_.push_back(transaction);
}

std::shared_ptr<UAT> ProxyUserAgent::FindTransaction(const std::string& call_id) {
    std::lock_guard lock(transaction_lock_);
    return FindByCallId(transactions_, call_id);
}

void ProxyUserAgent::RemoveTransaction(const std::string& call_id) {
    std::lock_guard lock(transaction_lock_);
    EraseByCallId(transactions_, call_id);
}

std::list<std::shared_ptr<UAT>> ProxyUserAgent::TakeTransactions(const std::string* account) {
    std::lock_guard lock(transaction_lock_);
    std::list<std::shared_ptr<UAT>> taken;
    for (auto it = transactions_.begin(); it != transactions_.end();) {
        if (account == nullptr || (*it)->Account().name == *account) {
            taken.push_back(std::move(*it));
            it = transactions_.erase(it);
        } else {
            ++it;
        }
    }
    return taken;
}

// --- The thread ---

void ProxyUserAgent::Run() {
    while (!IsStopping()) {
        stack_->Process(kTurnMs);
        if (IsStopping()) {
            break;
        }
        while (std::unique_ptr<SipMessage> message = stack_->Receive()) {
            try {
                Handle(*message);
            } catch (const std::exception& error) {
                LogLine(std::string("Provider agent: a received message failed: ") + error.what());
            }
        }
        RegisterDueAccounts();
        RunTransactionTimers();
    }
}

void ProxyUserAgent::RunTransactionTimers() {
    std::list<std::shared_ptr<UAT>> running;
    {
        std::lock_guard lock(transaction_lock_);
        running = transactions_;
    }
    const Clock::time_point now = Clock::now();
    for (const std::shared_ptr<UAT>& transaction : running) {
        if (transaction->Tick(now)) {
            RemoveTransaction(transaction->CallId());
            transaction->Finish();
        }
    }
}

void ProxyUserAgent::Handle(const SipMessage& message) {
    std::shared_ptr<UAT> transaction = FindTransaction(message.CallId());
    if (transaction == nullptr) {
        if (message.IsRequest() && message.Method() == "INVITE") {
            AcceptIncomingCall(message);
        }
        return;
    }
    if (transaction->Process(message)) {
        RemoveTransaction(transaction->CallId());
        transaction->Finish();
    }
}

}  // namespace torvex
