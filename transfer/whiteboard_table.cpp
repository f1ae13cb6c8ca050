#include "transfer/whiteboard_table.h"

#include <utility>
#include <vector>

#include "commands/command_table.h"
#include "commands/core_event.h"
#include "foundation/text_helpers.h"
#include "transfer/wb_documents.h"
#include "transfer/wb_operation.h"
#include "transfer/wb_session_event.h"
#include "transfer/whiteboard_command_codes.h"

namespace torvex {

void WhiteboardTable::Reset() {
    std::lock_guard lock(lock_);
    sessions_.clear();
}

std::string WhiteboardTable::FindKey(std::string_view cid) const {
    std::lock_guard lock(lock_);
    for (const auto& [key, session] : sessions_) {
        if (session->peer == cid) {
            return key;
        }
    }
    return {};
}

WBSession* WhiteboardTable::Find(std::string_view key) {
    std::lock_guard lock(lock_);
    const auto found = sessions_.find(std::string(key));
    return found == sessions_.end() ? nullptr : found->second.get();
}

int32_t WhiteboardTable::State(std::string_view key) const {
    std::lock_guard lock(lock_);
    const auto found = sessions_.find(std::string(key));
    return found == sessions_.end() ? 0 : found->second->state;
}

std::string WhiteboardTable::Peer(std::string_view key) const {
    std::lock_guard lock(lock_);
    const auto found = sessions_.find(std::string(key));
    return found == sessions_.end() ? std::string() : found->second->peer;
}

void WhiteboardTable::SetState(std::string_view key, int32_t state) {
    ChangeState(key, state);
}

bool WhiteboardTable::Request(std::string_view key, const std::string& cid, int32_t state) {
    {
        std::lock_guard lock(lock_);
        const auto [entry, added] = sessions_.try_emplace(std::string(key), nullptr);
        if (!added) {
            return false;
        }
        entry->second = std::make_unique<WBSession>(WBSession{cid, state});
    }
    Tell(cid, "WBREQUEST", key);
    return true;
}

void WhiteboardTable::Reinvite(std::string_view key) {
    if (const auto peer = ChangeState(key, kWBRequested)) {
        Tell(*peer, "WBREINVITE", key);
    }
}

void WhiteboardTable::Accept(std::string_view key) {
    if (const auto peer = ChangeState(key, kWBActive)) {
        Tell(*peer, "WBACCEPT", key);
    }
}

void WhiteboardTable::Reject(std::string_view key) {
    std::string peer;
    {
        std::lock_guard lock(lock_);
        const auto found = sessions_.find(std::string(key));
        if (found == sessions_.end()) {
            return;
        }
        peer = found->second->peer;
        sessions_.erase(found);
    }
    Tell(peer, "WBREJECT", key);
}

void WhiteboardTable::EndAll() {
    std::vector<std::pair<std::string, std::string>> ended;  // key, peer
    {
        std::lock_guard lock(lock_);
        for (auto& [key, session] : sessions_) {
            if (session->state != kWBEnded) {
                session->state = kWBEnded;
                ended.emplace_back(key, session->peer);
            }
        }
    }
    for (const auto& [key, peer] : ended) {
        Tell(peer, "WBREJECT", key);
    }
}

void WhiteboardTable::SendData(std::string_view key, const std::string& cid, std::string_view data,
                               uint32_t length) {
    if (State(key) != kWBActive) {
        return;
    }
    host_->QueuePeerMessage(cid,
                            WriteWBData(key, ToUpper(host_->OwnProfile().login_id), data, length));
}

void WhiteboardTable::OnRequest(const WBCommand& command) {
    const std::optional<std::string> sender = Sender(command);
    if (!sender) {
        return;
    }
    switch (Admit(command.key, *sender)) {
        case Admission::kOpened:
            Raise(CEV_WB_REQUEST, *sender, command.key, kWBInvited);
            break;
        case Admission::kInvitedAgain:
            Raise(CEV_WB_REINVITE, *sender, command.key, kWBInvited);
            break;
        case Admission::kRefused:
            Tell(*sender, "WBREJECT", command.key);
            break;
        case Admission::kIgnored:
            break;
    }
}

WhiteboardTable::Admission WhiteboardTable::Admit(const std::string& key,
                                                  const std::string& sender) {
    std::lock_guard lock(lock_);
    if (const auto found = sessions_.find(key); found != sessions_.end()) {
        WBSession& session = *found->second;
        if (session.peer != sender ||
            (session.state != kWBEnded && session.state != kWBRequested)) {
            return Admission::kIgnored;
        }
        session.state = kWBInvited;
        return Admission::kInvitedAgain;
    }
    std::size_t held = 0;
    for (const auto& [other_key, session] : sessions_) {
        held += session->peer == sender ? 1 : 0;
    }
    if (held >= kMaxSessionsPerContact) {
        return Admission::kRefused;
    }
    sessions_.emplace(key, std::make_unique<WBSession>(WBSession{sender, kWBInvited}));
    return Admission::kOpened;
}

void WhiteboardTable::OnReject(const WBCommand& command) {
    if (auto peer = Answer(command, kWBEnded)) {
        Raise(CEV_WB_REJECT, std::move(*peer), command.key, kWBEnded);
    }
}

void WhiteboardTable::OnAccept(const WBCommand& command) {
    if (auto peer = Answer(command, kWBActive)) {
        Raise(CEV_WB_ACCEPT, std::move(*peer), command.key, kWBActive);
    }
}

void WhiteboardTable::OnReinvite(const WBCommand& command) {
    if (auto peer = Answer(command, kWBInvited)) {
        Raise(CEV_WB_REINVITE, std::move(*peer), command.key, kWBInvited);
    }
}

void WhiteboardTable::OnData(const WBDataCommand& command) {
    // One record at most: anything longer is no record of ours.
    if (command.data.size() > kMaxWBDataText || command.len < 0 ||
        static_cast<std::size_t>(command.len) > kWBOpMaxBytes) {
        return;
    }
    const std::optional<std::string> sender = Sender(command);
    if (!sender) {
        return;
    }
    {
        std::lock_guard lock(lock_);
        const auto found = sessions_.find(command.key);
        if (found == sessions_.end() || found->second->peer != *sender ||
            found->second->state != kWBActive) {
            return;
        }
    }
    Raise(CEV_WB_DATA, command.key, command.data, static_cast<uint32_t>(command.len));
}

std::optional<std::string> WhiteboardTable::Sender(const WBCommand& command) const {
    const ContactBook::Reader contacts = contacts_.Read();
    const ContactRecord* contact = contacts.FindContactByLogin(command.who);
    if (contact == nullptr || contact->cid != command.sender_cid) {
        return std::nullopt;
    }
    return contact->cid;
}

std::optional<std::string> WhiteboardTable::Answer(const WBCommand& command, int32_t state) {
    const std::optional<std::string> sender = Sender(command);
    if (!sender) {
        return std::nullopt;
    }
    std::lock_guard lock(lock_);
    const auto found = sessions_.find(command.key);
    if (found == sessions_.end() || found->second->peer != *sender) {
        return std::nullopt;
    }
    found->second->state = state;
    return sender;
}

std::optional<std::string> WhiteboardTable::ChangeState(std::string_view key, int32_t state) {
    std::lock_guard lock(lock_);
    const auto found = sessions_.find(std::string(key));
    if (found == sessions_.end()) {
        return std::nullopt;
    }
    found->second->state = state;
    return found->second->peer;
}

void WhiteboardTable::Tell(const std::string& cid, std::string_view family, std::string_view key) {
    host_->QueuePeerMessage(cid,
                            WriteWBDocument(family, key, ToUpper(host_->OwnProfile().login_id)));
}

void WhiteboardTable::Raise(uint32_t type, std::string first, std::string second, uint32_t number) {
    host_->Deliver(
        std::make_unique<WBSessionEvent>(type, std::move(first), std::move(second), number));
}

void WhiteboardTable::AddPeerFamilies(PeerFamilyTable& families) {
    AddWhiteboardPeerFamilies(families,
                              [this](std::string_view key) { return Find(key) != nullptr; });
}

void WhiteboardTable::RegisterCommands(CommandTable& table) {
    table.Register(CMD_WB_REQUEST, *this, &WhiteboardTable::OnRequest);
    table.Register(CMD_WB_REJECT, *this, &WhiteboardTable::OnReject);
    table.Register(CMD_WB_ACCEPT, *this, &WhiteboardTable::OnAccept);
    table.Register(CMD_WB_DATA, *this, &WhiteboardTable::OnData);
    table.Register(CMD_WB_REINVITE, *this, &WhiteboardTable::OnReinvite);
}

}  // namespace torvex
