// The peer agent's requests made from a contact's texts: the input read as the service's answer,
// each contact and request entry in it addressed as the agent addresses it, and the input's
// first two "|"-separated parts taken as a login and an address, unread, as if a reader had let
// them through. Whatever the texts, a request is either not made or carries the header lines of
// every request, and a peer reads the To user that was made.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/text_helpers.h"
#include "net/peer_user_agent.h"
#include "net/sip_message.h"
#include "net/socket_address.h"
#include "service/contact_answer.h"
#include "service/http_request.h"
#include "service/service_answer.h"
#include "tests/support/sip_header_names.h"

namespace {

std::unique_ptr<torvex::SipMessage> Request(const std::string& login, const std::string& host) {
    const torvex::PeerRequestAddress address{.from = "ALICE",
                                             .to = torvex::ToUpper(login),
                                             .from_host = "127.77.61.1",
                                             .from_port = "40000",
                                             .to_host = host,
                                             .to_port = "40001",
                                             .body = "x"};
    return torvex::PeerUserAgent::MakePeerRequest("MESSAGE", address, "call-1", 7,
                                                  {"127.77.61.1", 40000});
}

void Check(const std::string& login, const std::string& host) {
    static const std::vector<std::string> usual =
        torvex::test::SipHeaderNames(*Request("BOB", "127.77.61.2")->ToString());
    const std::unique_ptr<torvex::SipMessage> request = Request(login, host);
    if (request == nullptr) {
        return;
    }
    const std::optional<std::string> text = request->ToString();
    if (!text || torvex::test::SipHeaderNames(*text) != usual) {
        __builtin_trap();
    }
    const std::unique_ptr<torvex::SipMessage> again =
        torvex::SipMessage::Parse(text->data(), text->size());
    if (again == nullptr || again->ToUser() != request->ToUser()) {
        __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    std::string answer = input;
    torvex::UnwrapServiceAnswer(answer);
    torvex::ServiceAnswer document;
    if (document.Parse(answer)) {
        document.Root().Walk([](std::string_view, const torvex::AnswerNode& child) {
            const torvex::ContactRecord contact = torvex::ReadContact(child);
            const torvex::ContactRequest request = torvex::ReadContactRequest(child);
            // What the reader keeps is a numeric address or none.
            for (const std::string* address :
                 {&contact.ip, &contact.nat_ip, &request.ip, &request.nat_ip}) {
                if (!torvex::IsNumericIpv4(*address)) {
                    __builtin_trap();
                }
            }
            Check(contact.login_id, contact.ip);
            Check(contact.login_id, contact.nat_ip);
            return true;
        });
    }
    const size_t first = input.find('|');
    const size_t second = first == std::string::npos ? first : input.find('|', first + 1);
    if (second != std::string::npos) {
        Check(input.substr(0, first), input.substr(first + 1, second - first - 1));
    }
    return 0;
}
