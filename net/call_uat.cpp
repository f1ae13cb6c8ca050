#include "net/call_uat.h"

#include <algorithm>
#include <mutex>
#include <utility>

#include "commands/provider_commands.h"
#include "foundation/text_helpers.h"
#include "net/provider_sdp.h"
#include "net/proxy_user_agent.h"
#include "net/sip_digest.h"
#include "net/sip_message_builder.h"

namespace torvex {

CallUAT::CallUAT(ProxyUserAgent& agent, const SipAccount& account, int32_t media_port,
                 std::string call_id)
    : UAT(agent, account, kUatCall, std::move(call_id)),
      attributes_(kProviderSdpAttributes),
      media_port_(media_port),
      current_public_port_(agent.PublicPort()) {}

void CallUAT::Begin() {
    std::lock_guard lock(lock_);
    local_uri_ = Format("sip:%s@%s", account_.OwnUser().c_str(), account_.server_host.c_str());
    remote_uri_ = Format("sip:%s@%s", dial_.c_str(), account_.server_host.c_str());
    SendInvite(nullptr);
}

void CallUAT::End() {
    std::lock_guard lock(lock_);
    if (ended_) {
        return;
    }
    ended_ = true;
    if (answered_) {
        SendBye();
    } else if (received_invite_ != nullptr) {
        Respond(603);
    } else if (!cancel_sent_) {
        SendCancel();
    }
}

void CallUAT::Cancel() {
    std::lock_guard lock(lock_);
    if (!ended_ && !answered_ && !cancel_sent_ && received_invite_ == nullptr) {
        SendCancel();
    }
}

void CallUAT::Decline(int32_t status) {
    std::lock_guard lock(lock_);
    if (!ended_ && !answered_ && received_invite_ != nullptr) {
        ended_ = true;
        Respond(status);
    }
}

void CallUAT::Answer(int32_t media_port) {
    std::lock_guard lock(lock_);
    if (ended_ || answered_ || received_invite_ == nullptr) {
        return;
    }
    media_port_ = media_port;
    answered_ = true;
    Respond(200);
    answered_at_ = std::chrono::steady_clock::now();
    answer_wait_ = std::chrono::milliseconds(agent_.Timers().t1_ms);
    next_answer_ = answered_at_ + answer_wait_;
}

bool CallUAT::Tick(std::chrono::steady_clock::time_point now) {
    std::lock_guard lock(lock_);
    if (ended_ || !answered_ || received_invite_ == nullptr || acknowledged_ ||
        now < next_answer_) {
        return false;
    }
    const auto give_up = answered_at_ + 64 * std::chrono::milliseconds(agent_.Timers().t1_ms);
    if (now >= give_up) {
        // The provider never confirmed the call; it is ended on both sides.
        ended_ = true;
        SendBye();
        tell_ended_ = true;
        return true;
    }
    Respond(200);
    answer_wait_ = std::min(2 * answer_wait_, std::chrono::milliseconds(agent_.Timers().t2_ms));
    next_answer_ = std::min(now + answer_wait_, give_up);
    return false;
}

void CallUAT::Finish() {
    bool tell;
    {
        std::lock_guard lock(lock_);
        tell = tell_ended_;
    }
    if (tell) {
        agent_.Post(std::make_unique<PstnCallCommand>(CMD_PSTN_CALL_ENDED, call_id_));
    }
}

bool CallUAT::Process(const SipMessage& message) {
    std::lock_guard lock(lock_);
    if (ended_) {
        return true;
    }
    ended_ = message.IsResponse() ? HandleResponse(message) : HandleRequest(message);
    return ended_;
}

bool CallUAT::HandleResponse(const SipMessage& response) {
    // Answers to our CANCEL and BYE change nothing.
    if (response.CSeqMethod() != "INVITE" || received_invite_ != nullptr) {
        return false;
    }
    const int rport = response.TopViaRport();
    if (rport > 0 && rport != current_public_port_) {
        current_public_port_ = rport;
    }
    const int code = response.StatusCode();
    const std::string& id = call_id_;
    if (code == 401 || code == 407) {
        if (!retried_) {
            retried_ = true;
            SendInvite(&response);
            return false;
        }
        agent_.Post(std::make_unique<PstnCallCommand>(CMD_PSTN_CALL_FAILED, id));
        return true;
    }
    if (code == 183) {
        std::string body = response.BodyText();
        if (account_.early_media && !body.empty() && !early_media_ && !answered_) {
            early_media_ = true;
            agent_.Post(
                std::make_unique<PstnCallSdpCommand>(CMD_PSTN_EARLY_MEDIA, id, std::move(body)));
        }
        return false;
    }
    if (code < 200) {
        return false;
    }
    if (code < 300) {
        if (answered_) {
            // The far end did not hear our ACK and sends its 200 again.
            SendAck();
            return false;
        }
        TakeDialog(response);
        answered_ = true;
        SendAck();
        std::string body = response.BodyText();
        if (cancel_sent_ || body.empty()) {
            // Answered although we cancelled, or with nothing to send media to: the call is
            // taken and ended at once, so that the far end does not hold it open.
            SendBye();
            if (!cancel_sent_) {
                agent_.Post(std::make_unique<PstnCallCommand>(CMD_PSTN_CALL_FAILED, id));
            }
            return true;
        }
        if (early_media_) {
            agent_.Post(std::make_unique<PstnCallCommand>(CMD_PSTN_CALL_CONFIRMED, id));
        } else {
            agent_.Post(
                std::make_unique<PstnCallSdpCommand>(CMD_PSTN_CALL_ANSWERED, id, std::move(body)));
        }
        return false;
    }
    // The stack has acknowledged every final failure.
    if (code == 487 && cancel_sent_) {
        return true;
    }
    if (code == 486) {
        agent_.Post(std::make_unique<PstnBusyCommand>());
    }
    agent_.Post(std::make_unique<PstnCallCommand>(CMD_PSTN_CALL_FAILED, id));
    return true;
}

bool CallUAT::HandleRequest(const SipMessage& request) {
    const std::string method = request.Method();
    if (method == "BYE") {
        if (std::unique_ptr<SipMessage> ok = MakeResponse(request, 200, "OK")) {
            if (std::optional<std::string> text = ok->ToString()) {
                agent_.SendRawText(*text, account_.server_host, account_.server_port);
            }
        }
        Reply(request, 200);
        tell_ended_ = true;
        return true;
    }
    if (method == "CANCEL") {
        Reply(request, 200);
        // Too late once answered: the call goes on until a BYE.
        if (received_invite_ == nullptr || answered_) {
            return false;
        }
        Respond(487);
        tell_ended_ = true;
        return true;
    }
    if (method == "ACK") {
        acknowledged_ = answered_;
        return false;
    }
    if (method == "INVITE" && !invite_seen_) {
        invite_seen_ = true;
        Ring(request);
        // Without an offer we have nothing to answer with.
        if (received_invite_->BodyText().empty()) {
            Respond(488);
            return true;
        }
        Respond(180);
        agent_.Post(std::make_unique<PstnIncomingCallCommand>(call_id_, account_.name, caller_,
                                                              received_invite_->BodyText()));
    }
    return false;
}

void CallUAT::Ring(const SipMessage& invite) {
    received_invite_ = invite.Clone();
    caller_ = invite.FromUser();
    local_uri_ = invite.ToUri();
    remote_uri_ = invite.FromUri();
    local_tag_ = MakeSipToken(10);
    remote_tag_ = invite.FromTag();
    remote_target_ = invite.FirstContactUri();
    route_set_ = invite.RecordRoutes();
}

void CallUAT::SendInvite(const SipMessage* challenge) {
    std::unique_ptr<SipMessage> request = MakeRequest(
        "INVITE", "<" + remote_uri_ + ">", "<" + local_uri_ + ">", Contact(), agent_.Via());
    if (request == nullptr) {
        return;
    }
    // The INVITE answering a challenge belongs to the same call: same From tag.
    if (local_tag_.empty()) {
        local_tag_ = request->FromTag();
    } else {
        request->SetFromTag(local_tag_);
    }
    request->SetTopViaTransport("UDP");
    request->SetCallId(call_id_);
    if (challenge != nullptr) {
        AddDigestAnswer(*request, *challenge, account_.user_name, account_.password,
                        agent_.InstanceId(), 1);
    }
    request->SetBody(Sdp(), "text/plain");
    invite_cseq_ = agent_.NextSequence();
    request->SetCSeqNumber(invite_cseq_);
    invite_branch_ = request->TopViaBranch();
    agent_.Send(std::move(request), {account_.server_host, account_.server_port});
}

void CallUAT::SendAck() {
    if (std::unique_ptr<SipMessage> ack = MakeDialogRequest("ACK", invite_cseq_)) {
        agent_.Send(std::move(ack), {account_.server_host, account_.server_port});
    }
}

void CallUAT::SendBye() {
    if (std::unique_ptr<SipMessage> bye = MakeDialogRequest("BYE", agent_.NextSequence())) {
        agent_.Send(std::move(bye), {account_.server_host, account_.server_port});
    }
}

void CallUAT::SendCancel() {
    // RFC 3261 9.1: the INVITE's Request-URI, From, To, Call-ID, CSeq number and top Via.
    std::unique_ptr<SipMessage> cancel = MakeRequest(
        "CANCEL", "<" + remote_uri_ + ">", "<" + local_uri_ + ">", Contact(), agent_.Via());
    if (cancel == nullptr) {
        return;
    }
    cancel->SetFromTag(local_tag_);
    cancel->SetCallId(call_id_);
    cancel->SetCSeqNumber(invite_cseq_);
    cancel->ReplaceVias("UDP", agent_.PublicAddress(), agent_.PublicPort(), invite_branch_);
    agent_.Send(std::move(cancel), {account_.server_host, account_.server_port});
    cancel_sent_ = true;
}

void CallUAT::Respond(int code) {
    std::unique_ptr<SipMessage> response = MakeResponse(*received_invite_, code);
    if (response == nullptr) {
        return;
    }
    response->SetToTag(local_tag_);
    if (code < 300) {
        response->SetRecordRoutes(received_invite_->RecordRoutes());
        response->AddContact(Contact());
    }
    if (code == 200) {
        response->SetBody(Sdp(), "text/plain");
    }
    agent_.SendAnswer(std::move(response), *received_invite_, account_);
}

void CallUAT::Reply(const SipMessage& request, int code) {
    if (std::unique_ptr<SipMessage> response = MakeResponse(request, code)) {
        agent_.SendAnswer(std::move(response), request, account_);
    }
}

void CallUAT::TakeDialog(const SipMessage& response) {
    remote_tag_ = response.ToTag();
    remote_target_ = response.FirstContactUri();
    std::vector<std::string> routes = response.RecordRoutes();
    route_set_.assign(routes.rbegin(), routes.rend());
}

std::unique_ptr<SipMessage> CallUAT::MakeDialogRequest(std::string_view method,
                                                       uint32_t cseq) const {
    std::unique_ptr<SipMessage> request = MakeRequest(
        method, "<" + remote_uri_ + ">", "<" + local_uri_ + ">", Contact(), agent_.Via());
    if (request == nullptr ||
        !request->SetRequestUri(remote_target_.empty() ? remote_uri_ : remote_target_)) {
        return nullptr;
    }
    request->SetFromTag(local_tag_);
    if (!remote_tag_.empty()) {
        request->SetToTag(remote_tag_);
    }
    request->SetTopViaTransport("UDP");
    request->SetCallId(call_id_);
    request->SetCSeqNumber(cseq);
    for (const std::string& route : route_set_) {
        request->AddRoute(route);
    }
    return request;
}

std::string CallUAT::Contact() const {
    return Format("<sip:%s@%s:%d>", account_.OwnUser().c_str(), agent_.PublicAddress().c_str(),
                  current_public_port_);
}

std::string CallUAT::Sdp() const {
    return MakeProviderSdp(agent_.PublicAddress(), media_port_, attributes_);
}

}  // namespace torvex
