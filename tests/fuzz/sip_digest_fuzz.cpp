// A 401 or 407 answer whose digest challenge a request answers.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "net/sip_digest.h"
#include "net/sip_message_builder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::unique_ptr<torvex::SipMessage> challenge = torvex::SipMessage::Parse(text.c_str(), size);
    if (challenge == nullptr) {
        return 0;
    }
    std::unique_ptr<torvex::SipMessage> request =
        torvex::MakeRegister("sip:provider.invalid", "ME <sip:ME@provider.invalid>",
                             "ME <sip:ME@provider.invalid>", "", {"127.77.46.9", 5060});
    if (request != nullptr &&
        torvex::AddDigestAnswer(*request, *challenge, "ME", "secret", "0a4f113b", 1)) {
        request->ToString();
    }
    return 0;
}
