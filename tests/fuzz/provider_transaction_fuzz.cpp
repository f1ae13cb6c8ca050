// A SIP message from a provider, handled by a call (placed by us, or ringing from the provider)
// and by a registration. The agent is never started, so nothing leaves and nothing is posted.
#include <cstddef>
#include <cstdint>
#include <string>

#include "net/call_uat.h"
#include "net/proxy_user_agent.h"
#include "net/register_uat.h"
#include "net/sip_message.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::unique_ptr<torvex::SipMessage> message = torvex::SipMessage::Parse(text.c_str(), size);
    if (message == nullptr) {
        return 0;
    }
    static torvex::ProxyUserAgent agent;
    torvex::SipAccount account;
    account.name = "PSTN";
    account.server_host = "192.0.2.1";
    account.user_name = "ann";
    account.early_media = true;

    torvex::CallUAT outgoing(agent, account, 16000);
    outgoing.SetDialText("100");
    outgoing.Begin();
    outgoing.Process(*message);
    outgoing.Process(*message);
    outgoing.End();

    torvex::CallUAT incoming(agent, account, 0, message->CallId());
    incoming.Process(*message);
    incoming.Answer(16002);
    incoming.Process(*message);
    incoming.End();

    torvex::RegisterUAT registration(agent, account);
    registration.Begin();
    registration.Process(*message);
    registration.Process(*message);
    return 0;
}
