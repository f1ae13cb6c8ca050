#include "net/register_uat.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>

#include "foundation/text_helpers.h"
#include "net/proxy_user_agent.h"
#include "net/sip_digest.h"
#include "net/sip_message.h"
#include "net/sip_message_builder.h"

namespace torvex {

namespace {

// The lifetime of a 200: its Contact's expires parameter, else its Expires header, else what was
// asked; never longer than asked.
int32_t GrantedSeconds(const SipMessage& response, int32_t asked) {
    int32_t granted = response.FirstContactExpires();
    if (granted < 0) {
        const std::string header = response.Header("Expires");
        granted = header.empty() || header.find_first_not_of("0123456789") != std::string::npos ||
                          header.size() > 9
                      ? -1
                      : std::atoi(header.c_str());
    }
    return granted <= 0 ? asked : std::min(granted, asked);
}

}  // namespace

void RegisterUAT::Begin() {
    std::lock_guard lock(lock_);
    SendRegister(nullptr);
}

void RegisterUAT::End() {
    std::lock_guard lock(lock_);
    ending_ = true;
    retried_ = false;
}

void RegisterUAT::SendRegister(const SipMessage* challenge) {
    const SipAccount& account = account_;
    const std::string display =
        account.has_identity ? account.identity
                             : (account.dial_in.empty() ? agent_.DisplayName() : account.dial_in);
    const std::string address =
        Format("<sip:%s@%s>", account.OwnUser().c_str(), account.server_host.c_str());
    const std::string name = SipDisplayName(display);
    const std::string from = name.empty() ? address : name + " " + address;
    const std::string contact = Format("<sip:%s@%s:%d>", account.OwnUser().c_str(),
                                       agent_.PublicAddress().c_str(), agent_.PublicPort());
    std::unique_ptr<SipMessage> request =
        MakeRegister("sip:" + account.domain, from, from, contact, agent_.Via());
    if (request == nullptr) {
        return;
    }
    request->SetTopViaTransport("UDP");
    request->SetHeader("Expires", ending_ ? "0" : std::to_string(agent_.RegisterExpires()));
    request->SetCallId(call_id_);
    if (challenge != nullptr) {
        // Nonce counts start at 1 (RFC 2617 3.2.2); each challenge is answered once.
        AddDigestAnswer(*request, *challenge, account.user_name, account.password,
                        agent_.InstanceId(), 1);
    }
    request->SetCSeqNumber(agent_.NextSequence());
    agent_.Send(std::move(request), {account.server_host, account.server_port});
}

bool RegisterUAT::Process(const SipMessage& message) {
    std::lock_guard lock(lock_);
    if (message.IsRequest()) {
        return false;
    }
    const int code = message.StatusCode();
    if ((code == 401 || code == 407) && !retried_) {
        retried_ = true;
        SendRegister(&message);
        return false;
    }
    if (code == 100) {
        return false;
    }
    success_ = code == 200 && !ending_ ? 1 : 0;
    if (success_ == 1) {
        granted_seconds_ = GrantedSeconds(message, agent_.RegisterExpires());
        answered_from_ = message.SourceAddress();
    }
    return true;
}

void RegisterUAT::Finish() {
    if (!ending_) {
        agent_.OnRegistrationResult(account_.name, success_, granted_seconds_, answered_from_);
    }
}

}  // namespace torvex
