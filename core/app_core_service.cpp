// What the service client asks of the core, the sign-out, and the handlers of the account and
// contact operations.

#include <mutex>

#include "core/app_core.h"
#include "core/command_dispatch.h"
#include "core/commands/timer_service.h"
#include "net/peer_user_agent.h"
#include "net/proxy_user_agent.h"

namespace torvex {

void RegisterContactOperationCommands(CommandTable& table) {
    table.Register(CMD_SIGNOUT, &AppCore::SendSignOutRequest);
    table.Register(CMD_SET_PRESENCE, &AppCore::SendPresenceRequest);
    table.Register(CMD_ADD_CONTACT, &AppCore::SendAddContactRequest);
    table.Register(CMD_ACCEPT_CONTACT, &AppCore::SendAcceptContactRequest);
    table.Register(CMD_REJECT_CONTACT, &AppCore::SendRejectContactRequest);
    table.Register(CMD_CANCEL_CONTACT_REQUEST, &AppCore::SendCancelContactRequest);
    table.Register(CMD_ADD_GROUP, &AppCore::SendAddGroupRequest);
    table.Register(CMD_RENAME_GROUP, &AppCore::SendRenameGroupRequest);
    table.Register(CMD_DELETE_GROUP, &AppCore::SendDeleteGroupRequest);
    table.Register(CMD_MOVE_CONTACT, &AppCore::SendMoveContactRequest);
    table.Register(CMD_BLOCK_CONTACT, &AppCore::SendBlockContactRequest);
    table.Register(CMD_UNBLOCK_CONTACT, &AppCore::SendUnblockContactRequest);
    table.Register(CMD_DELETE_CONTACT, &AppCore::SendDeleteContactRequest);
    table.Register(CMD_GET_CONTACT, &AppCore::SendGetContactRequest);
    table.Register(CMD_UPDATE_PROFILE, &AppCore::SendUpdateProfileRequest);
    table.Register(CMD_CHANGE_PASSWORD, &AppCore::SendChangePasswordRequest);
    table.Register(CMD_REPORT_USAGE, &AppCore::SendUsageReport);
    table.Register(CMD_REPORT_CALL_BEGIN, &AppCore::SendCallBeginReport);
    table.Register(CMD_REPORT_CALL_END, &AppCore::SendCallEndReport);
    table.Register(CMD_GET_BALANCE, &AppCore::SendBalanceRequest);
    table.Register(CMD_SEND_OFFLINE_MESSAGE, &AppCore::SendOfflineMessage);
    table.Register(CMD_DELETE_OFFLINE_MESSAGE, &AppCore::DeleteOfflineMessage);
}

// --- ServiceClient::Host ---

bool AppCore::IsProfileHidden() const {
    return own_profile_.hidden != 0;
}

bool AppCore::HasContact(std::string_view cid) {
    return contacts_.HasContactCid(cid);
}

std::string AppCore::ReceivedRequestLogin(std::string_view rid) {
    const ContactBook::Reader contacts = contacts_.Read();
    const ContactRequest* request = contacts.FindReceivedRequest(rid);
    return request == nullptr ? std::string() : request->login_id;
}

// --- The sign-out and the posters the core declares for others ---

void AppCore::SignOut() {
    {
        std::lock_guard lock(net_check_lock_);
        if (timer_service_) {
            timer_service_->Stop();
        }
    }
    if (!worker_) {
        return;
    }
    // No SIP traffic may post commands into the session that is ending.
    if (peer_user_agent_) {
        peer_user_agent_->SetCommandWorker(nullptr);
    }
    if (proxy_user_agent_) {
        proxy_user_agent_->SetCommandWorker(nullptr);
    }
    // Visible, the peers hear the sign-out first and the service's sign-out follows it.
    if (own_profile_.hidden != 0) {
        PostSignOutRequest();
    } else {
        NotifyPeersSignOut();
    }
}

void AppCore::PostSignOutRequest() {
    service_.PostSignOut();
}

void AppCore::SetPresence(int32_t presence) {
    service_.SetPresence(presence);
}

}  // namespace torvex
