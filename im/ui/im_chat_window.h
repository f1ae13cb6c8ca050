#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "im/chat_rich_edit.h"
#include "im/ui/chat_frame.h"
#include "im/ui/chat_input_tools.h"
#include "im/ui/im_chat_texts.h"
#include "im/ui/im_chat_window_core.h"
#include "im/ui/im_emoticon_picker.h"
#include "platform/frame.h"
#include "platform/html_view.h"
#include "platform/loop.h"
#include "platform/stack_view.h"
#include "platform/ui_toolkit.h"
#include "shell/im_frame_svc.h"
#include "shell/life_mark.h"

namespace torvex {

// The window of a chat with a contact of another IM network (Yahoo, MSN, Google Talk, AOL), or
// of a conference on one: a header page with the network, the contact's name and state, the
// links Print and Speak (and in an unanswered conference Accept and Reject), the transcript
// with, in a conference, the participants at its right, the tool buttons the network allows,
// the input box with Send, and the status line. The window manager makes, finds and closes it;
// what it is told arrives as the operations of IMFrameSvc, which only post to the window.
// Texts from the network are shown as the chat control's rich text, never as markup of a page.
// User-interface thread only.
class ImChatWindow : public ChatFrameWindow<IMFrameSvc>,
                     private platform::MessageTarget,
                     private platform::Frame::Listener,
                     private platform::HtmlView::Listener,
                     private platform::StackView::Listener {
public:
    using TemplateSource = std::function<void(std::string_view name, std::string& out)>;
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    // The controls' ids, which the tool buttons report.
    static constexpr uint32_t kSend = ChatFrame::kSend;
    static constexpr uint32_t kFont = 1079;
    static constexpr uint32_t kColour = 1080;
    static constexpr uint32_t kEmoticons = 1183;
    static constexpr uint32_t kWebSearch = 1189;
    static constexpr uint32_t kSpelling = 1102;
    static constexpr uint32_t kNudge = 1317;
    static constexpr uint32_t kStatusLine = ChatFrame::kStatusLine;
    // The menu's commands.
    static constexpr uint32_t kSaveConversation = 32826;
    static constexpr uint32_t kClose = 32833;
    // How long the typing line stays after the last notice.
    static constexpr std::chrono::milliseconds kTypingShown{3000};

    // All must outlive the window; the clock times the typing notices.
    ImChatWindow(ImChatWindowCore& core, platform::UiToolkit& toolkit, platform::Loop& loop,
                 TemplateSource templates, Clock clock = std::chrono::steady_clock::now);
    ~ImChatWindow() override;

    ImChatWindow(const ImChatWindow&) = delete;
    ImChatWindow& operator=(const ImChatWindow&) = delete;

    // ConversationFrame
    bool LoadFrame() override;

    // IMFrameSvc
    void SetConversation(const std::string& key, int32_t network) override;
    int32_t NetworkType() const override { return network_; }
    void SetConference(const std::string& inviter, bool accepted) override;
    void PostRebuild() override;
    void PostIncomingMessage(const std::string& sender, const std::string& text,
                             const std::string& plain_text) override;
    void PostConferenceMessage(const std::string& sender, const std::string& text,
                               const std::string& plain_text) override;
    void PostJoinLeave(int32_t network, const std::string& name, int32_t change) override;
    void ShowTypingNotice() override;

    // What the user does, for the window's own handlers and for tests.
    void OnSend();
    void OnLink(const std::string& href);
    void OnEmoticon(uint32_t id);
    // A key pressed in the input box: a typing notice, at most one every 2500 ms.
    void OnInputKey();
    void OnFont();
    void OnColour();
    void OnNudge();
    void OnSpellCheck();
    void OnWebSearchButton();
    void OnTranscriptRightButton();
    void OnSave();
    // Asks, in a conference not yet left, whether to leave it; unless the user keeps the
    // window, hides it and has the window manager close it after the current message.
    void RequestClose();

    // What the window shows, for tests.
    ChatRichEdit& Transcript() { return *parts_.transcript; }
    ChatRichEdit& Input() { return *parts_.input; }
    const std::string& HeaderPage() const { return header_page_; }
    const std::string& ParticipantsPage() const { return participants_page_; }
    const std::string& Title() const { return title_; }
    const std::string& StatusLine() const { return status_line_; }
    bool IsTypingShown() const { return typing_shown_; }
    bool IsSpeaking() const { return speak_; }

private:
    // Window messages of the view.
    static constexpr uint32_t kRebuildMessage = 0x2340;
    static constexpr uint32_t kIncomingMessage = 0x2341;
    static constexpr uint32_t kSaveMessage = 0x2342;
    static constexpr uint32_t kConferenceMessage = 0x2343;
    static constexpr uint32_t kJoinLeaveMessage = 0x2344;
    static constexpr uint32_t kCloseMessage = 0x2345;
    static constexpr uint32_t kSendMessage = 0x2346;
    static constexpr uint32_t kTypingMessage = 0x2AF3;
    static constexpr uint32_t kTypingTimer = 500;

    struct Received;

    void OnMessage(platform::Message& message) override;
    void OnCloseRequest() override;
    void OnMenuCommand(uint32_t command) override;
    void OnLinkClicked(const std::string& href, platform::ScreenPoint where) override;
    void OnButton(uint32_t id) override;

    void MakeLayout();
    void OnRebuild();
    void ShowParticipants(const ImChatSnapshot& snapshot);
    void OnTypingTimer();

    // Text in the transcript.
    void AppendReceived(const std::string& text, const std::string& name);
    void AppendLine(const std::string& heading, const std::string& body);
    void ReplaceEmoticonCodes(ChatRichEdit& control);
    void SpeakOrChime(const std::string& name, const std::string& plain_text);
    void ShowReceivedTime();
    void TraceTranscript() const;

    std::string FontPreferenceName() const;
    bool HasTextTools() const { return network_ != 3; }
    bool HasNudge() const { return !conference_ && (network_ == 1 || network_ == 2); }

    ImChatWindowCore& core_;
    platform::UiToolkit& toolkit_;
    platform::Loop& loop_;
    TemplateSource templates_;
    Clock clock_;
    ImEmoticonPicker emoticons_;

    int32_t network_ = 0;
    std::string key_;  // the contact id, or the conference id of a conference
    std::string contact_name_;
    std::string own_name_;
    std::vector<uint32_t> input_emoticons_;
    TypingNoticeGate typing_gate_;
    bool speak_ = false;
    bool typing_shown_ = false;
    bool laid_out_ = false;
    bool conference_ = false;
    bool answered_ = false;
    bool left_ = false;
    std::string inviter_;

    std::string header_page_;
    std::string participants_page_;
    std::string title_;
    std::string status_line_;
    // Whatever a dialog's or menu's loop runs may close the window: each caller looks here after.
    LifeMark life_;
    // Last, so that it goes first: the window lets go of this object before the rest goes.
    ChatFrame parts_;
};

}  // namespace torvex
