#include <cstddef>
#include <cstdint>

#include "deskshare/ds_memory_stream.h"
#include "deskshare/rfb_codec.h"

// The screen server's reading of viewer messages, message after message until one ends it.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    torvex::DSMemoryInStream in({data, size});
    torvex::ClientMessage message;
    while (in.Remaining() > 0 && torvex::RfbCodec::ReadClientMessage(in, message)) {
    }
    return 0;
}
