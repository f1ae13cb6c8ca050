#include "presence/announced_port.h"

#include "core/foundation/text_helpers.h"
#include "net/port_table.h"
#include "presence/peer_path.h"

namespace torvex {
namespace {

bool IsUnusableMapping(const std::string& address) {
    return address.empty() || StartsWith(address, "0.0.0.0") || StartsWith(address, "127.0.0.1");
}

}  // namespace

std::optional<AnnouncedPort> AnnounceUdpPort(PortTable* ports, const AddressProfile& own,
                                             std::string_view contact_nat_ip,
                                             const PortMapper& map) {
    if (ports == nullptr) {
        return std::nullopt;
    }
    const int port = ports->OpenUdpPort();
    if (port <= 0) {
        return std::nullopt;
    }
    // Only the number is wanted: the engine binds the port itself when it starts.
    ports->ClosePort(port);
    AnnouncedPort announced;
    announced.local_ip = own.local_ip;
    announced.local_port = static_cast<uint32_t>(port);
    announced.ip = own.local_ip;
    announced.port = port;
    announced.public_path = ChoosePeerPath(contact_nat_ip, own.nat_ip) == PEER_PATH_PUBLIC;
    if (!announced.public_path) {
        return announced;
    }
    announced.ip = own.nat_ip;
    if (own.preserve_port == 0) {
        int mapped_port = 0;
        std::string mapped_address;
        // The mapped address itself is not announced: the public address of sign-in is.
        if (!map(port, mapped_port, mapped_address) || IsUnusableMapping(mapped_address) ||
            !IsPortNumber(mapped_port)) {
            return std::nullopt;
        }
        announced.port = mapped_port;
    }
    return announced;
}

}  // namespace torvex
