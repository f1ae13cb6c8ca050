#include "calls/sdp_media.h"

#include <gtest/gtest.h>

#include <string>

#include "net/provider_sdp.h"

namespace torvex {
namespace {

TEST(SdpMediaTest, ReadsAddressPortAndFirstPayloadOfAProvidersDescription) {
    SdpMedia ours = ParseSdpMedia(MakeProviderSdp("203.0.113.7", 16000));
    EXPECT_EQ(ours.address, "203.0.113.7");
    EXPECT_EQ(ours.port, 16000);
    EXPECT_EQ(ours.payload, "18");
    EXPECT_EQ(ProviderCodecName(ours.payload), "G729");

    struct Case {
        const char* sdp;
        const char* address;
        int32_t port;
        const char* codec;
    };
    const Case cases[] = {
        // A connection line ending in CR LF, and one ending in LF alone.
        {"c=IN IP4 192.0.2.1\r\nm=audio 4000 RTP/AVP 8\r\na=rtpmap:8 PCMA/8000\r\n", "192.0.2.1",
         4000, "PCMA"},
        {"c=IN IP4 192.0.2.2\nm=audio 4002 RTP/AVP 3\na=rtpmap:3 GSM/8000\n", "192.0.2.2", 4002,
         "GSM"},
        // Without an rtpmap line the codec is PCMU; a payload only of events names no codec.
        {"c=IN IP4 192.0.2.3\r\nm=audio 4004 RTP/AVP 0\r\n", "192.0.2.3", 4004, "PCMU"},
        {"c=IN IP4 192.0.2.4\r\nm=audio 4006 RTP/AVP 101\r\na=rtpmap:101 telephone-event/8000",
         "192.0.2.4", 4006, ""},
        // What is no address, port or payload is left empty.
        {"c=IN IP4 <script>\r\nm=audio 99999 RTP/AVP 0\r\na=rtpmap:x\r\n", "", 0, ""},
        {"c=IN IP4 192.0.2.5", "192.0.2.5", 0, "PCMU"},
        {"", "", 0, "PCMU"},
    };
    for (const Case& c : cases) {
        SdpMedia media = ParseSdpMedia(c.sdp);
        EXPECT_EQ(media.address, c.address) << c.sdp;
        EXPECT_EQ(media.port, c.port) << c.sdp;
        EXPECT_EQ(ProviderCodecName(media.payload), c.codec) << c.sdp;
    }
}

}  // namespace
}  // namespace torvex
