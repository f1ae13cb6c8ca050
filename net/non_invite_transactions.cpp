#include "net/non_invite_transactions.h"

#include <algorithm>
#include <initializer_list>
#include <optional>
#include <vector>

#include "net/sip_answer_key.h"
#include "net/sip_message_builder.h"
#include "net/sip_osip.h"

namespace torvex {

namespace {

std::string_view TextOrEmpty(const char* text) {
    return text != nullptr ? std::string_view(text) : std::string_view();
}

const osip_via_t* TopViaOf(const osip_message_t* message) {
    return static_cast<const osip_via_t*>(osip_list_get(&message->vias, 0));
}

std::string_view BranchOf(const osip_via_t* via) {
    osip_generic_param_t* branch = nullptr;
    if (via != nullptr) {
        osip_via_param_get_byname(const_cast<osip_via_t*>(via), const_cast<char*>("branch"),
                                  &branch);
    }
    return branch != nullptr ? TextOrEmpty(branch->gvalue) : std::string_view();
}

std::string_view TagOf(const osip_from_t* address) {
    osip_generic_param_t* tag = nullptr;
    if (address != nullptr) {
        osip_uri_param_get_byname(const_cast<osip_list_t*>(&address->gen_params),
                                  const_cast<char*>("tag"), &tag);
    }
    return tag != nullptr ? TextOrEmpty(tag->gvalue) : std::string_view();
}

std::string Joined(std::initializer_list<std::string_view> parts) {
    std::string key;
    for (std::string_view part : parts) {
        key += part;
        key += '|';
    }
    return key;
}

std::string_view CSeqNumber(const osip_message_t* message) {
    return message->cseq != nullptr ? TextOrEmpty(message->cseq->number) : std::string_view();
}

std::string_view CSeqMethod(const osip_message_t* message) {
    return message->cseq != nullptr ? TextOrEmpty(message->cseq->method) : std::string_view();
}

// What finds a server transaction (RFC 3261 17.2.3): the top Via's branch and sent-by, and the
// method. A branch without the magic cookie comes from an older peer, whose requests are told
// apart by Call-ID, From tag and CSeq as well; the answer copies all of them.
std::string ServerKey(const SipMessage& message) {
    const osip_message_t* raw = message.Raw();
    const osip_via_t* via = TopViaOf(raw);
    const std::string_view branch = BranchOf(via);
    const std::string_view host = via != nullptr ? TextOrEmpty(via->host) : "";
    const std::string_view port = via != nullptr ? TextOrEmpty(via->port) : "";
    if (branch.starts_with("z9hG4bK")) {
        return Joined({branch, host, port, CSeqMethod(raw)});
    }
    return Joined({branch, host, port, CSeqMethod(raw),
                   raw->call_id != nullptr ? TextOrEmpty(raw->call_id->number) : "",
                   TagOf(raw->from), CSeqNumber(raw)});
}

}  // namespace

NonInviteTransactions::Clock::time_point NonInviteTransactions::StartClient(
    std::unique_ptr<SipMessage> request, const std::string& address, int port, SipAnswers answers) {
    const std::optional<std::string> text = request->ToString();
    if (!text) {
        DeliverOwnAnswer(*request, address, port, 503);
        return Clock::time_point::max();
    }
    const Clock::time_point now = Clock::now();
    const std::string key = ClientTransactionKey(*request);
    Client client{*text, address, port, now + T1(), T1(), now + 64 * T1(), false, answers};
    {
        // Kept before the request leaves: the answer may come back at once, on another thread.
        std::lock_guard lock(mutex_);
        clients_.insert_or_assign(key, std::move(client));
    }
    if (host_.SendText(*text, address, port)) {
        return now + T1();
    }
    FailClient(key);
    return Clock::time_point::max();
}

void NonInviteTransactions::TakeAnswer(std::unique_ptr<SipMessage> answer) {
    {
        std::lock_guard lock(mutex_);
        const auto found = clients_.find(ClientTransactionKey(*answer));
        if (found == clients_.end()) {
            // No transaction of ours expects it, or it ended: a retransmitted final answer.
            return;
        }
        const SipAnswers answers = found->second.answers;
        Advance(found, answer->StatusCode());
        if (answers != SipAnswers::kHandedOn) {
            return;
        }
    }
    host_.Deliver(std::move(answer));
}

bool NonInviteTransactions::TakeUnheededAnswer(std::string_view text) {
    const std::optional<AnswerKey> answer = ReadAnswerKey(text);
    if (!answer) {
        return false;
    }
    std::lock_guard lock(mutex_);
    const auto found = clients_.find(answer->key);
    if (found == clients_.end() || found->second.answers != SipAnswers::kOnlyEnd) {
        return false;
    }
    Advance(found, answer->status);
    return true;
}

void NonInviteTransactions::Advance(Clients::iterator client, int status) {
    if (status < 200) {
        client->second.proceeding = true;
        client->second.interval = T2();
    } else {
        clients_.erase(client);
    }
}

void NonInviteTransactions::TakeRequest(std::unique_ptr<SipMessage> request) {
    std::string key = ServerKey(*request);
    std::optional<Resend> again;
    {
        std::lock_guard lock(mutex_);
        const auto [found, started] = servers_.try_emplace(std::move(key));
        Server& server = found->second;
        if (started) {
            KeepUntil(found->first, server, Clock::now() + 64 * T1());
        } else if (!server.answer.empty()) {
            again = Resend{server.answer, server.address, server.port};
        } else {
            // A retransmission while the agent has not answered yet.
            return;
        }
    }
    if (again) {
        host_.SendText(again->text, again->address, again->port);
        return;
    }
    host_.Deliver(std::move(request));
}

bool NonInviteTransactions::Answer(const SipMessage& answer, const std::string& address, int port) {
    const std::optional<std::string> text = answer.ToString();
    if (!text) {
        return false;
    }
    return AnswerWith(*text, ServerKey(answer), answer.StatusCode(), address, port);
}

bool NonInviteTransactions::AnswerRequest(const SipMessage& request, const std::string& answer,
                                          int status, const std::string& address, int port) {
    return AnswerWith(answer, ServerKey(request), status, address, port);
}

bool NonInviteTransactions::AnswerWith(const std::string& text, const std::string& key, int status,
                                       const std::string& address, int port) {
    const bool final = status >= 200;
    {
        std::lock_guard lock(mutex_);
        const auto found = servers_.find(key);
        if (found != servers_.end() && !found->second.completed) {
            Server& server = found->second;
            server.answer = text;
            server.address = address;
            server.port = port;
            if (final) {
                server.completed = true;
                KeepUntil(key, server, Clock::now() + 64 * T1());
            }
        }
    }
    if (host_.SendText(text, address, port)) {
        return true;
    }
    // A failed answer ends its transaction: a retransmitted request then reaches the agent again.
    std::lock_guard lock(mutex_);
    servers_.erase(key);
    return false;
}

void NonInviteTransactions::RunTimers(Clock::time_point now) {
    std::vector<std::pair<std::string, Resend>> resends;
    std::vector<Client> timed_out;
    {
        std::lock_guard lock(mutex_);
        for (auto it = clients_.begin(); it != clients_.end();) {
            Client& client = it->second;
            if (now >= client.deadline) {
                timed_out.push_back(std::move(client));
                it = clients_.erase(it);
                continue;
            }
            if (now >= client.next_send) {
                resends.emplace_back(it->first, Resend{client.text, client.address, client.port});
                client.interval = client.proceeding ? T2() : std::min(2 * client.interval, T2());
                client.next_send = now + client.interval;
            }
            ++it;
        }
        ForgetExpired(now);
    }
    for (const auto& [key, resend] : resends) {
        if (host_.SendText(resend.text, resend.address, resend.port)) {
            continue;
        }
        // A retransmission that cannot leave fails the transaction as the first send would.
        FailClient(key);
    }
    for (const Client& client : timed_out) {
        DeliverOwnAnswer(client, 408);
    }
}

NonInviteTransactions::Clock::time_point NonInviteTransactions::NextDue() const {
    std::lock_guard lock(mutex_);
    Clock::time_point due = Clock::time_point::max();
    for (const auto& [key, client] : clients_) {
        due = std::min({due, client.next_send, client.deadline});
    }
    if (!server_expiry_.empty()) {
        // An overtaken entry only makes the turn come early.
        due = std::min(due, server_expiry_.front().first);
    }
    return due;
}

void NonInviteTransactions::KeepUntil(const std::string& key, Server& server,
                                      Clock::time_point expires) {
    server.expires = expires;
    server_expiry_.emplace_back(expires, key);
}

void NonInviteTransactions::ForgetExpired(Clock::time_point now) {
    while (!server_expiry_.empty() && server_expiry_.front().first <= now) {
        const auto found = servers_.find(server_expiry_.front().second);
        if (found != servers_.end() && found->second.expires <= now) {
            servers_.erase(found);
        }
        server_expiry_.pop_front();
    }
}

void NonInviteTransactions::FailClient(const std::string& key) {
    std::unique_lock lock(mutex_);
    const auto found = clients_.find(key);
    if (found == clients_.end()) {
        return;
    }
    Client failed = std::move(found->second);
    clients_.erase(found);
    lock.unlock();
    DeliverOwnAnswer(failed, 503);
}

void NonInviteTransactions::DeliverOwnAnswer(const Client& client, int code) {
    if (std::unique_ptr<SipMessage> request =
            SipMessage::Parse(client.text.data(), client.text.size())) {
        DeliverOwnAnswer(*request, client.address, client.port, code);
    }
}

void NonInviteTransactions::DeliverOwnAnswer(const SipMessage& request, const std::string& address,
                                             int port, int code) {
    if (std::unique_ptr<SipMessage> answer = MakeResponse(request, code)) {
        answer->SetSource(address.empty() ? "0.0.0.0" : address, port);
        host_.Deliver(std::move(answer));
    }
}

}  // namespace torvex
