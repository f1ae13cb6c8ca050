// A SIP message from the network: parsed, read through every accessor the user agents use,
// checked as the stack checks it, answered and written back. A written text that the check takes
// as reading alike the received one must read back as itself, and every text the program writes
// itself must be oSIP's own writing of the message, and an answer's transaction key read from its
// text alone must be the one oSIP reads, and a request read without oSIP's parser must be the one
// oSIP reads and finds well formed, with the same answer, and an answer written straight from a
// request must be the one built from it, or the target stops.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "net/peer_user_agent.h"
#include "net/sip_answer_key.h"
#include "net/sip_message.h"
#include "net/sip_message_builder.h"
#include "net/sip_message_check.h"
#include "net/sip_message_writer.h"
#include "net/sip_osip.h"
#include "net/sip_plain_request.h"
#include "net/sip_read_alike.h"

namespace {

void CheckWriting(const torvex::SipMessage& message) {
    const std::optional<std::string> plain = torvex::WritePlainMessage(*message.Raw());
    if (!plain) {
        return;
    }
    osip_message_force_update(message.Raw());
    char* text = nullptr;
    size_t length = 0;
    if (osip_message_to_str(message.Raw(), &text, &length) != 0 || text == nullptr ||
        std::string(text, length) != *plain) {
        __builtin_trap();
    }
    osip_free(text);
}

// The request as the stack takes it from a source, and our answer to it.
std::string AsReceived(torvex::SipMessage& request, const char* source) {
    osip_message_fix_last_via_header(request.Raw(), source, 5060);
    std::string seen = request.ToString().value_or("-");
    if (std::unique_ptr<torvex::SipMessage> answer = torvex::MakeResponse(request, 200, "OK")) {
        answer->SetToTag("fuzz");
        seen += answer->ToString().value_or("-");
    }
    return seen + request.Method() + "|" + request.CallId() + "|" + request.FromUser() + "|" +
           request.BodyText();
}

void CheckWrittenAnswer(const torvex::SipMessage& request) {
    const std::optional<std::string> written = torvex::WritePlainAnswer(
        *request.Raw(), 200, "OK", "fuzz", torvex::PeerUserAgent::AgentHeaders());
    if (!written) {
        return;
    }
    std::unique_ptr<torvex::SipMessage> built = torvex::MakeResponse(request, 200, "OK");
    if (built == nullptr) {
        __builtin_trap();
    }
    if (request.ToTag().empty()) {
        built->SetToTag("fuzz");
    }
    torvex::PeerUserAgent::AddAgentHeaders(*built);
    if (built->ToString() != written) {
        __builtin_trap();
    }
}

void CheckPlainReading(const std::string& text) {
    if (torvex::RepeatsAPartsContentType(text)) {
        return;
    }
    for (const char* source : {"127.0.0.1", "192.0.2.1"}) {
        const std::unique_ptr<torvex::SipMessage> plain = torvex::ReadPlainRequest(text);
        if (plain == nullptr) {
            return;
        }
        const std::unique_ptr<torvex::SipMessage> parsed =
            torvex::SipMessage::Parse(text.c_str(), text.size());
        if (parsed == nullptr ||
            torvex::CheckReceivedMessage(text, *parsed->Raw()) != torvex::SipCheck::kWellFormed ||
            AsReceived(*plain, source) != AsReceived(*parsed, source)) {
            __builtin_trap();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    CheckPlainReading(text);
    std::unique_ptr<torvex::SipMessage> message = torvex::SipMessage::Parse(text.c_str(), size);
    if (message == nullptr) {
        return 0;
    }
    if (const std::optional<torvex::AnswerKey> answer = torvex::ReadAnswerKey(text);
        answer && (answer->key != torvex::ClientTransactionKey(*message) ||
                   answer->status != message->StatusCode())) {
        __builtin_trap();
    }
    if (const std::optional<std::string> written = message->ToString();
        written && torvex::ReadAlike(text, *written)) {
        const std::unique_ptr<torvex::SipMessage> again =
            torvex::SipMessage::Parse(written->data(), written->size());
        if (again == nullptr || again->ToString() != written) {
            __builtin_trap();
        }
    }
    CheckWriting(*message);
    torvex::CheckReceivedMessage(text, *message->Raw());
    message->Method();
    message->StatusCode();
    message->ReasonPhrase();
    torvex::SipTarget::FromUri(message->RequestUri());
    message->CallId();
    message->CSeqNumber();
    message->CSeqMethod();
    message->FromTag();
    message->ToTag();
    message->FromUser();
    message->ToUser();
    message->ViaCount();
    message->TopViaBranch();
    message->TopViaRport();
    torvex::SipTarget::FromUri(message->FirstContactUri());
    message->RecordRoutes();
    message->Header("Expires");
    message->BodyText();
    message->ToString();
    if (message->IsRequest()) {
        CheckWrittenAnswer(*message);
        if (std::unique_ptr<torvex::SipMessage> answer = torvex::MakeResponse(*message, 200)) {
            answer->ToString();
            CheckWriting(*answer);
        }
    }
    if (std::unique_ptr<torvex::SipMessage> copy = message->Clone()) {
        copy->SetToTag("t1");
        copy->SetTopViaBranch("z9hG4bKfuzz");
        copy->ToString();
        CheckWriting(*copy);
    }
    return 0;
}
