/*
 * Gives the offline-messages screen copies of the messages in the contact book and passes its
 * delete requests to the service.
 */
#include "app/screen_cores/offline_msg_screen_core.h"

#include "core/app_core.h"

namespace torvex {

OfflineMsgScreenCore::OfflineMsgScreenCore(AppCore& core) : desks_(core.Subsystems()) {}

std::vector<OfflineMessage> OfflineMsgScreenCore::CopyOfflineMessages() {
    std::vector<OfflineMessage> messages;
    const ContactBook::Reader contacts = desks_.contacts.Read();
    for (const auto& message : contacts.Store().offline_messages) {
        // Copies the message itself and not the pointer to it, so the result stays usable after
        // the reader is gone.
        messages.push_back(*message);
    }
    return messages;
}

void OfflineMsgScreenCore::PostDeleteOfflineMessage(const std::string& mid) {
    desks_.service.PostDeleteOfflineMessage(mid);
}

void OfflineMsgScreenCore::PostDeleteAllOfflineMessages() {
    desks_.service.PostDeleteOfflineMessage("");
}

}  // namespace torvex
