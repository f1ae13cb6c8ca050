#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "im/chat_rich_edit.h"
#include "im/ui/chat_frame.h"
#include "im/ui/chat_input_tools.h"
#include "im/ui/chat_window_core.h"
#include "im/ui/picture_button_popup.h"
#include "im/ui/transcript_codes.h"
#include "platform/frame.h"
#include "platform/html_view.h"
#include "platform/loop.h"
#include "platform/stack_view.h"
#include "platform/ui_toolkit.h"
#include "shell/im_frame.h"
#include "shell/life_mark.h"

namespace torvex {

// One member of a group conversation.
struct ChatParticipant {
    uint16_t status = 0;  // 0 invited, 1 accepted, 2 declined or left
    std::string name;
    int32_t colour_index = 0;
};

// The window of a one-to-one or group conversation with contacts of the own network: a header
// page with the peer and the conversation's links, the transcript with (in a group) the
// participants at its right, the tool buttons, the input box with Send, and the status line.
// The window manager makes, finds and closes it; what it is told arrives as the operations of
// IMFrame. User-interface thread only.
class ChatWindow : public ChatFrameWindow<IMFrame>,
                   private platform::MessageTarget,
                   private platform::Frame::Listener,
                   private platform::HtmlView::Listener,
                   private platform::StackView::Listener {
public:
    using TemplateSource = std::function<void(std::string_view name, std::string& out)>;

    // The controls' ids, which the tool buttons report.
    static constexpr uint32_t kSend = ChatFrame::kSend;
    static constexpr uint32_t kFont = 1079;
    static constexpr uint32_t kColour = 1080;
    static constexpr uint32_t kEmoticons = 1183;
    static constexpr uint32_t kSounds = 1187;
    static constexpr uint32_t kWebSearch = 1189;
    static constexpr uint32_t kSpelling = 1102;
    static constexpr uint32_t kStatusLine = ChatFrame::kStatusLine;
    // The menu's commands.
    static constexpr uint32_t kSaveConversation = 32826;
    static constexpr uint32_t kClose = 32833;
    static constexpr uint32_t kHelpFaq = 32830;
    static constexpr uint32_t kHelpTerms = 32831;
    static constexpr uint32_t kHelpPrivacy = 32832;
    static constexpr uint32_t kHelpHome = 32829;
    static constexpr uint32_t kHelpAbout = 32805;

    // All must outlive the window.
    ChatWindow(ChatWindowCore& core, platform::UiToolkit& toolkit, platform::Loop& loop,
               TemplateSource templates);
    ~ChatWindow() override;

    ChatWindow(const ChatWindow&) = delete;
    ChatWindow& operator=(const ChatWindow&) = delete;

    // ConversationFrame
    bool LoadFrame() override;

    // IMFrame
    void SetConversation(const std::string& key, const std::string& peer_id) override;
    void SetGroupConversation(bool hosted_here, const std::string& key,
                              const std::string& second_key, const std::string& peer_id) override;
    void SetParticipants(const std::vector<std::string>& aids) override;
    void SetInvitedParticipants(
        const std::map<std::string, ShortStringPair>& participants) override;
    void PostRebuild() override;
    void PostIncomingText(const std::string& text, int32_t kind) override;
    void RecheckParticipants() override;
    void RefreshIfPeer(const std::string& cid) override;
    void OnParticipantReply(const std::string& participant, int32_t reply) override;
    void SetParticipantStatus(const std::string& participant, uint16_t status) override;
    void OnConferenceEnded() override;
    void AppendGroupMessage(const std::string& sender, const std::string& text,
                            int32_t sound_id) override;
    bool AcceptsGroupDocument(int32_t kind, const GroupSender& from,
                              const std::string& about) const override;

    // What the user does, for the window's own handlers and for tests.
    void OnSend();
    void OnLink(const std::string& href);
    void OnEmoticon(uint32_t id);
    void OnSoundEmoticon(uint32_t id);
    void OnSpellCheck();
    // The font dialog, seeded from the input box's format: the choice becomes the format of the
    // input box's selection and is kept for the partner. Effects turned off in the dialog are left
    // as they were.
    void OnFont();
    // The colour dialog, seeded with black: the choice colours the input box's selection and
    // replaces the colour of the partner's kept font, if one is kept.
    void OnColour();
    // Prints the transcript after the print dialog, as the job "torvex-im-conversation".
    void PrintTranscript();
    // A web search for the transcript's selected text, at the engine chosen in the button's menu
    // or the transcript's right-click menu; nothing without a selection.
    void OnWebSearchButton();
    void OnTranscriptRightButton();
    // Save Conversation: asks, after the current message, where to write the transcript as RTF.
    void PostSave();
    void OnSave();
    // Asks what closing asks and, unless the user keeps the window, hides it and has the window
    // manager close it after the current message.
    void RequestClose();

    // What the window shows, for tests.
    ChatRichEdit& Transcript() { return *parts_.transcript; }
    ChatRichEdit& Input() { return *parts_.input; }
    const std::string& HeaderPage() const { return header_page_; }
    const std::string& ParticipantsPage() const { return participants_page_; }
    const std::string& Title() const { return title_; }
    const std::string& StatusLine() const { return status_line_; }
    const std::map<std::string, ChatParticipant>& Participants() const { return participants_; }
    bool IsOffline() const { return offline_; }
    bool IsSpeaking() const { return speak_; }
    bool HasEnded() const { return ended_; }

private:
    // Window messages of the view.
    static constexpr uint32_t kRebuildMessage = 0x2340;
    static constexpr uint32_t kIncomingMessage = 0x2341;
    static constexpr uint32_t kCloseMessage = 0x2345;
    static constexpr uint32_t kSendMessage = 0x2346;
    static constexpr uint32_t kSaveMessage = 0x2342;

    void OnMessage(platform::Message& message) override;
    void OnCloseRequest() override;
    void OnMenuCommand(uint32_t command) override;
    void OnLinkClicked(const std::string& href, platform::ScreenPoint where) override;
    void OnButton(uint32_t id) override;

    void MakeLayout();
    void OnRebuild();
    void RebuildSingle();
    void RebuildGroup();
    std::string GroupAnswerLinks() const;
    void SetTitle(const std::string& title);
    bool IsPeerReachable();
    void RefuseWith(int32_t string_id, bool warning = false);
    void OnSendFileLink();
    void OnCallLink();
    void OnVideoLink();
    void OnEmailLink();

    // Text in the transcript.
    void AppendLine(const std::string& heading, const std::string& body, bool sound);
    // The transcript's codes become pictures; transcript_codes_ keeps the codes.
    void ReplaceEmoticonCodes(ChatRichEdit& control);
    void ReplaceSoundCodes(ChatRichEdit& control);
    // The input's rich text with its pictures turned back into their emoticons' codes, as RTF.
    std::string ComposedMessage() const;
    void SendMessage(const std::string& rtf, int32_t counter, bool as_im_always);
    void OnIncomingText(const std::string& text, int32_t kind);
    void SpeakOrChime(const std::string& name, const std::string& text, int32_t kind);
    void ShowReceivedTime();
    void ShowStatus(const std::string& text);
    void TraceTranscript() const;

    // The font stored for this conversation's partner ("SVC0_" + the peer id) becomes the input
    // box's typing format; without one the box keeps the control's.
    std::string FontPreferenceName() const;
    void LoadFontPreference();
    void SearchSelection(const std::vector<platform::MenuItem>& menu);

    // Groups.
    void EndConference();
    void LeaveConference();
    bool ToolsOff() const { return group_ && ended_; }

    ChatWindowCore& core_;
    platform::UiToolkit& toolkit_;
    platform::Loop& loop_;
    TemplateSource templates_;
    EmoticonPopup emoticon_popup_;
    SoundPopup sound_popup_;
    TranscriptCodes transcript_codes_;

    bool ended_ = false;
    bool joined_ = false;
    std::string key_;
    std::string window_key_;
    std::string parent_key_;
    std::string peer_id_;
    std::string peer_name_;
    std::string own_name_;
    bool group_ = false;
    bool host_ = false;
    bool offline_ = false;
    std::map<std::string, ChatParticipant> participants_;
    std::vector<uint32_t> input_emoticons_;
    bool speak_ = false;
    bool laid_out_ = false;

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
