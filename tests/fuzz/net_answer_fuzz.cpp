// What proxies and gateways send the plug-ins' network library: an HTTP answer's head, then a
// gateway answer's body; the same bytes as SOCKS 4 and SOCKS 5 answers and as an NTLM
// challenge. The first byte chooses the pieces the answer arrives in.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "foundation/text_helpers.h"
#include "im/http_answer_reader.h"
#include "im/net_stream.h"
#include "im/ntlm_exchange.h"
#include "im/socks_client.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    const size_t piece = data[0] % 16 == 0 ? SIZE_MAX : data[0] % 16;
    const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    const torvex::NetDeadline deadline = torvex::DeadlineIn(1000);

    torvex::MemoryStream answer(bytes, piece);
    torvex::HttpAnswerHead head;
    std::optional<size_t> length;
    std::string body;
    if (torvex::ReadAnswerHead(answer, deadline, head) == 0 &&
        torvex::ContentLength(head, torvex::kMaxGatewayBody, length) == 0) {
        torvex::ReadGatewayBody(answer, length, deadline, body);
    }
    torvex::MemoryStream status_only(bytes, piece);
    torvex::HttpStatusLine status;
    torvex::PeekStatusLine(status_only, deadline, status);

    const torvex::SocksRequest request{"127.77.70.1", 80, false, true, "user", "password"};
    torvex::MemoryStream socks4(bytes, piece);
    torvex::SocksConnect4(socks4, request);
    torvex::MemoryStream socks5(bytes, piece);
    torvex::SocksConnect5(socks5, request);

    const torvex::NtlmExchange exchange("user@domain", "password");
    exchange.Respond(torvex::Base64Encode(bytes.data(), bytes.size()));
    return 0;
}
