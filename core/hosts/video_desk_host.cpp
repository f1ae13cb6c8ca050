/*
 * Finds the public mapping of a video port through the STUN query that the share desk's host also
 * uses, and sends peer messages through the hub. A failed query gives no mapping.
 */
#include "core/hosts/video_desk_host.h"

#include "core/app_core.h"
#include "core/hosts/public_port.h"

namespace torvex {

std::optional<PublicMapping> VideoDeskHost::MapPublicPort(const std::string& local_ip,
                                                          int32_t local_port) {
    return MapPublicPortByStun(hub_.Configuration(), local_ip, local_port);
}

void VideoDeskHost::SendPeerMessageTo(const ContactRecord& contact, const std::string& body) {
    hub_.SendPeerMessageTo(contact, body);
}

}  // namespace torvex
