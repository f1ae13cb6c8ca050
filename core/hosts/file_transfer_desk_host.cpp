/*
 * Gives file transfers what they need from the hub: its worker, the connection speed setting, a
 * public port mapping, messages to a contact and the folder for received files. Values are read at
 * the time of the call, not kept.
 */
#include "core/hosts/file_transfer_desk_host.h"

#include "core/app_core.h"
#include "core/hosts/public_port.h"

namespace torvex {

CommandWorker* FileTransferDeskHost::Worker() const {
    // Can be null: the call table's host tests the same pointer before it queues a message.
    return hub_.Worker();
}

std::string FileTransferDeskHost::ConnectionSpeed() const {
    return hub_.GetSettings().Slot(SettingSlot::kConnectionSpeed);
}

std::optional<PublicMapping> FileTransferDeskHost::MapPublicPort(const std::string& local_ip,
                                                                 int32_t local_port) {
    return MapPublicPortByStun(hub_.Configuration(), local_ip, local_port);
}

void FileTransferDeskHost::SendPeerMessageTo(const ContactRecord& contact,
                                             const std::string& body) {
    hub_.SendPeerMessageTo(contact, body);
}

std::string FileTransferDeskHost::ReceivedFilesFolder() const {
    return hub_.ReceivedFilesFolder();
}

}  // namespace torvex
