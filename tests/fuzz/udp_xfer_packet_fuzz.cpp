// Feeds datagrams to the reader of file-transfer packets, in clear and keyed, and reads every
// part of them that an engine reads: the announce, the abort text and the status bitmap.
#include <cstddef>
#include <cstdint>
#include <span>

#include "foundation/blowfish.h"
#include "transfer/udp_xfer_packet.h"

namespace {

void ReadAll(const torvex::UdpXferPacket& packet) {
    const torvex::XferAnnounce announce = torvex::ReadXferAnnounce(packet);
    if (announce.IsConsistent()) {
        const uint32_t last = torvex::XferLayout::SectionCount(announce.blocks);
        const uint32_t count = torvex::XferLayout::SectionBlocks(packet.section, announce.blocks);
        for (uint32_t i = 0; i < count; ++i) {
            static_cast<void>(torvex::IsXferMissingBit(packet, i));
        }
        static_cast<void>(torvex::XferLayout::FirstBlock(last, announce.blocks));
        static_cast<void>(torvex::XferLayout::BlockLength(packet.block, announce.size));
    }
    static_cast<void>(torvex::ReadXferAbortText(packet));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const auto cipher = torvex::MakeXferCipher("0123456789ABCDEF");
    const std::span<const uint8_t> wire(data, size);
    for (const torvex::Blowfish* key : {static_cast<const torvex::Blowfish*>(nullptr),
                                        static_cast<const torvex::Blowfish*>(cipher.get())}) {
        if (const auto packet = torvex::DecodeXferPacket(wire, key)) {
            ReadAll(*packet);
        }
    }
    return 0;
}
