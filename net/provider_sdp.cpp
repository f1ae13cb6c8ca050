#include "net/provider_sdp.h"

#include "foundation/text_helpers.h"

namespace torvex {

std::string MakeProviderSdp(const std::string& address, int32_t media_port,
                            std::string_view attributes) {
    return Format(
        "v=0\r\no=- 0 0 IN IP4 %s\r\ns=torvex-audio-session\r\nc=IN IP4 %s\r\nt=0 0\r\n"
        "m=audio %d RTP/AVP %s\r\n%s",
        address.c_str(), address.c_str(), media_port, std::string(kProviderPayloads).c_str(),
        std::string(attributes).c_str());
}

}  // namespace torvex
