#include "presence/announced_port.h"

#include "foundation/text_helpers.h"
#include "net/port_table.h"
#include "presence/peer_path.h"

namespace torvex {

bool PublicMapping::IsUsable() const {
    return !address.empty() && !StartsWith(address, "0.0.0.0") &&
           !StartsWith(address, "127.0.0.1") && IsPortNumber(port);
}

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
        // The mapped address itself is not announced: the public address of sign-in is.
        const std::optional<PublicMapping> mapped = map(own.local_ip, port);
        if (!mapped || !mapped->IsUsable()) {
            return std::nullopt;
        }
        announced.port = mapped->port;
    }
    return announced;
}

}  // namespace torvex
