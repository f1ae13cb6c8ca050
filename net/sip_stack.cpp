#include "net/sip_stack.h"

#include <arpa/inet.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>
#include <utility>

#include "net/sip_message_check.h"
#include "net/sip_osip.h"
#include "net/sip_plain_request.h"
#include "platform/log.h"
#include "platform/thread_check.h"

namespace torvex {

// What the stack keeps with each oSIP transaction: where its messages go, and since when a server
// transaction waits for the agent's answer.
struct SipStack::TransactionData {
    SipStack* stack;
    std::string address;
    int port;
    std::chrono::steady_clock::time_point created = std::chrono::steady_clock::now();
};

namespace {

// Restarts a timer that oSIP armed with its default length when it built the transaction.
void RestartTimer(timeval* start, int length_ms) {
    osip_gettimeofday(start, nullptr);
    add_gettimeofday(start, length_ms);
}

// oSIP runs the INVITE transactions alone; the non-INVITE ones are our own.
constexpr int kDeliveredTypes[] = {
    OSIP_ICT_STATUS_1XX_RECEIVED, OSIP_ICT_STATUS_2XX_RECEIVED, OSIP_ICT_STATUS_2XX_RECEIVED_AGAIN,
    OSIP_ICT_STATUS_3XX_RECEIVED, OSIP_ICT_STATUS_4XX_RECEIVED, OSIP_ICT_STATUS_5XX_RECEIVED,
    OSIP_ICT_STATUS_6XX_RECEIVED, OSIP_IST_INVITE_RECEIVED,
};

// A turn takes every datagram that has arrived, up to this many: a flood still leaves the timers
// and the sends their turn.
constexpr int kDatagramsPerTurn = 64;

// An INVITE or ACK, or an answer to an INVITE: what oSIP's transactions carry.
bool InInviteTransaction(const osip_message_t* message) {
    if (MSG_IS_REQUEST(message)) {
        return message->sip_method != nullptr && (MSG_IS_INVITE(message) || MSG_IS_ACK(message));
    }
    return message->cseq != nullptr && message->cseq->method != nullptr &&
           std::strcmp(message->cseq->method, "INVITE") == 0;
}

bool IsDottedAddress(const std::string& host) {
    in_addr dotted{};
    return inet_pton(AF_INET, host.c_str(), &dotted) == 1;
}

// What sleeps_until_ holds while the owner's thread is awake, and while it is about to sleep.
constexpr std::chrono::steady_clock::rep kAwake =
    std::chrono::steady_clock::time_point::min().time_since_epoch().count();
constexpr std::chrono::steady_clock::rep kAboutToSleep =
    std::chrono::steady_clock::time_point::max().time_since_epoch().count();

// How long from now until the time given, at most the timeout, as select takes it.
timeval Until(std::chrono::steady_clock::time_point due, timeval timeout) {
    const auto left = std::chrono::duration_cast<std::chrono::microseconds>(
        due - std::chrono::steady_clock::now());
    const auto limit =
        std::chrono::seconds(timeout.tv_sec) + std::chrono::microseconds(timeout.tv_usec);
    if (left >= limit) {
        return timeout;
    }
    const auto wait = std::max(left, std::chrono::microseconds(0));
    return {static_cast<time_t>(wait.count() / 1000000),
            static_cast<suseconds_t>(wait.count() % 1000000)};
}

}  // namespace

SipStack::TransactionData* SipStack::DataOf(osip_transaction_t* tr) {
    return tr ? static_cast<TransactionData*>(osip_transaction_get_your_instance(tr)) : nullptr;
}

SipStack::SipStack(SipTimers timers) : timers_(timers) {
    EnsureSipParser();
    if (osip_init(&osip_) != 0) {
        osip_ = nullptr;
        LogLine("oSIP could not be set up; the SIP stack is inert");
        return;
    }
    osip_set_application_context(osip_, this);
    osip_set_cb_send_message(osip_, OnSend);
    for (int type : kDeliveredTypes) {
        osip_set_message_callback(osip_, type, OnMessage);
    }
    osip_set_message_callback(osip_, OSIP_ICT_STATUS_TIMEOUT, OnTimeout);
    for (int type = 0; type < OSIP_TRANSPORT_ERROR_CALLBACK_COUNT; ++type) {
        osip_set_transport_error_callback(osip_, type, OnTransportError);
    }
    for (int type = 0; type < OSIP_KILL_CALLBACK_COUNT; ++type) {
        osip_set_kill_transaction_callback(osip_, type, OnKill);
    }
}

SipStack::~SipStack() {
    if (osip_ != nullptr) {
        for (osip_list_t* list : {&osip_->osip_ict_transactions, &osip_->osip_ist_transactions}) {
            while (!osip_list_eol(list, 0)) {
                auto* tr = static_cast<osip_transaction_t*>(osip_list_get(list, 0));
                osip_remove_transaction(osip_, tr);
                FreeTransaction(tr);
            }
        }
        for (osip_transaction_t* tr : ended_) {
            FreeTransaction(tr);
        }
        osip_release(osip_);
    }
}

bool SipStack::AddTransport(const std::string& address, int port, platform::UniqueFd bound) {
    if (osip_ == nullptr) {
        return false;
    }
    return bound.valid() ? transport_.Adopt(address, std::move(bound))
                         : transport_.Open(address, port);
}

void SipStack::SetSbc(ISBC* hook, const std::string& interface, int port) {
    if (transport_.Socket() >= 0 && interface == transport_.Address() &&
        port == transport_.Port()) {
        transport_.SetSbc(hook);
    }
}

bool SipStack::SetDnsServers(const std::string& servers) {
    return resolver_.SetServers(servers);
}

void SipStack::Send(std::unique_ptr<SipMessage> message, const SipTarget& target,
                    SipAnswers answers) {
    if (message == nullptr) {
        return;
    }
    if (LeavesAtOnce(*message, target)) {
        Dispatch(std::move(message), target.host, target.port, answers);
        return;
    }
    Queue({std::move(message), target, {}, answers});
}

bool SipStack::AnswerAtOnce(const SipMessage& request, int status, std::string_view reason,
                            std::string_view to_tag, std::span<const PlainHeader> headers,
                            const SipTarget& target) {
    if (!request.IsRequest() || !LeavesAtOnce(request, target)) {
        return false;
    }
    const std::optional<std::string> text =
        WritePlainAnswer(*request.Raw(), status, reason, to_tag, headers);
    if (!text) {
        return false;
    }
    non_invite_.AnswerRequest(request, *text, status, target.host, target.port);
    return true;
}

bool SipStack::LeavesAtOnce(const SipMessage& message, const SipTarget& target) {
    if (osip_ == nullptr || InInviteTransaction(message.Raw()) || !IsDottedAddress(target.host)) {
        return false;
    }
    std::lock_guard lock(queue_mutex_);
    return unsent_ == 0;
}

void SipStack::SendBytesTo(std::string bytes, const SipTarget& target) {
    Queue({nullptr, target, std::move(bytes)});
}

void SipStack::Queue(Outgoing item) {
    {
        std::lock_guard lock(queue_mutex_);
        outgoing_.push_back(std::move(item));
        ++unsent_;
    }
    // The owner's thread sends what it queued itself at the start of its next turn.
    if (process_thread_.load() != std::this_thread::get_id()) {
        Wake();
    }
}

void SipStack::WakeBy(std::chrono::steady_clock::time_point due) {
    if (due.time_since_epoch().count() < sleeps_until_.load()) {
        Wake();
    }
}

void SipStack::Wake() {
    transport_.Wake();
}

bool SipStack::SendText(const std::string& text, const std::string& address, int port) {
    return transport_.Send(text, address, port);
}

std::unique_ptr<SipMessage> SipStack::Receive() {
    std::lock_guard lock(queue_mutex_);
    if (received_.empty()) {
        return nullptr;
    }
    std::unique_ptr<SipMessage> message = std::move(received_.front());
    received_.pop_front();
    return message;
}

void SipStack::Process(int timeout_ms) {
    // The first turn names the owner's thread; oSIP's state machines are not shared.
    std::thread::id unnamed;
    process_thread_.compare_exchange_strong(unnamed, std::this_thread::get_id());
    TORVEX_ASSERT_THREAD(process_thread_.load() == std::this_thread::get_id());
    if (osip_ == nullptr) {
        return;
    }
    // What the owner queued since the last turn leaves before the wait.
    if (SendQueued()) {
        RunTransactions();
    }
    // A transaction started on another thread from here on wakes the thread if it is due first.
    sleeps_until_ = kAboutToSleep;
    const timeval turn{timeout_ms / 1000, (timeout_ms % 1000) * 1000};
    timeval timeout = Until(non_invite_.NextDue(), turn);
    timeval next_timer = timeout;
    osip_timers_gettimeout(osip_, &next_timer);
    if (next_timer.tv_sec >= 0 && osip_timercmp(&next_timer, &timeout, <)) {
        timeout = next_timer;
    }
    sleeps_until_ = (std::chrono::steady_clock::now() + std::chrono::seconds(timeout.tv_sec) +
                     std::chrono::microseconds(timeout.tv_usec))
                        .time_since_epoch()
                        .count();
    WaitAndReceive(timeout, turn);
    SendQueued();
    RunTransactions();
}

void SipStack::WaitAndReceive(timeval timeout, timeval turn) {
    fd_set read_set;
    fd_set write_set;
    FD_ZERO(&read_set);
    FD_ZERO(&write_set);
    int max_fd = -1;
    resolver_.AddToFdSet(&read_set, &write_set, &max_fd, &timeout);
    const int socket = transport_.Socket();
    const auto take = [this](const SipDatagram& datagram) {
        sleeps_until_ = kAwake;
        HandleDatagram({datagram.data, datagram.length}, datagram.source_address,
                       datagram.source_port);
    };
    // With nothing but the socket to wait for, the receive call waits itself: one system call
    // where a select and a receive were two. Its wait ends on the clock's tick, not exactly as a
    // select's does, so only a whole turn, which no timer cut short, waits there.
    const bool whole_turn = timeout.tv_sec == turn.tv_sec && timeout.tv_usec == turn.tv_usec &&
                            (turn.tv_sec > 0 || turn.tv_usec > 0);
    if (socket >= 0 && max_fd < 0 && whole_turn) {
        transport_.ReceiveWithin(timeout, kDatagramsPerTurn, take);
        sleeps_until_ = kAwake;
        return;
    }
    if (socket >= 0) {
        FD_SET(socket, &read_set);
        max_fd = std::max(max_fd, socket);
    }
    if (select(max_fd + 1, &read_set, &write_set, nullptr, &timeout) <= 0) {
        FD_ZERO(&read_set);
        FD_ZERO(&write_set);
    }
    sleeps_until_ = kAwake;
    if (socket >= 0 && FD_ISSET(socket, &read_set)) {
        transport_.ReceiveWaiting(kDatagramsPerTurn, take);
    }
    resolver_.Process(&read_set, &write_set);
}

void SipStack::HandleDatagram(std::string_view bytes, const std::string& address, int port) {
    if (osip_ == nullptr || non_invite_.TakeUnheededAnswer(bytes)) {
        return;
    }
    if (RepeatsAPartsContentType(bytes)) {
        return;
    }
    // The plainest requests are read without oSIP's parser, and are well formed as read.
    if (std::unique_ptr<SipMessage> request = ReadPlainRequest(bytes)) {
        osip_message_fix_last_via_header(request->Raw(), address.c_str(), port);
        request->SetSource(address, port);
        non_invite_.TakeRequest(std::move(request));
        return;
    }
    // oSIP reads the text up to a NUL as well as up to its length.
    const std::string text(bytes);
    osip_event_t* event = osip_parse(text.c_str(), text.size());
    if (event == nullptr) {
        return;
    }
    if (event->sip == nullptr) {
        osip_event_free(event);
        return;
    }
    source_address_ = address;
    source_port_ = port;
    const SipCheck check = CheckReceivedMessage(bytes, *event->sip);
    if (check != SipCheck::kWellFormed) {
        // Never an answer to an ACK, which has none.
        if (check != SipCheck::kDrop && !MSG_IS_ACK(event->sip)) {
            Refuse(event->sip, check == SipCheck::kVersionUnsupported ? 505 : 400);
        }
        osip_event_free(event);
        source_address_.clear();
        source_port_ = 0;
        return;
    }
    if (MSG_IS_REQUEST(event->sip)) {
        osip_message_fix_last_via_header(event->sip, source_address_.c_str(), source_port_);
    }

    if (!InInviteTransaction(event->sip)) {
        // Handed on as it was read: the non-INVITE transactions keep no copy.
        auto message = std::make_unique<SipMessage>(event->sip);
        event->sip = nullptr;
        osip_event_free(event);
        message->SetSource(source_address_, source_port_);
        if (message->IsRequest()) {
            non_invite_.TakeRequest(std::move(message));
        } else {
            non_invite_.TakeAnswer(std::move(message));
        }
    } else if (osip_find_transaction_and_add_event(osip_, event) == OSIP_SUCCESS) {
        // A transaction took it: an answer to our request, or a retransmission it absorbs.
        RunTransactions();
    } else if (EVT_IS_RCV_ACK(event) ||
               (EVT_IS_RCV_STATUS_2XX(event) && MSG_IS_RESPONSE_FOR(event->sip, "INVITE"))) {
        auto message = std::make_unique<SipMessage>(event->sip);
        event->sip = nullptr;
        message->SetSource(source_address_, source_port_);
        Deliver(std::move(message));
        osip_event_free(event);
    } else if (EVT_IS_INCOMINGREQ(event)) {
        osip_transaction_t* tr = osip_create_transaction(osip_, event);
        if (tr == nullptr) {
            osip_event_free(event);
        } else {
            Attach(tr, source_address_, source_port_);
            osip_transaction_add_event(tr, event);
            RunTransactions();
        }
    } else {
        // An answer that no transaction of ours expects.
        osip_event_free(event);
    }
    source_address_.clear();
    source_port_ = 0;
}

void SipStack::Refuse(osip_message_t* request, int code) {
    SipMessage borrowed(request);
    std::unique_ptr<SipMessage> answer = MakeResponse(borrowed, code);
    borrowed.Release();
    if (answer == nullptr) {
        return;
    }
    // Sent on its own: a request that is not well formed gets no transaction.
    if (std::optional<std::string> text = answer->ToString()) {
        transport_.Send(*text, source_address_, source_port_);
    }
}

bool SipStack::SendQueued() {
    std::unique_lock lock(queue_mutex_);
    // Most turns find nothing queued: an empty deque of its own would cost two allocations.
    if (outgoing_.empty()) {
        return false;
    }
    std::deque<Outgoing> queued = std::exchange(outgoing_, {});
    lock.unlock();
    // Each item counts as sent once its name has resolved and the turn's transactions ran.
    for (Outgoing& item : queued) {
        if (item.message == nullptr) {
            int port = item.target.port;
            resolver_.Lookup(item.target.host, [this, bytes = std::move(item.bytes),
                                                port](const std::string& address) {
                if (!address.empty()) {
                    transport_.SendBytes(
                        {reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}, address,
                        port);
                }
                ++dispatched_;
            });
            continue;
        }
        // The resolver's callback must be copyable; the message travels in a shared holder.
        auto holder = std::make_shared<std::unique_ptr<SipMessage>>(std::move(item.message));
        int port = item.target.port;
        SipAnswers answers = item.answers;
        resolver_.Lookup(item.target.host,
                         [this, holder, port, answers](const std::string& address) {
                             Dispatch(std::move(*holder), address, port, answers);
                             ++dispatched_;
                         });
    }
    return true;
}

void SipStack::Dispatch(std::unique_ptr<SipMessage> message, const std::string& address, int port,
                        SipAnswers answers) {
    bool request = message->IsRequest();
    bool ack = request && message->Method() == "ACK";
    if (address.empty()) {
        // The target's name did not resolve: a request fails as if the transport had failed.
        if (request && !ack) {
            if (std::unique_ptr<SipMessage> answer = MakeResponse(*message, 503)) {
                Deliver(std::move(answer));
            }
        }
    } else if (ack) {
        // An ACK of a 2xx is a transaction of its own that nobody answers: sent once, as is.
        if (std::optional<std::string> text = message->ToString()) {
            transport_.Send(*text, address, port);
        }
    } else if (!InInviteTransaction(message->Raw())) {
        if (request) {
            WakeBy(non_invite_.StartClient(std::move(message), address, port, answers));
        } else {
            non_invite_.Answer(*message, address, port);
        }
    } else if (request) {
        StartInviteTransaction(std::move(message), address, port);
    } else {
        AnswerThroughTransaction(std::move(message), address, port);
    }
}

void SipStack::StartInviteTransaction(std::unique_ptr<SipMessage> request,
                                      const std::string& address, int port) {
    osip_message_t* raw = request->Release();
    osip_transaction_t* tr = nullptr;
    if (osip_transaction_init(&tr, ICT, osip_, raw) != OSIP_SUCCESS) {
        osip_message_free(raw);
        return;
    }
    Attach(tr, address, port);
    int t1 = timers_.t1_ms;
    tr->ict_context->timer_a_length = t1;
    tr->ict_context->timer_b_length = 64 * t1;
    tr->ict_context->timer_d_length = 64 * t1;
    RestartTimer(&tr->ict_context->timer_b_start, 64 * t1);
    osip_ict_set_destination(tr->ict_context, OsipCopy(address), port);
    osip_event_t* event = osip_new_outgoing_sipmessage(raw);
    event->transactionid = tr->transactionid;
    osip_transaction_add_event(tr, event);
}

void SipStack::AnswerThroughTransaction(std::unique_ptr<SipMessage> response,
                                        const std::string& address, int port) {
    osip_transaction_t* tr = FindServerTransaction(*response);
    if (tr == nullptr) {
        // No transaction left (or never one): the answer goes out on its own.
        if (std::optional<std::string> text = response->ToString()) {
            transport_.Send(*text, address, port);
        }
        return;
    }
    TransactionData* data = DataOf(tr);
    data->address = address;
    data->port = port;
    osip_event_t* event = osip_new_outgoing_sipmessage(response->Release());
    event->transactionid = tr->transactionid;
    osip_transaction_add_event(tr, event);
}

osip_transaction_t* SipStack::FindServerTransaction(const SipMessage& response) {
    // RFC 3261 17.2.3: the request's top Via branch and sent-by, and its method.
    std::string method = response.CSeqMethod();
    osip_list_t* list = &osip_->osip_ist_transactions;
    osip_via_t* via = nullptr;
    osip_message_get_via(response.Raw(), 0, &via);
    std::string branch = response.TopViaBranch();
    if (via == nullptr || branch.empty()) {
        return nullptr;
    }
    for (int i = 0; i < osip_list_size(list); ++i) {
        auto* tr = static_cast<osip_transaction_t*>(osip_list_get(list, i));
        osip_generic_param_t* tr_branch = nullptr;
        if (tr->topvia == nullptr || tr->cseq == nullptr) {
            continue;
        }
        osip_via_param_get_byname(tr->topvia, const_cast<char*>("branch"), &tr_branch);
        if (tr_branch != nullptr && branch == OsipText(tr_branch->gvalue) &&
            OsipText(tr->topvia->host) == OsipText(via->host) &&
            OsipText(tr->topvia->port) == OsipText(via->port) &&
            method == OsipText(tr->cseq->method)) {
            return tr;
        }
    }
    return nullptr;
}

void SipStack::Attach(osip_transaction_t* tr, const std::string& address, int port) {
    osip_transaction_set_your_instance(tr, new TransactionData{this, address, port});
    int t1 = timers_.t1_ms;
    if (tr->ist_context != nullptr) {
        tr->ist_context->timer_g_length = t1;
        tr->ist_context->timer_h_length = 64 * t1;
        tr->ist_context->timer_i_length = timers_.t4_ms;
    }
}

void SipStack::RunTransactions() {
    osip_ict_execute(osip_);
    osip_ist_execute(osip_);
    osip_timers_ict_execute(osip_);
    osip_timers_ist_execute(osip_);
    // The timers queue their events; run them in this same turn.
    osip_ict_execute(osip_);
    osip_ist_execute(osip_);
    non_invite_.RunTimers(std::chrono::steady_clock::now());
    DropStaleServerTransactions();
    for (osip_transaction_t* tr : ended_) {
        FreeTransaction(tr);
    }
    ended_.clear();
    if (dispatched_ > 0) {
        std::lock_guard lock(queue_mutex_);
        unsent_ -= dispatched_;
        dispatched_ = 0;
    }
}

void SipStack::DropStaleServerTransactions() {
    // An INVITE the agent never answers would keep its server transaction forever; after
    // 64 x T1 nobody will answer it any more. One walk along the list: a turn costs as much as
    // the transactions there are, not its square.
    auto limit = std::chrono::milliseconds(64 * timers_.t1_ms);
    auto now = std::chrono::steady_clock::now();
    std::vector<osip_transaction_t*> stale;
    osip_list_iterator_t it;
    for (auto* tr = static_cast<osip_transaction_t*>(
             osip_list_get_first(&osip_->osip_ist_transactions, &it));
         osip_list_iterator_has_elem(it);
         tr = static_cast<osip_transaction_t*>(osip_list_get_next(&it))) {
        bool waiting = tr->state == IST_PRE_PROCEEDING || tr->state == IST_PROCEEDING;
        TransactionData* data = DataOf(tr);
        if (waiting && data != nullptr && now - data->created > limit) {
            stale.push_back(tr);
        }
    }
    for (osip_transaction_t* tr : stale) {
        osip_remove_transaction(osip_, tr);
        FreeTransaction(tr);
    }
}

void SipStack::FreeTransaction(osip_transaction_t* tr) {
    delete DataOf(tr);
    osip_transaction_set_your_instance(tr, nullptr);
    osip_transaction_free(tr);
}

void SipStack::DeliverOwnAnswer(osip_transaction_t* tr, int code) {
    TransactionData* data = DataOf(tr);
    if (tr->orig_request == nullptr || data == nullptr) {
        return;
    }
    osip_message_t* copy = nullptr;
    if (osip_message_clone(tr->orig_request, &copy) != OSIP_SUCCESS) {
        return;
    }
    SipMessage request(copy);
    std::unique_ptr<SipMessage> answer = MakeResponse(request, code);
    if (answer != nullptr) {
        answer->SetSource(data->address.empty() ? "0.0.0.0" : data->address, data->port);
        Deliver(std::move(answer));
    }
}

void SipStack::Deliver(std::unique_ptr<SipMessage> message) {
    {
        std::lock_guard lock(queue_mutex_);
        received_.push_back(std::move(message));
    }
    // The answer of a request that failed to leave from another thread: the owner's thread hands
    // it on at once rather than at the end of its wait.
    if (process_thread_.load() != std::this_thread::get_id()) {
        Wake();
    }
}

int SipStack::OnSend(osip_transaction_t* tr, osip_message_t* message, char* /*host*/, int /*port*/,
                     int /*out*/) {
    TransactionData* data = DataOf(tr);
    if (data == nullptr) {
        return -1;
    }
    std::optional<std::string> text = SipMessage::TextOf(message);
    if (!text || !data->stack->transport_.Send(*text, data->address, data->port)) {
        return -1;
    }
    return 0;
}

void SipStack::OnMessage(int /*type*/, osip_transaction_t* tr, osip_message_t* message) {
    TransactionData* data = DataOf(tr);
    osip_message_t* copy = nullptr;
    if (data == nullptr || osip_message_clone(message, &copy) != OSIP_SUCCESS) {
        return;
    }
    SipStack* stack = data->stack;
    auto delivered = std::make_unique<SipMessage>(copy);
    delivered->SetSource(stack->source_address_.empty() ? "0.0.0.0" : stack->source_address_,
                         stack->source_port_);
    stack->Deliver(std::move(delivered));
}

void SipStack::OnTimeout(int /*type*/, osip_transaction_t* tr, osip_message_t* /*message*/) {
    if (TransactionData* data = DataOf(tr)) {
        data->stack->DeliverOwnAnswer(tr, 408);
    }
}

void SipStack::OnTransportError(int type, osip_transaction_t* tr, int /*error*/) {
    TransactionData* data = DataOf(tr);
    if (data == nullptr) {
        return;
    }
    // RFC 3261 8.1.3.1: a transport failure counts as a 503 answer; a failed answer of ours only
    // ends its server transaction.
    if (type == OSIP_ICT_TRANSPORT_ERROR) {
        data->stack->DeliverOwnAnswer(tr, 503);
    }
}

void SipStack::OnKill(int /*type*/, osip_transaction_t* tr) {
    TransactionData* data = DataOf(tr);
    if (data == nullptr) {
        return;
    }
    osip_remove_transaction(data->stack->osip_, tr);
    data->stack->ended_.push_back(tr);
}

}  // namespace torvex
