#include <cstddef>
#include <cstdint>
#include <string>

#include "deskshare/ds_memory_stream.h"
#include "deskshare/rfb_codec.h"
#include "deskshare/rfb_constants.h"

// The viewer's reading of what the screen server sends outside rectangles: the version text,
// ServerInit, then cut texts and the messages it skips, until one ends the connection.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    using torvex::RfbCodec;
    if (size < RfbCodec::kVersionSize) {
        return 0;
    }
    int major = 0;
    int minor = 0;
    RfbCodec::ParseVersion({data, RfbCodec::kVersionSize}, major, minor);
    torvex::DSMemoryInStream in({data + RfbCodec::kVersionSize, size - RfbCodec::kVersionSize});
    torvex::ServerInit init;
    if (!RfbCodec::ReadServerInit(in, init)) {
        return 0;
    }
    uint8_t type = 0;
    while (in.ReadExact(&type, 1)) {
        std::string text;
        const bool read = type == torvex::RFB_SERVER_CUT_TEXT
                              ? RfbCodec::ReadServerCutText(in, text)
                          : type >= 10 ? RfbCodec::SkipServerMessage(in)
                                       : false;
        if (!read) {
            break;
        }
        RfbCodec::ExpandLineFeeds(RfbCodec::StripCarriageReturns(text));
    }
    return 0;
}
