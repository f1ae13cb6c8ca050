#include "app/screen_cores/offline_msg_screen_core.h"

#include "core/app_core.h"

namespace torvex {

std::vector<OfflineMessage> OfflineMsgScreenCore::CopyOfflineMessages() {
    std::vector<OfflineMessage> messages;
    const ContactBook::Reader contacts = core_.ReadContacts();
    for (const auto& message : contacts.Store().offline_messages) {
        messages.push_back(*message);
    }
    return messages;
}

void OfflineMsgScreenCore::PostDeleteOfflineMessage(const std::string& mid) {
    core_.PostDeleteOfflineMessage(mid);
}

void OfflineMsgScreenCore::PostDeleteAllOfflineMessages() {
    core_.PostDeleteAllOfflineMessages();
}

}  // namespace torvex
