// The service client's offline messages: lines left with the service for a contact who cannot
// take them now, and deleting the lines the service kept for the user.

#include "commands/report_callbacks.h"
#include "foundation/text_helpers.h"
#include "service/service_client.h"

namespace torvex {
namespace {

// The operation's paths: one message, or all of the account's.
constexpr size_t kDeleteOnePath = 0;
constexpr size_t kDeleteAllPath = 1;

}  // namespace

bool ServiceClient::PostOfflineMessage(const std::string& cid, const std::string& text) {
    const std::unique_ptr<ContactRecord> contact = host_->CopyContactByCid(cid, true);
    if (contact == nullptr || !TakesOfflineMessage(*contact)) {
        return false;
    }
    const ServiceSession session = host_->SessionIds();
    auto command = std::make_unique<OfflineMessageCommand>();
    command->sid = session.sid;
    command->aid = session.aid;
    command->contact_aid = contact->aid;
    command->data = Base64Encode(text.data(), text.size());
    return host_->Post(std::move(command));
}

void ServiceClient::PostDeleteOfflineMessage(const std::string& mid) {
    const ServiceSession session = host_->SessionIds();
    auto command = std::make_unique<DeleteOfflineMessageCommand>();
    command->sid = session.sid;
    command->aid = session.aid;
    command->mid = mid;
    host_->Post(std::move(command));
}

void ServiceClient::SendOfflineMessage(OfflineMessageCommand& command) {
    SendRequest(WEB_SEND_OFFLINE_MESSAGE, OfflineMessageForm(command));
}

void ServiceClient::DeleteOfflineMessage(DeleteOfflineMessageCommand& command) {
    const bool all = command.mid.empty();
    if (!StartOperation(WEB_DELETE_OFFLINE_MESSAGE, DeleteOfflineMessageForm(command),
                        all ? kDeleteAllPath : kDeleteOnePath,
                        all ? kDeleteAllOfflineMessagesTag : "")) {
        host_->ReportResult(false, kResultNeverStarted, WEB_DELETE_OFFLINE_MESSAGE);
    }
}

}  // namespace torvex
