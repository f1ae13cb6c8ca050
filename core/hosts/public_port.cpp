/*
 * Asks a STUN server which public address and port a local port appears under. The server's name
 * is handed on still enciphered, together with its key.
 */
#include "core/hosts/public_port.h"

#include "foundation/configuration_texts.h"
#include "net/stun_nat_detection.h"

namespace torvex {

std::optional<PublicMapping> MapPublicPortByStun(const ConfigurationTexts& texts,
                                                 const std::string& local_ip, int32_t local_port) {
    PublicMapping mapping;
    if (!StunGetMappedAddress(texts.Key(), texts.Enciphered(kConfigStunServer), local_ip,
                              local_port, mapping.port, mapping.address)) {
        // A failed query drops the mapping, so callers never see one that is partly filled.
        return std::nullopt;
    }
    return mapping;
}

}  // namespace torvex
