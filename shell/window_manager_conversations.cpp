#include <mutex>
#include <new>
#include <utility>

#include "core/core_for_shell.h"
#include "platform/thread_check.h"
#include "shell/chat_keys.h"
#include "shell/ui_messages.h"
#include "shell/window_manager.h"

namespace torvex {
namespace {

// The capture format a camera must take: width, height, frames per second.
constexpr int32_t kCaptureWidth = 176;
constexpr int32_t kCaptureHeight = 144;
constexpr int32_t kCaptureRate = 30;

constexpr int32_t kWhiteboardEnded = 4;

}  // namespace

template <class Frame>
std::unique_ptr<Frame> WindowManager::LoadConversation(
    const std::function<std::unique_ptr<Frame>()>& factory) {
    if (!factory) {
        return nullptr;
    }
    std::unique_ptr<Frame> frame;
    try {
        frame = factory();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    if (frame == nullptr || !frame->LoadFrame()) {
        return nullptr;
    }
    return frame;
}

void WindowManager::ShowInFrontOrQuietly(std::size_t open_windows, ConversationFrame& frame) {
    if (open_windows > 1) {
        frame.ShowMinimized();
        frame.Flash();
    } else {
        frame.Activate();
    }
}

std::string WindowManager::OwnLogin() const {
    return core_.OwnProfile().login_id;
}

void WindowManager::SetConversationFactories(ConversationFactories factories) {
    if (factories.chat) {
        factories_.chat = std::move(factories.chat);
    }
    if (factories.service_chat) {
        factories_.service_chat = std::move(factories.service_chat);
    }
    if (factories.whiteboard) {
        factories_.whiteboard = std::move(factories.whiteboard);
    }
    if (factories.video_session) {
        factories_.video_session = std::move(factories.video_session);
    }
}

IMFrame* WindowManager::FindChat(const std::string& key) {
    const auto found = chats_.find(key);
    return found != chats_.end() ? found->second.frame.get() : nullptr;
}

IMFrameSvc* WindowManager::FindServiceChat(const std::string& key) {
    const auto found = service_chats_.find(key);
    return found != service_chats_.end() ? found->second.get() : nullptr;
}

void WindowManager::OpenChat(const std::string& cid) {
    TORVEX_ASSERT_THREAD(context_.loop.OnLoopThread());
    std::lock_guard lock(chats_lock_);
    std::string peer_cid;
    std::string peer_login;
    if (!core_.LookUpContactByCid(cid, peer_cid, peer_login)) {
        return;
    }
    const std::string window_key = ConversationWindowKey(OwnLogin(), peer_login);
    if (IMFrame* open = FindChat(window_key)) {
        open->Raise();
        return;
    }
    std::unique_ptr<IMFrame> frame = LoadConversation(factories_.chat);
    if (frame == nullptr) {
        return;
    }
    const std::string key = ConversationKey(OwnLogin(), peer_login);
    frame->SetConversation(key, peer_cid);
    frame->PostRebuild();
    frame->Activate();
    chats_.insert_or_assign(window_key, ConversationEntry<IMFrame>{key, std::move(frame)});
}

void WindowManager::ShowIncomingChat(const std::string& login, const std::string& text,
                                     int32_t kind) {
    TORVEX_ASSERT_THREAD(context_.loop.OnLoopThread());
    std::lock_guard lock(chats_lock_);
    std::string peer_cid;
    std::string peer_login;
    if (!core_.LookUpContactByLogin(login, peer_cid, peer_login)) {
        return;
    }
    const std::string window_key = ConversationWindowKey(OwnLogin(), peer_login);
    IMFrame* frame = FindChat(window_key);
    if (frame != nullptr) {
        frame->Flash();
    } else {
        std::unique_ptr<IMFrame> made = LoadConversation(factories_.chat);
        if (made == nullptr) {
            return;
        }
        frame = made.get();
        const std::string key = ConversationKey(OwnLogin(), peer_login);
        frame->SetConversation(key, peer_cid);
        frame->PostRebuild();
        chats_.insert_or_assign(window_key, ConversationEntry<IMFrame>{key, std::move(made)});
        ShowInFrontOrQuietly(chats_.size(), *frame);
    }
    frame->PostIncomingText(text, kind);
}

void WindowManager::CloseChatWindow(const std::string& key) {
    TORVEX_ASSERT_THREAD(context_.loop.OnLoopThread());
    std::lock_guard lock(chats_lock_);
    const auto open = chats_.find(key);
    if (open == chats_.end()) {
        return;
    }
    // Out of the table before it goes, so that whatever its destruction calls finds it closed.
    std::unique_ptr<IMFrame> frame = std::move(open->second.frame);
    chats_.erase(open);
    frame->Hide();
}

void WindowManager::RecheckChatParticipants() {
    TORVEX_ASSERT_THREAD(context_.loop.OnLoopThread());
    {
        std::lock_guard lock(chats_lock_);
        for (auto& [key, entry] : chats_) {
            entry.frame->RecheckParticipants();
        }
    }
    NotifyVideoUpdate(0);
}

void WindowManager::RebuildChatWindows() {
    TORVEX_ASSERT_THREAD(context_.loop.OnLoopThread());
    {
        std::lock_guard lock(chats_lock_);
        for (auto& [key, entry] : chats_) {
            entry.frame->PostRebuild();
        }
    }
    NotifyVideoUpdate(0);
}

void WindowManager::RefreshChatsOfPeer(const std::string& cid) {
    TORVEX_ASSERT_THREAD(context_.loop.OnLoopThread());
    {
        std::lock_guard lock(chats_lock_);
        for (auto& [key, entry] : chats_) {
            entry.frame->RefreshIfPeer(cid);
        }
    }
    NotifyVideoUpdate(0);
}

void WindowManager::StartGroupChat(const std::vector<std::string>& cids) {
    TORVEX_ASSERT_THREAD(context_.loop.OnLoopThread());
    std::lock_guard lock(chats_lock_);
    std::string key;
    std::string second_key;
    std::vector<std::string> aids;
    core_.CreateMultiIMSession(key, second_key, cids, aids);
    if (IMFrame* open = FindChat(key)) {
        open->Raise();
        return;
    }
    std::unique_ptr<IMFrame> frame = LoadConversation(factories_.chat);
    if (frame == nullptr) {
        return;
    }
    frame->SetGroupConversation(true, key, second_key, "");
    frame->SetParticipants(aids);
    frame->PostRebuild();
    frame->Activate();
    chats_.insert_or_assign(key, ConversationEntry<IMFrame>{key, std::move(frame)});
    core_.SendMultiIMInvite(key, second_key, aids);
}

void WindowManager::OpenGroupChatInvitation(
    const std::string& key, const std::string& second_key, const std::string& inviter,
    const std::map<std::string, ShortStringPair>& participants) {
    TORVEX_ASSERT_THREAD(context_.loop.OnLoopThread());
    std::lock_guard lock(chats_lock_);
    if (FindChat(key) != nullptr) {
        return;
    }
    std::unique_ptr<IMFrame> frame = LoadConversation(factories_.chat);
    if (frame == nullptr) {
        return;
    }
    std::string inviter_cid;
    std::string inviter_login;
    if (!core_.LookUpContactByLogin(inviter, inviter_cid, inviter_login)) {
        inviter_cid.clear();
    }
    frame->SetGroupConversation(false, key, second_key, inviter_cid);
    frame->SetInvitedParticipants(participants);
    frame->PostRebuild();
    frame->Activate();
    chats_.insert_or_assign(key, ConversationEntry<IMFrame>{key, std::move(frame)});
}

IMFrame* WindowManager::FindGroupChatFor(const std::string& key, int32_t kind,
                                         const GroupSender& from, const std::string& about) {
    IMFrame* frame = FindChat(key);
    return frame != nullptr && frame->AcceptsGroupDocument(kind, from, about) ? frame : nullptr;
}

void WindowManager::GroupChatReply(const std::string& key, int32_t reply,
                                   const std::string& participant, const GroupSender& from) {
    TORVEX_ASSERT_THREAD(context_.loop.OnLoopThread());
    std::lock_guard lock(chats_lock_);
    if (IMFrame* frame = FindGroupChatFor(key, reply, from, participant)) {
        frame->OnParticipantReply(participant, reply);
    }
}

void WindowManager::GroupChatStatus(const std::string& key, const std::string& participant,
                                    uint16_t status, const GroupSender& from) {
    TORVEX_ASSERT_THREAD(context_.loop.OnLoopThread());
    std::lock_guard lock(chats_lock_);
    if (IMFrame* frame = FindGroupChatFor(key, MULTIIM_STATUS, from, participant)) {
        frame->SetParticipantStatus(participant, status);
    }
}

void WindowManager::GroupChatMessage(const std::string& key, const std::string& sender,
                                     const std::string& text, int32_t sound_id,
                                     const GroupSender& from) {
    TORVEX_ASSERT_THREAD(context_.loop.OnLoopThread());
    std::lock_guard lock(chats_lock_);
    if (IMFrame* frame = FindGroupChatFor(key, MULTIIM_DATA, from, sender)) {
        frame->AppendGroupMessage(sender, text, sound_id);
    }
}

void WindowManager::GroupChatEnded(const std::string& key, const GroupSender& from) {
    TORVEX_ASSERT_THREAD(context_.loop.OnLoopThread());
    std::lock_guard lock(chats_lock_);
    if (IMFrame* frame = FindGroupChatFor(key, MULTIIM_END, from, "")) {
        frame->OnConferenceEnded();
    }
}

void WindowManager::OpenServiceChat(int32_t network, const std::string& key) {
    TORVEX_ASSERT_THREAD(context_.loop.OnLoopThread());
    std::lock_guard lock(chats_lock_);
    if (IMFrameSvc* open = FindServiceChat(key)) {
        open->Raise();
        return;
    }
    std::unique_ptr<IMFrameSvc> frame = LoadConversation(factories_.service_chat);
    if (frame == nullptr) {
        return;
    }
    frame->SetConversation(key, network);
    frame->PostRebuild();
    frame->Activate();
    service_chats_.insert_or_assign(key, std::move(frame));
}

void WindowManager::ShowIncomingServiceChat(const std::string& key, const std::string& sender,
                                            int32_t network, const std::string& text,
                                            const std::string& plain_text) {
    TORVEX_ASSERT_THREAD(context_.loop.OnLoopThread());
    std::lock_guard lock(chats_lock_);
    IMFrameSvc* frame = FindServiceChat(key);
    if (frame != nullptr) {
        frame->Flash();
    } else {
        std::unique_ptr<IMFrameSvc> made = LoadConversation(factories_.service_chat);
        if (made == nullptr) {
            return;
        }
        frame = made.get();
        frame->SetConversation(key, network);
        frame->PostRebuild();
        service_chats_.insert_or_assign(key, std::move(made));
        ShowInFrontOrQuietly(service_chats_.size(), *frame);
    }
    frame->PostIncomingMessage(sender, text, plain_text);
}

void WindowManager::OpenServiceConference(const std::string& key, const std::string& inviter,
                                          int32_t network, bool accepted) {
    TORVEX_ASSERT_THREAD(context_.loop.OnLoopThread());
    std::lock_guard lock(chats_lock_);
    if (IMFrameSvc* open = FindServiceChat(key)) {
        open->Flash();
        return;
    }
    std::unique_ptr<IMFrameSvc> made = LoadConversation(factories_.service_chat);
    if (made == nullptr) {
        return;
    }
    IMFrameSvc& frame = *made;
    frame.SetConversation(key, network);
    frame.SetConference(inviter, accepted);
    frame.PostRebuild();
    service_chats_.insert_or_assign(key, std::move(made));
    ShowInFrontOrQuietly(service_chats_.size(), frame);
}

void WindowManager::ServiceConferenceMessage(const std::string& key, const std::string& sender,
                                             int32_t /*network*/, const std::string& text,
                                             const std::string& plain_text) {
    TORVEX_ASSERT_THREAD(context_.loop.OnLoopThread());
    std::lock_guard lock(chats_lock_);
    if (IMFrameSvc* frame = FindServiceChat(key)) {
        frame->Flash();
        frame->PostConferenceMessage(sender, text, plain_text);
    }
}

void WindowManager::ServiceConferenceJoinLeave(const std::string& key, int32_t network,
                                               const std::string& name, int32_t change) {
    TORVEX_ASSERT_THREAD(context_.loop.OnLoopThread());
    std::lock_guard lock(chats_lock_);
    if (IMFrameSvc* frame = FindServiceChat(key)) {
        frame->PostJoinLeave(network, name, change);
    }
}

void WindowManager::ShowServiceTyping(int32_t /*network*/, const std::string& key) {
    TORVEX_ASSERT_THREAD(context_.loop.OnLoopThread());
    std::lock_guard lock(chats_lock_);
    if (IMFrameSvc* frame = FindServiceChat(key)) {
        frame->ShowTypingNotice();
    }
}

void WindowManager::RebuildServiceChat(int32_t /*network*/, const std::string& key) {
    TORVEX_ASSERT_THREAD(context_.loop.OnLoopThread());
    std::lock_guard lock(chats_lock_);
    if (IMFrameSvc* frame = FindServiceChat(key)) {
        frame->PostRebuild();
    }
}

void WindowManager::NudgeServiceChat(int32_t /*network*/, const std::string& /*key*/) {
    TORVEX_ASSERT_THREAD(context_.loop.OnLoopThread());
}

void WindowManager::CloseServiceChat(const std::string& key) {
    TORVEX_ASSERT_THREAD(context_.loop.OnLoopThread());
    std::lock_guard lock(chats_lock_);
    const auto open = service_chats_.find(key);
    if (open == service_chats_.end()) {
        return;
    }
    std::unique_ptr<IMFrameSvc> frame = std::move(open->second);
    service_chats_.erase(open);
    frame->Hide();
}

void WindowManager::CloseServiceChatsOfNetwork(int32_t network) {
    TORVEX_ASSERT_THREAD(context_.loop.OnLoopThread());
    std::lock_guard lock(chats_lock_);
    std::vector<std::string> keys;
    for (const auto& [key, frame] : service_chats_) {
        if (frame->NetworkType() == network) {
            keys.push_back(key);
        }
    }
    for (const std::string& key : keys) {
        CloseServiceChat(key);
    }
}

void WindowManager::DestroyChatWindows() {
    std::lock_guard lock(chats_lock_);
    ConversationTable<IMFrame> chats;
    chats.swap(chats_);
    std::map<std::string, std::unique_ptr<IMFrameSvc>> service_chats;
    service_chats.swap(service_chats_);
    for (auto& [key, entry] : chats) {
        entry.frame->Hide();
    }
    for (auto& [key, frame] : service_chats) {
        frame->Hide();
    }
}

bool WindowManager::OpenVideoSession() {
    return StartVideoSession(true);
}

bool WindowManager::OpenVideoSessionNoCamera() {
    return StartVideoSession(false);
}

// Without a camera the session can still receive: the camera is then tried, and its failure
// ignored.
bool WindowManager::StartVideoSession(bool camera_needed) {
    TORVEX_ASSERT_THREAD(context_.loop.OnLoopThread());
    if (video_session_ != nullptr) {
        return true;
    }
    std::unique_ptr<VideoSession> session;
    if (factories_.video_session) {
        session = factories_.video_session();
    }
    if (session == nullptr) {
        return false;
    }
    bool ready = session->Init() && session->IsMediaGraphAvailable();
    if (ready) {
        const bool device = session->HasCaptureDevice();
        const bool format = (device || !camera_needed) &&
                            session->SetCaptureFormat(kCaptureWidth, kCaptureHeight, kCaptureRate);
        ready = !camera_needed || (device && format);
    }
    if (!ready) {
        session->StopSending();
        session->StopReceiving();
        session->Close();
        return false;
    }
    video_session_ = std::move(session);
    return true;
}

void WindowManager::CloseVideoSession() {
    if (video_session_ == nullptr) {
        return;
    }
    std::unique_ptr<VideoSession> session = std::move(video_session_);
    session->StopSending();
    session->StopReceiving();
    session->Close();
}

std::unique_ptr<WBFrame> WindowManager::NewWhiteboard(const std::string& key,
                                                      const std::string& peer_login) {
    if (!factories_.whiteboard) {
        return nullptr;
    }
    std::unique_ptr<WBFrame> frame;
    try {
        frame = factories_.whiteboard();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    if (frame == nullptr) {
        return nullptr;
    }
    frame->SetSession(key, WhiteboardSenderNumber(OwnLogin(), peer_login));
    if (!frame->LoadFrame()) {
        return nullptr;
    }
    frame->SetHeaderScreen(CreateScreen("WBTOP"));
    return frame;
}

void WindowManager::AddWhiteboard(const std::string& key, const std::string& peer_cid,
                                  std::unique_ptr<WBFrame> frame) {
    frame->Activate();
    frame->UpdateTitle();
    frame->SetEditable(false);
    whiteboards_.insert_or_assign(key, WhiteboardEntry{peer_cid, std::move(frame)});
}

WBFrame* WindowManager::FindWhiteboard(const std::string& key) {
    const auto found = whiteboards_.find(key);
    return found != whiteboards_.end() ? found->second.frame.get() : nullptr;
}

void WindowManager::NotifyWhiteboardRefresh(const std::string& key) {
    Notify("WBREFRESH", 0, 0, platform::Payload(DuplicateString(key)));
}

void WindowManager::ShowWhiteboard(const std::string& cid) {
    TORVEX_ASSERT_THREAD(context_.loop.OnLoopThread());
    std::lock_guard lock(whiteboards_lock_);
    std::string peer_cid;
    std::string peer_login;
    if (!core_.LookUpContactByCid(cid, peer_cid, peer_login)) {
        return;
    }
    const std::string key = ConversationKey(OwnLogin(), peer_login);
    if (const auto open = whiteboards_.find(key); open != whiteboards_.end()) {
        // Another contact's board may hold the key (two pairs of LoginIDs can join alike); the
        // core keeps one session per key, so this contact's waits until that one closes.
        if (open->second.peer_cid != peer_cid) {
            return;
        }
        WBFrame& frame = *open->second.frame;
        if (core_.GetWBSessionState(key) == kWhiteboardEnded) {
            frame.ClearBoard();
            core_.SendWBReinvite(key);
            NotifyWhiteboardRefresh(key);
        }
        frame.Raise();
        return;
    }
    std::unique_ptr<WBFrame> frame = NewWhiteboard(key, peer_login);
    if (frame == nullptr) {
        return;
    }
    // The session first: the window takes its title from it.
    core_.SendWBRequest(key, peer_cid);
    AddWhiteboard(key, peer_cid, std::move(frame));
    NotifyWhiteboardRefresh(key);
}

void WindowManager::OpenWhiteboardRequest(const std::string& key, const std::string& peer_cid) {
    TORVEX_ASSERT_THREAD(context_.loop.OnLoopThread());
    std::lock_guard lock(whiteboards_lock_);
    if (WBFrame* open = FindWhiteboard(key)) {
        open->Raise();
        return;
    }
    std::string found_cid;
    std::string peer_login;
    if (!core_.LookUpContactByCid(peer_cid, found_cid, peer_login)) {
        return;
    }
    std::unique_ptr<WBFrame> frame = NewWhiteboard(key, peer_login);
    if (frame == nullptr) {
        return;
    }
    AddWhiteboard(key, peer_cid, std::move(frame));
    NotifyWhiteboardRefresh(key);
}

void WindowManager::RefreshWhiteboard(const std::string& key) {
    TORVEX_ASSERT_THREAD(context_.loop.OnLoopThread());
    std::lock_guard lock(whiteboards_lock_);
    if (WBFrame* frame = FindWhiteboard(key)) {
        frame->SetEditable(true);
        NotifyWhiteboardRefresh(key);
    }
}

void WindowManager::WhiteboardRejected(const std::string& key) {
    TORVEX_ASSERT_THREAD(context_.loop.OnLoopThread());
    std::lock_guard lock(whiteboards_lock_);
    if (WBFrame* frame = FindWhiteboard(key)) {
        frame->SetEditable(false);
        NotifyWhiteboardRefresh(key);
    }
}

void WindowManager::WhiteboardData(const std::string& key, const std::string& data,
                                   uint32_t length) {
    TORVEX_ASSERT_THREAD(context_.loop.OnLoopThread());
    std::lock_guard lock(whiteboards_lock_);
    if (WBFrame* frame = FindWhiteboard(key)) {
        frame->PostIncomingData(data, length);
    }
}

void WindowManager::UpdateWhiteboardTitle(const std::string& key) {
    TORVEX_ASSERT_THREAD(context_.loop.OnLoopThread());
    std::lock_guard lock(whiteboards_lock_);
    if (WBFrame* frame = FindWhiteboard(key)) {
        frame->UpdateTitle();
        NotifyWhiteboardRefresh(key);
    }
}

void WindowManager::WhiteboardReinvited(const std::string& key) {
    TORVEX_ASSERT_THREAD(context_.loop.OnLoopThread());
    std::lock_guard lock(whiteboards_lock_);
    if (WBFrame* frame = FindWhiteboard(key)) {
        frame->ClearBoard();
        frame->SetEditable(false);
        NotifyWhiteboardRefresh(key);
    }
}

void WindowManager::EndAllWhiteboards() {
    TORVEX_ASSERT_THREAD(context_.loop.OnLoopThread());
    std::lock_guard lock(whiteboards_lock_);
    for (auto& [key, entry] : whiteboards_) {
        entry.frame->SetEditable(false);
        NotifyWhiteboardRefresh(key);
    }
}

void WindowManager::CloseWhiteboard(const std::string& key) {
    TORVEX_ASSERT_THREAD(context_.loop.OnLoopThread());
    std::lock_guard lock(whiteboards_lock_);
    // Out of the table before it goes, so that whatever its destruction calls finds it closed.
    const auto closing = whiteboards_.extract(key);
    if (!closing.empty()) {
        closing.mapped().frame->Hide();
    }
}

void WindowManager::CloseAllWhiteboards() {
    std::lock_guard lock(whiteboards_lock_);
    std::map<std::string, WhiteboardEntry> closing;
    closing.swap(whiteboards_);
    for (auto& [key, entry] : closing) {
        entry.frame->Hide();
    }
}

}  // namespace torvex
