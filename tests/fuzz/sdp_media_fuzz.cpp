// A provider's session description, as the call code reads the far end's media from it.
#include <cstddef>
#include <cstdint>
#include <string>

#include "calls/sdp_media.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string sdp(reinterpret_cast<const char*>(data), size);
    torvex::SdpMedia media = torvex::ParseSdpMedia(sdp);
    torvex::ProviderCodecName(media.payload);
    return 0;
}
