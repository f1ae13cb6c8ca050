// A datagram reaching the SIP stack: checked, matched to transactions or delivered, and every
// request the agent gets answered through its transaction, as the user agents do: written
// straight from the request where it may be.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "net/sip_message_builder.h"
#include "net/sip_stack.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A stack without a transport: what it sends goes nowhere.
    torvex::SipStack stack(torvex::SipTimers{1, 1});
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    stack.HandleDatagram(bytes, "127.77.46.9", 5062);
    // The same datagram again, as a retransmission.
    stack.HandleDatagram(bytes, "127.77.46.9", 5062);
    while (std::unique_ptr<torvex::SipMessage> message = stack.Receive()) {
        const torvex::SipTarget source{"127.77.46.9", 5062};
        if (message->IsRequest() && message->Method() != "ACK" &&
            !stack.AnswerAtOnce(*message, 200, "OK", "fuzz", {}, source)) {
            stack.Send(torvex::MakeResponse(*message, 200), source);
        }
    }
    stack.Process(0);
    return 0;
}
