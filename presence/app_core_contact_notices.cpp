// What the contact operations and their answers ask of the notifications to peers.
//
// TODO(scaffold): the presence notifications' issue writes and sends the documents; until then
// no peer is told anything, and the sign-out goes straight to the service.

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/app_core.h"
#include "service/contact_commands.h"

namespace torvex {

void AppCore::QueueSignOutNotice(const std::string& sid) {
    if (!worker_) {
        return;
    }
    auto command = std::make_unique<SignOutCommand>();
    command->sid = sid;
    worker_->Post(std::move(command));
}

void AppCore::BroadcastPresence() {}
void AppCore::BroadcastSignIn(int32_t /*presence*/) {}
void AppCore::RequestCustomPictures(const std::vector<std::string>& /*aids*/) {}
void AppCore::NotifyPeerContactAdded(const std::string& /*rid*/) {}
void AppCore::NotifyPeerCancelPending(std::unique_ptr<ContactRequest> /*request*/) {}
void AppCore::NotifyPeerAllow(const std::string& /*rid*/, const std::string& /*cid*/) {}
void AppCore::NotifyPeerDeny(const std::string& /*rid*/,
                             std::unique_ptr<ContactRecord> /*requester*/) {}
void AppCore::NotifyPeerSignIn(const std::string& /*cid*/, uint8_t /*blocked*/) {}
void AppCore::NotifyPeerContactDeleted(std::unique_ptr<ContactRecord> /*former*/) {}
void AppCore::NotifyContactOfSelf(const std::string& /*cid*/) {}

}  // namespace torvex
