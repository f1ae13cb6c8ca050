/*
 * Runs the window of a one-to-one or group conversation: messages, menu commands, buttons and
 * header links become calls on the core, and a rebuild brings the header page and title up to
 * date. Rebuilds and incoming texts asked for from outside are posted and handled later in
 * OnMessage; the first rebuild also lays the window out. The group flags decide which questions,
 * links and tools apply. A message box or file dialog runs a loop that may destroy the window, so
 * code that goes on afterwards takes a watch first and checks it before using a member. Closing
 * hides the window first and destroys it in a later message.
 */
#include "im/ui/chat_window.h"

#include <utility>

#include "foundation/html_escape.h"
#include "foundation/message_strings.h"
#include "foundation/resource_helpers.h"
#include "foundation/text_helpers.h"
#include "im/ui/chat_input_tools.h"
#include "im/ui/chat_lines.h"
#include "im/ui/spell_check_dlg.h"
#include "presence/ui/contact_state.h"
#include "shell/chat_keys.h"
#include "shell/page_fill.h"
#include "shell/page_trace.h"
#include "shell/template_store.h"
#include "transfer/file_send_rule.h"

namespace torvex {
namespace {

constexpr int32_t kHeaderHeight = 110;
constexpr int32_t kParticipantsWidth = 160;

constexpr int32_t kCaption = 10030;
constexpr int32_t kOfflineTitle = 10050;
constexpr int32_t kChatTitle = 10051;
constexpr int32_t kStartSpeaking = 10168;
constexpr int32_t kStopSpeaking = 10169;
constexpr int32_t kHiddenNote = 10285;
constexpr int32_t kHiddenNoteMore = 10286;
constexpr int32_t kOfflineNote = 10160;
constexpr int32_t kOfflineNoteMore = 10161;
constexpr int32_t kEndConference = 10152;
constexpr int32_t kLeaveConference = 10153;

// The leaf commands are the cases of OnMenuCommand. Entries with command 0, the two titles and the
// blank rows, match no case there.
std::vector<platform::MenuItem> ChatMenus() {
    return {{"&File",
             0,
             {{"&Save Conversation", ChatWindow::kSaveConversation, {}, true},
              {"&Close", ChatWindow::kClose, {}, true}},
             true},
            {"&Help",
             0,
             {{"&torvex Help", ChatWindow::kHelpFaq, {}, true},
              {"", 0, {}, true},
              {"&Terms of Use", ChatWindow::kHelpTerms, {}, true},
              {"&Privacy Policy", ChatWindow::kHelpPrivacy, {}, true},
              {"", 0, {}, true},
              {"torvex &Home", ChatWindow::kHelpHome, {}, true},
              {"&About torvex", ChatWindow::kHelpAbout, {}, true}},
             true}};
}

// The fields point in opposite directions: a contact is there when blocked and reachability are 0
// but presence is not. Null counts as gone, so a caller that treats an unknown contact differently
// has to test for it first, as RebuildSingle does.
bool IsGone(const ContactRecord* contact) {
    return contact == nullptr || contact->blocked != 0 || contact->reachability != 0 ||
           contact->presence == 0;
}

}  // namespace

// parts_ is the last member and not yet built when the base receives it, so the base's constructor
// may bind it but must not use it.
ChatWindow::ChatWindow(ChatWindowCore& core, platform::UiToolkit& toolkit, platform::Loop& loop,
                       TemplateSource templates)
    : ChatFrameWindow(parts_),
      core_(core),
      toolkit_(toolkit),
      loop_(loop),
      templates_(std::move(templates)) {}

ChatWindow::~ChatWindow() = default;

bool ChatWindow::LoadFrame() {
    // The posted send runs from OnMessage, once the event that asked for it has been handled; the
    // Send button calls OnSend directly. The transcript's right button is handled at once.
    ChatFrame::Owner owner{*this,
                           *this,
                           *this,
                           *this,
                           [this] { parts_.Post(kSendMessage); },
                           nullptr,
                           [this] { OnTranscriptRightButton(); }};
    // Load has to succeed first: the text limit and both popups below need the controls in parts_.
    if (!parts_.Load(toolkit_, loop_, std::move(owner), ChatMenus())) {
        return false;
    }
    if (PageTraceOn()) {
        parts_.header->ReportLayout(
            [](const std::string& layout) { TraceLayout("IMVIEW", layout); });
    }
    // The online limit holds until RebuildSingle learns whether the peer is offline.
    parts_.input->Control().SetTextLimit(InputLimit(false));
    emoticon_popup_.Create(toolkit_, parts_.stack.get(), [this](uint32_t id) { OnEmoticon(id); });
    sound_popup_.Create(toolkit_, parts_.stack.get(), [this](uint32_t id) { OnSoundEmoticon(id); });
    return true;
}

// window_key_, which the window is later closed by, is made from both login ids, so it is set only
// when the book holds the contact.
void ChatWindow::SetConversation(const std::string& key, const std::string& peer_id) {
    key_ = key;
    peer_id_ = peer_id;
    group_ = false;
    const ContactBook::Reader contacts = core_.ReadContacts();
    if (const ContactRecord* peer = contacts.FindContactByCid(peer_id)) {
        window_key_ = ConversationWindowKey(core_.OwnProfile().login_id, peer->login_id);
    }
}

// A group is closed by its own key, so window_key_ is simply that key. joined_ starts false and
// turns true when the user follows the ACCEPT link.
void ChatWindow::SetGroupConversation(bool hosted_here, const std::string& key,
                                      const std::string& second_key, const std::string& peer_id) {
    group_ = true;
    host_ = hosted_here;
    joined_ = false;
    key_ = key;
    window_key_ = key;
    parent_key_ = second_key;
    peer_id_ = peer_id;
}

void ChatWindow::PostRebuild() {
    parts_.Post(kRebuildMessage);
}

// The kind travels one higher in the unsigned wparam, so -1 is sent as 0, and OnMessage subtracts
// the 1 again. The payload owns the string until the handler takes it.
void ChatWindow::PostIncomingText(const std::string& text, int32_t kind) {
    platform::PostMessage(parts_.window->Handle(), kIncomingMessage,
                          static_cast<uintptr_t>(kind + 1), 0,
                          platform::Payload(std::make_unique<std::string>(text)));
}

// A group window rebuilds for whatever contact is named, without comparing it with peer_id_.
void ChatWindow::RefreshIfPeer(const std::string& cid) {
    if (group_ || EqualsNoCase(cid, peer_id_, 1)) {
        PostRebuild();
    }
}

void ChatWindow::OnMessage(platform::Message& message) {
    switch (message.id) {
        case kRebuildMessage:
            OnRebuild();
            break;
        case kIncomingMessage:
            // Take hands the string over, and it is freed at the end of this block; a null result
            // is skipped.
            if (std::unique_ptr<std::string> text = message.payload.Take<std::string>()) {
                OnIncomingText(*text, static_cast<int32_t>(message.wparam) - 1);
            }
            break;
        case kSendMessage:
            OnSend();
            break;
        case kSaveMessage:
            OnSave();
            break;
        case kCloseMessage:
            // Destroys this window: nothing may follow.
            core_.CloseChatWindow(window_key_);
            return;
        default:
            break;
    }
}

void ChatWindow::OnCloseRequest() {
    RequestClose();
}

// The host of a running conference is asked about ending it, another participant about leaving it;
// a one-to-one or ended conversation closes without a question.
void ChatWindow::RequestClose() {
    // The box's loop may close this window.
    const LifeMark::Watch watch = life_.Take();
    if (group_ && host_ && !ended_) {
        // Both ways out return at once: on any answer but yes the window stays as it is, and once
        // the watch says gone no member may be read, not even to hide the frame.
        if (toolkit_.GetMessageBox().Show(
                parts_.stack.get(), GetString(kCaption), GetString(kEndConference),
                platform::MessageIcon::kQuestion,
                platform::MessageButtons::kYesNo) != platform::kAnswerYes ||
            watch.Gone()) {
            return;
        }
        EndConference();
    } else if (group_ && !host_ && !ended_) {
        if (toolkit_.GetMessageBox().Show(
                parts_.stack.get(), GetString(kCaption), GetString(kLeaveConference),
                platform::MessageIcon::kQuestion,
                platform::MessageButtons::kYesNo) != platform::kAnswerYes ||
            watch.Gone()) {
            return;
        }
        LeaveConference();
    }
    parts_.frame->Hide();
    // Posted because closing destroys this object while the handler that called RequestClose may
    // still be running on it.
    parts_.Post(kCloseMessage);
}

void ChatWindow::OnMenuCommand(uint32_t command) {
    switch (command) {
        case kClose:
            RequestClose();
            break;
        case kSaveConversation:
            PostSave();
            break;
        case kHelpFaq:
            core_.OpenServicePage("faq.htm");
            break;
        case kHelpTerms:
            core_.OpenServicePage("terms.htm");
            break;
        case kHelpPrivacy:
            core_.OpenServicePage("privacy.htm");
            break;
        case kHelpHome:
            core_.OpenServicePage("");
            break;
        case kHelpAbout:
            core_.ShowScreen("ABOUT");
            break;
        default:
            break;
    }
}

void ChatWindow::OnButton(uint32_t id) {
    switch (id) {
        case kSend:
            OnSend();
            break;
        case kEmoticons:
        case kSounds:
            if (!ToolsOff()) {
                // The cast gives the conditional operator one common type; the two popups are
                // different classes, and without it the expression would not compile.
                PictureButtonPopup& popup = id == kEmoticons
                                                ? static_cast<PictureButtonPopup&>(emoticon_popup_)
                                                : sound_popup_;
                if (platform::ButtonPopup* window = popup.Window()) {
                    window->Show(true);
                }
            }
            break;
        case kSpelling:
            OnSpellCheck();
            break;
        case kFont:
            OnFont();
            break;
        case kColour:
            OnColour();
            break;
        case kWebSearch:
            OnWebSearchButton();
            break;
        default:
            break;
    }
}

// Runs once, on the first rebuild, and reads group_ then, so SetConversation or
// SetGroupConversation must come before that rebuild is handled.
void ChatWindow::MakeLayout() {
    using Kind = platform::StackCell::Kind;
    parts_.LayOut({kHeaderHeight, kParticipantsWidth, group_},
                  {{Kind::kButton, nullptr, kFont, "Font", "Font", 0},
                   {Kind::kButton, nullptr, kColour, "Colour", "Colour", 0},
                   {Kind::kButton, nullptr, kEmoticons, ":-)", "Emoticons", 0},
                   {Kind::kButton, nullptr, kSounds, "Sounds", "Sound emoticons", 0},
                   {Kind::kButton, nullptr, kWebSearch, "Search", "Web search", 0},
                   {Kind::kButton, nullptr, kSpelling, "ABC", "Spelling", 0}});
    parts_.stack->EnableButton(kSpelling, core_.GetSpellChecker() != nullptr);
}

// Also called directly when speech is toggled or an invitation accepted, so it has to bear
// repeating: laid_out_ keeps the layout and the stored font from being applied again.
void ChatWindow::OnRebuild() {
    if (!laid_out_) {
        MakeLayout();
        LoadFontPreference();
        laid_out_ = true;
    }
    own_name_ = core_.OwnProfile().display_name;
    if (group_) {
        RebuildGroup();
    } else {
        RebuildSingle();
    }
}

void ChatWindow::RebuildSingle() {
    const bool hidden = core_.IsHidden();
    std::string page;
    templates_("IMSINGLE.HTM", page);
    // Each value starts as its own marker, so a contact the book does not hold leaves the markers'
    // text in place.
    std::string picture = ":PIC:";
    std::string name = ":NAME:";
    std::string state = ":STATE:";
    {
        // The reader lives in this block alone and is released before the page is loaded. What is
        // needed later is therefore copied out, since peer must not be used after it.
        const ContactBook::Reader contacts = core_.ReadContacts();
        const ContactRecord* peer = contacts.FindContactByCid(peer_id_);
        // An unknown contact does not count as offline by itself; being hidden does, whatever the
        // peer's state. IsPeerReachable, in contrast, treats an unknown contact as unreachable.
        offline_ = hidden || (peer != nullptr && IsGone(peer));
        if (peer != nullptr) {
            picture =
                peer->picture_path.empty() ? StockPicture(peer->picture_id) : peer->picture_path;
            ReplaceImagesPath(picture, GetProgramFolder());
            // Kept in a member so that the title still has the last known name if a later rebuild
            // no longer finds the contact.
            peer_name_ = peer->display_name;
            name = HtmlEscape(peer_name_, false);
            state = "STATE_" + ContactStateWord(*peer, hidden) + ".BMP";
        }
    }
    parts_.input->Control().SetTextLimit(InputLimit(offline_));
    const std::string off = offline_ ? GetString(hidden ? kHiddenNote : kOfflineNote) : "&nbsp;";
    const std::string off_more =
        offline_ ? GetString(hidden ? kHiddenNoteMore : kOfflineNoteMore) : "&nbsp;";
    // The notes are escaped only when offline. Online they are the entity "&nbsp;", which escaping
    // would turn into visible text.
    header_page_ =
        FillPlaceholders(page, {{":PIC:", HtmlEscape(picture, true)},
                                {":STATE:", state},
                                {":NAME:", name},
                                {":SPEAK:", GetString(speak_ ? kStopSpeaking : kStartSpeaking)},
                                {":OFFMSG:", offline_ ? HtmlEscape(off_more, false) : off_more},
                                {":OFF:", offline_ ? HtmlEscape(off, false) : off}});
    // A second pass over the filled page, for image paths that come from the template; the
    // picture's own path was resolved before it was escaped.
    ReplaceImagesPath(header_page_, GetProgramFolder());
    parts_.header->LoadHtml(header_page_);
    TracePage("IMVIEW", header_page_);
    SetTitle(GetString(offline_ ? kOfflineTitle : kChatTitle, peer_name_));
}

void ChatWindow::SetTitle(const std::string& title) {
    title_ = title;
    parts_.frame->SetTitle(title);
}

// The box runs a loop in which the window may go, so callers make this their last step and touch
// no member afterwards.
void ChatWindow::RefuseWith(int32_t string_id, bool warning) {
    toolkit_.GetMessageBox().Show(
        parts_.stack.get(), GetString(kCaption), GetString(string_id),
        warning ? platform::MessageIcon::kWarning : platform::MessageIcon::kError,
        platform::MessageButtons::kOk);
}

// Reads the book afresh instead of using offline_, which is only as new as the last rebuild.
bool ChatWindow::IsPeerReachable() {
    const ContactBook::Reader contacts = core_.ReadContacts();
    const ContactRecord* peer = contacts.FindContactByCid(peer_id_);
    return peer != nullptr && !IsGone(peer);
}

void ChatWindow::OnLinkClicked(const std::string& href, platform::ScreenPoint /*where*/) {
    OnLink(href);
}

void ChatWindow::OnLink(const std::string& href) {
    if (href == "SPEAK") {
        speak_ = !speak_;
        OnRebuild();
    } else if (href == "CALL") {
        OnCallLink();
    } else if (href == "SENDFILE") {
        OnSendFileLink();
    } else if (href == "VIDEO") {
        OnVideoLink();
    } else if (href == "EMAIL") {
        OnEmailLink();
    } else if (href == "PRINT") {
        // ACCEPT and REJECT count only for an invited participant; from the host or in a
        // one-to-one window they do nothing, like an unknown link.
        PrintTranscript();
    } else if (href == "ACCEPT" && group_ && !host_) {
        core_.SendMultiIMReply(key_, peer_id_, true);
        joined_ = true;
        OnRebuild();
    } else if (href == "REJECT" && group_ && !host_) {
        core_.SendMultiIMReply(key_, peer_id_, false);
        // Cleared before RequestClose, which then neither asks about leaving nor calls
        // LeaveConference. window_key_ still holds the group's key, so the right window is closed.
        group_ = false;
        RequestClose();
    }
}

void ChatWindow::OnCallLink() {
    constexpr int32_t kCallHidden = 10104;
    constexpr int32_t kCallFailed = 10075;
    if (core_.IsHidden()) {
        RefuseWith(kCallHidden);
    } else if (IsPeerReachable()) {
        core_.OpenCallScreen(peer_id_);
    } else {
        RefuseWith(kCallFailed);
    }
}

// The order of the tests decides which message appears: a user who is both hidden and busy sees
// the hidden one. The camera is tried after those two, and from then on each path must either show
// the video screen or close the session.
void ChatWindow::OnVideoLink() {
    constexpr int32_t kVideoHidden = 10106;
    constexpr int32_t kNoCamera = 10107;
    constexpr int32_t kVideoFailed = 10154;
    constexpr int32_t kVideoBusy = 10275;
    if (core_.IsHidden()) {
        RefuseWith(kVideoHidden);
    } else if (core_.IsVideoBusy()) {
        RefuseWith(kVideoBusy);
    } else if (!core_.OpenVideoSession()) {
        RefuseWith(kNoCamera, true);
    } else if (IsPeerReachable()) {
        core_.ShowVideoScreen(peer_id_);
    } else {
        // The camera was opened for a session that does not start.
        core_.CloseVideoSession();
        RefuseWith(kVideoFailed);
    }
}

void ChatWindow::OnEmailLink() {
    std::string plain;
    parts_.transcript->StreamOut(plain, false);
    // The codes must be in the order of the pictures in the transcript, since the n-th picture is
    // replaced by the n-th code.
    const std::string text = TranscriptMailText(plain, transcript_codes_.InOrder());
    if (text.empty()) {
        return;
    }
    // Stays empty for a group or an unknown contact; the mail is then opened without an aid.
    std::string aid;
    if (!group_) {
        const ContactBook::Reader contacts = core_.ReadContacts();
        if (const ContactRecord* peer = contacts.FindContactByCid(peer_id_)) {
            aid = peer->aid;
        }
    }
    core_.ShowEmail(aid, text);
}

void ChatWindow::OnSendFileLink() {
    constexpr int32_t kNoFileToContact = 10305;
    constexpr int32_t kNoFileHidden = 10268;
    constexpr int32_t kNoFileMaxTransfers = 10269;
    constexpr int32_t kSendFileTitle = 10271;
    if (!IsPeerReachable()) {
        RefuseWith(kNoFileToContact);
        return;
    }
    if (core_.IsHidden()) {
        RefuseWith(kNoFileHidden);
        return;
    }
    if (!core_.CanStartFileTransfer()) {
        RefuseWith(kNoFileMaxTransfers);
        return;
    }
    // Taken right before the chooser, whose loop may close the window. Afterwards the watch is
    // asked before anything else, because even core_ is a member.
    const LifeMark::Watch watch = life_.Take();
    const std::optional<std::string> path =
        toolkit_.GetFileChooser().ChooseFileToOpen(parts_.stack.get(), GetString(kSendFileTitle));
    if (watch.Gone() || !path) {
        return;
    }
    // The rule's result is itself the id of the message to show, with 0 meaning that the file may
    // go.
    if (const int32_t refusal = FileSendRefusal(*path); refusal != 0) {
        RefuseWith(refusal);
        return;
    }
    core_.ShowScreen("FILETRANSFER");
    core_.SendFileToContact(*path, peer_id_);
}

// Checks for the checker again although the button is disabled without one, as this can be called
// without the button. The dialog gets life_ to notice the window going, and no member may be used
// after DoModal.
void ChatWindow::OnSpellCheck() {
    SpellChecker* checker = core_.GetSpellChecker();
    if (ToolsOff() || checker == nullptr) {
        return;
    }
    SpellCheckDlg dialog(toolkit_, parts_.stack.get(), life_, *parts_.input, *checker);
    dialog.DoModal();
}

// StreamOut's flag chooses plain text (false) or RTF (true); the transcript is traced in both
// forms.
void ChatWindow::TraceTranscript() const {
    std::string plain;
    parts_.transcript->StreamOut(plain, false);
    TracePage("IMTRANSCRIPT", plain);
    std::string rtf;
    parts_.transcript->StreamOut(rtf, true);
    TracePage("IMTRANSCRIPTRTF", rtf);
}

}  // namespace torvex
