/*
 * Runs a chat or conference window for one of the other networks. Incoming lines and joins are
 * posted to the window as messages, and OnMessage writes them into the transcript, while OnRebuild
 * refills the header and the participant list from a fresh snapshot of the core. LoadFrame has to
 * come first, since it loads the parts the other methods use, then SetConversation and, for a
 * conference, SetConference before the first rebuild fixes the layout. The flags conference_,
 * answered_ and left_ decide which links, questions and actions remain open. Whatever may open a
 * dialog watches whether the window survived it.
 */
#include "im/ui/im_chat_window.h"

#include <utility>

#include "foundation/html_escape.h"
#include "foundation/message_strings.h"
#include "foundation/resource_helpers.h"
#include "foundation/text_helpers.h"
#include "im/im_outgoing_text.h"
#include "im/ui/spell_check_dlg.h"
#include "im/ui/web_search.h"
#include "shell/page_fill.h"
#include "shell/page_trace.h"

namespace torvex {
namespace {

constexpr int32_t kInputLimit = 1536;
constexpr int32_t kHeaderHeight = 96;
constexpr int32_t kParticipantsWidth = 150;

constexpr int32_t kCaption = 10030;
constexpr int32_t kGroupTitle = 10049;
constexpr int32_t kChatTitle = 10051;
constexpr int32_t kLeaveConference = 10153;
constexpr int32_t kPrintJobName = 10167;
constexpr int32_t kStartSpeaking = 10168;
constexpr int32_t kStopSpeaking = 10169;

// The Help entries have nothing to open from this window: they show grayed.
std::vector<platform::MenuItem> ImChatMenus() {
    // The last value of an entry tells whether it is enabled. The two File entries carry the ids
    // that OnMenuCommand handles.
    return {{"&File",
             0,
             {{"&Save Conversation", ImChatWindow::kSaveConversation, {}, true},
              {"&Close", ImChatWindow::kClose, {}, true}},
             true},
            {"&Help",
             0,
             {{"&torvex Help", 32830, {}, false},
              {"", 0, {}, true},
              {"&Terms of Use", 32831, {}, false},
              {"&Privacy Policy", 32832, {}, false},
              {"", 0, {}, true},
              {"torvex &Home", 32829, {}, false},
              {"&About torvex", 32805, {}, false}},
             true}};
}

// The network's logo below the program's images.
std::string NetworkPicture(int32_t network) {
    // Indexed by network number less one, so 1 gives "Y.gif" and 4 gives "A.gif". An unknown
    // number gives only the folder, without reading outside the table.
    static constexpr const char* kLogos[] = {"Y.gif", "M.gif", "G.gif", "A.gif"};
    const bool known = network >= 1 && network <= 4;
    return GetProgramFolder() + "/Images/IM/" + (known ? kLogos[network - 1] : "");
}

}  // namespace

// A message for the transcript, with its sender and its text to read aloud.
struct ImChatWindow::Received {
    // Used for conference lines only; in a single chat OnMessage takes contact_name_ instead.
    std::string sender;
    // Goes into the transcript; on network 2 its emoticons are normalized before posting, while
    // the plain text stays as it came.
    std::string text;
    std::string plain_text;
};

ImChatWindow::ImChatWindow(ImChatWindowCore& core, platform::UiToolkit& toolkit,
                           platform::Loop& loop, TemplateSource templates, Clock clock)
    : ChatFrameWindow(parts_),
      core_(core),
      toolkit_(toolkit),
      loop_(loop),
      templates_(std::move(templates)),
      clock_(std::move(clock)) {}

ImChatWindow::~ImChatWindow() = default;

// Builds the window's parts and connects their callbacks. A send from the input box is posted, so
// OnSend runs from the message loop and not inside the box's own key handling. On false the window
// has no usable parts.
bool ImChatWindow::LoadFrame() {
    ChatFrame::Owner owner{*this,
                           *this,
                           *this,
                           *this,
                           [this] { parts_.Post(kSendMessage); },
                           [this] { OnInputKey(); },
                           [this] { OnTranscriptRightButton(); }};
    if (!parts_.Load(toolkit_, loop_, std::move(owner), ImChatMenus())) {
        return false;
    }
    parts_.input->Control().SetTextLimit(kInputLimit);
    return true;
}

// Call after LoadFrame, since the emoticon popup gets the frame's stack as its parent. In a single
// chat the key is the contact's id; in a conference it names the conference.
void ImChatWindow::SetConversation(const std::string& key, int32_t network) {
    key_ = key;
    network_ = network;
    emoticons_.Create(toolkit_, parts_.stack.get(), network, GetProgramFolder(),
                      [this](uint32_t id) { OnEmoticon(id); });
}

// Must precede the first OnRebuild: the participant column is laid out once, from conference_.
// With accepted true the header shows no answer links.
void ImChatWindow::SetConference(const std::string& inviter, bool accepted) {
    conference_ = true;
    answered_ = accepted;
    inviter_ = inviter;
}

void ImChatWindow::PostRebuild() {
    parts_.Post(kRebuildMessage);
}

// Hands the line to the message loop. The message owns the copied strings until OnMessage takes
// them out, so the caller's strings may go at once.
void ImChatWindow::PostIncomingMessage(const std::string& sender, const std::string& text,
                                       const std::string& plain_text) {
    auto received = std::make_unique<Received>(Received{sender, text, plain_text});
    if (network_ == 2) {
        NormalizeMsnEmoticons(received->text);
    }
    platform::PostMessage(parts_.window->Handle(), kIncomingMessage, 0, 0,
                          platform::Payload(std::move(received)));
}

// Travels like a single chat's line but under its own message id, so that OnMessage shows the
// sender's name with it.
void ImChatWindow::PostConferenceMessage(const std::string& sender, const std::string& text,
                                         const std::string& plain_text) {
    auto received = std::make_unique<Received>(Received{sender, text, plain_text});
    if (network_ == 2) {
        NormalizeMsnEmoticons(received->text);
    }
    platform::PostMessage(parts_.window->Handle(), kConferenceMessage, 0, 0,
                          platform::Payload(std::move(received)));
}

// The change is 0 for joined and 1 for left and travels as wparam; any other value is dropped here
// because OnMessage reads everything but 0 as left.
void ImChatWindow::PostJoinLeave(int32_t /*network*/, const std::string& name, int32_t change) {
    if (change == 0 || change == 1) {
        platform::PostMessage(parts_.window->Handle(), kJoinLeaveMessage,
                              static_cast<uintptr_t>(change), 0,
                              platform::Payload(std::make_unique<std::string>(name)));
    }
}

// Only the first notice rebuilds the header; later ones just restart the timer. The notice
// therefore stays for kTypingShown after the latest call, not after the first.
void ImChatWindow::ShowTypingNotice() {
    if (conference_) {
        return;
    }
    if (!typing_shown_) {
        typing_shown_ = true;
        OnRebuild();
    }
    loop_.KillTimer(parts_.window->Handle(), kTypingTimer);
    loop_.SetTimer(parts_.window->Handle(), kTypingTimer, kTypingShown, platform::TimerMode::kOnce);
}

// Takes the notice out of the header again. The flag is cleared before the rebuild, which reads
// it.
void ImChatWindow::OnTypingTimer() {
    loop_.KillTimer(parts_.window->Handle(), kTypingTimer);
    if (!conference_) {
        typing_shown_ = false;
        OnRebuild();
    }
}

void ImChatWindow::OnMessage(platform::Message& message) {
    switch (message.id) {
        case kRebuildMessage:
            OnRebuild();
            break;
        case kIncomingMessage:
            // Take moves the payload out of the message, and the pointer frees it at the end of
            // the branch. Without a payload nothing is shown.
            if (std::unique_ptr<Received> received = message.payload.Take<Received>()) {
                // The name comes from the last OnRebuild, so a rebuild should have run before the
                // first line arrives. The empty sender below marks a single chat's line.
                SpeakOrChime(contact_name_, received->plain_text);
                AppendReceived(received->text, "");
            }
            break;
        case kConferenceMessage:
            if (std::unique_ptr<Received> received = message.payload.Take<Received>()) {
                // Conference lines are read out under their own sender's name, not under
                // contact_name_, which holds the inviter's name here.
                if (speak_) {
                    core_.PostSpeak(received->sender + " said " + received->plain_text);
                }
                AppendReceived(received->text, received->sender);
            }
            break;
        case kJoinLeaveMessage:
            if (std::unique_ptr<std::string> name = message.payload.Take<std::string>()) {
                // Matches PostJoinLeave: wparam 0 gives "joined" and 1 gives "left".
                parts_.transcript->AppendText(JoinLeaveLine(*name, message.wparam == 0));
                parts_.transcript->ScrollToEnd();
                TraceTranscript();
            }
            break;
        case kTypingMessage:
            core_.SendImTyping(network_, key_);
            break;
        case kSendMessage:
            OnSend();
            break;
        case kSaveMessage:
            OnSave();
            break;
        case platform::kTimerMessage:
            if (message.wparam == kTypingTimer) {
                OnTypingTimer();
            }
            break;
        case kCloseMessage:
            // Destroys this window: nothing may follow.
            core_.CloseServiceChat(key_);
            return;
        default:
            break;
    }
}

void ImChatWindow::OnCloseRequest() {
    RequestClose();
}

// Asks before leaving a conference unless left_ says it has been left already. Any answer but Yes
// keeps the window open. After Yes the core is told with action 2; 0 and 1 are the accept and
// reject actions of OnLink.
void ImChatWindow::RequestClose() {
    if (conference_ && !left_) {
        // The question can outlive the window. The answer is a plain value, but core_ and left_
        // are members, so the watch is asked before either is used.
        const LifeMark::Watch watch = life_.Take();
        if (toolkit_.GetMessageBox().Show(
                parts_.stack.get(), GetString(kCaption), GetString(kLeaveConference),
                platform::MessageIcon::kQuestion,
                platform::MessageButtons::kYesNo) != platform::kAnswerYes ||
            watch.Gone()) {
            return;
        }
        core_.ImConferenceAction(network_, key_, 2);
        left_ = true;
    }
    // Hidden at once but destroyed later: CloseServiceChat destroys the window, and doing that
    // here would pull it away from under the handlers still running.
    parts_.frame->Hide();
    parts_.Post(kCloseMessage);
}

void ImChatWindow::OnMenuCommand(uint32_t command) {
    if (command == kClose) {
        RequestClose();
    } else if (command == kSaveConversation) {
        parts_.Post(kSaveMessage);
    }
}

void ImChatWindow::OnButton(uint32_t id) {
    switch (id) {
        case kSend:
            OnSend();
            break;
        case kEmoticons:
            // There may be no popup window, and then the button does nothing.
            if (platform::ButtonPopup* popup = emoticons_.Window()) {
                popup->Show(true);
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
        case kNudge:
            OnNudge();
            break;
        default:
            break;
    }
}

// Runs once, from the first OnRebuild, so network_ and conference_ must be set by then. Tools the
// network lacks get no button at all, whereas Spelling is shown but disabled when the core has no
// checker.
void ImChatWindow::MakeLayout() {
    using Kind = platform::StackCell::Kind;
    std::vector<platform::StackCell> tools;
    if (HasTextTools()) {
        tools.push_back({Kind::kButton, nullptr, kFont, "Font", "Font", 0});
        tools.push_back({Kind::kButton, nullptr, kColour, "Colour", "Colour", 0});
        tools.push_back({Kind::kButton, nullptr, kEmoticons, ":-)", "Emoticons", 0});
    }
    tools.push_back({Kind::kButton, nullptr, kWebSearch, "Search", "Web search", 0});
    tools.push_back({Kind::kButton, nullptr, kSpelling, "ABC", "Spelling", 0});
    if (HasNudge()) {
        tools.push_back({Kind::kButton, nullptr, kNudge, "Nudge", "Nudge", 0});
    }
    parts_.LayOut({kHeaderHeight, kParticipantsWidth, conference_}, tools);
    parts_.stack->EnableButton(kSpelling, core_.GetSpellChecker() != nullptr);
}

// Refreshes everything that depends on the contact, the flags or the snapshot. It can run any
// number of times and leaves the transcript alone.
void ImChatWindow::OnRebuild() {
    // Only the first pass builds the layout and loads the stored font; repeating that on each
    // rebuild would reset the format while the user is typing.
    if (!laid_out_) {
        MakeLayout();
        LoadStoredFont(core_.GetSettings(), FontPreferenceName(), parts_.input->Control());
        laid_out_ = true;
    }
    parts_.input->Control().SetTextLimit(kInputLimit);
    // In a conference key_ names the conference, so the contact to look up is the inviter and the
    // key goes along as the third argument. In a single chat that argument is empty.
    const std::string contact_id = conference_ ? inviter_ : key_;
    const ImChatSnapshot snapshot =
        core_.ReadNetwork(network_, contact_id, conference_ ? key_ : std::string());
    own_name_ = OwnImName(network_, snapshot);
    // A sender outside the contact list is shown by its id, without a state.
    const ImChatContact contact =
        snapshot.contact.value_or(ImChatContact{contact_id, contact_id, -1, false});
    contact_name_ = ImContactName(network_, contact);
    const std::string state =
        "STATE_" + ToUpper(ImStateWord(network_, contact.status, contact.blocked)) + ".BMP";

    std::string page;
    templates_(conference_ ? "IMMULTIOTHER.HTM" : "IMSINGLEOTHER.HTM", page);
    const std::string typing =
        typing_shown_ ? TypingNoticeHtml(contact_name_, GetProgramFolder()) : "";
    const std::string answer = conference_ && !answered_ ? ConferenceAnswerLinks() : "";
    // The name is escaped here, but the typing notice and the answer links are finished HTML;
    // escaping them again would show their tags as text.
    header_page_ =
        FillPlaceholders(page, {{":PIC:", HtmlEscape(NetworkPicture(network_), true)},
                                {":STATE:", state},
                                {":NAME:", HtmlEscape(contact_name_, false)},
                                {":SPEAK:", GetString(speak_ ? kStopSpeaking : kStartSpeaking)},
                                {":TYPING:", typing},
                                {":ANSWER:", answer}});
    parts_.header->LoadHtml(header_page_);
    TracePage("IMVIEWSVC", header_page_);
    // The window title is not HTML, so it takes the name unescaped, unlike the header page.
    title_ = conference_ ? GetString(kGroupTitle) : GetString(kChatTitle, contact_name_);
    parts_.frame->SetTitle(title_);
    if (conference_) {
        ShowParticipants(snapshot);
    }
}

// Called from OnRebuild after own_name_ has been set, because the user's own name is added behind
// the members. Empty names are left out.
void ImChatWindow::ShowParticipants(const ImChatSnapshot& snapshot) {
    std::string row;
    templates_("IMMULTIPARTICIPANT.HTM", row);
    std::string who;
    const auto add = [&](const std::string& name) {
        // The row template is shared with the other chat window's groups; members are only names
        // here, so its status and colour placeholders are filled with nothing.
        who += FillPlaceholders(
            row, {{":NAME:", HtmlEscape(name, false)}, {":STATUS:", ""}, {":TRCOLOR:", ""}});
    };
    for (const std::string& member : snapshot.members) {
        if (!member.empty()) {
            add(member);
        }
    }
    if (!own_name_.empty()) {
        add(own_name_);
    }
    std::string page;
    templates_("IMPARTICIPANTS.HTM", page);
    participants_page_ = FillPlaceholders(page, {{":WHO:", who}});
    parts_.participants->LoadHtml(participants_page_);
    TracePage("IMVIEWSVCWHO", participants_page_);
}

void ImChatWindow::OnLinkClicked(const std::string& href, platform::ScreenPoint /*where*/) {
    OnLink(href);
}

// Answers count only while the invitation is open, so a second click on a link, or one after
// leaving, does nothing.
void ImChatWindow::OnLink(const std::string& href) {
    if (href == "PRINT") {
        toolkit_.GetPrinter().Print(parts_.stack.get(), GetString(kPrintJobName),
                                    parts_.transcript->Control().Content());
    } else if (href == "SPEAK") {
        speak_ = !speak_;
        OnRebuild();
    } else if (href == "ACCEPT" && conference_ && !answered_ && !left_) {
        core_.ImConferenceAction(network_, key_, 0);
        // Set before the rebuild, which then drops the answer links from the header.
        answered_ = true;
        OnRebuild();
    } else if (href == "REJECT" && conference_ && !answered_ && !left_) {
        core_.ImConferenceAction(network_, key_, 1);
        // Set before RequestClose so that it neither asks whether to leave nor sends action 2
        // after the rejection.
        left_ = true;
        RequestClose();
    }
}

void ImChatWindow::OnInputKey() {
    // The gate is asked last because a true answer starts its waiting time; key presses in a
    // conference do not touch it. Posting lets the key press finish before the core is called.
    if (!conference_ && typing_gate_.ShouldSend(clock_())) {
        parts_.Post(kTypingMessage);
    }
}

void ImChatWindow::OnNudge() {
    if (HasNudge()) {
        core_.SendImNudge(network_, key_);
    }
}

void ImChatWindow::OnSpellCheck() {
    // Checked again although the button is disabled without a checker, since the layout settled
    // that only once.
    if (SpellChecker* checker = core_.GetSpellChecker()) {
        SpellCheckDlg dialog(toolkit_, parts_.stack.get(), life_, *parts_.input, *checker);
        dialog.DoModal();
    }
}

std::string ImChatWindow::FontPreferenceName() const {
    // Network 2 with the key "bob" gives "SVC2_bob", so each contact on each network keeps its own
    // font and colour.
    return Format("SVC%d_", static_cast<int>(network_)) + key_;
}

// MSN carries one font for the whole message: the choice covers the whole input.
void ImChatWindow::OnFont() {
    if (!HasTextTools()) {
        return;
    }
    if (network_ == 2) {
        parts_.input->Control().SetSelection(0, -1);
    }
    // The window may be destroyed while the font dialog is open, so the watch is asked before
    // parts_ is used again.
    const LifeMark::Watch watch = life_.Take();
    ChooseInputFont(toolkit_, parts_.stack.get(), life_, parts_.input->Control(),
                    core_.GetSettings(), FontPreferenceName());
    if (!watch.Gone() && network_ == 2) {
        // Drops the selection made above and puts the caret at the end; otherwise the next key
        // typed would replace the whole text.
        const int32_t end = parts_.input->Control().TextLength();
        parts_.input->Control().SetSelection(end, end);
    }
}

// Follows the same steps as OnFont, including selecting everything on network 2 and releasing it
// afterwards.
void ImChatWindow::OnColour() {
    if (!HasTextTools()) {
        return;
    }
    if (network_ == 2) {
        parts_.input->Control().SetSelection(0, -1);
    }
    const LifeMark::Watch watch = life_.Take();
    ChooseInputColour(toolkit_, parts_.stack.get(), life_, parts_.input->Control(),
                      core_.GetSettings(), FontPreferenceName());
    if (!watch.Gone() && network_ == 2) {
        const int32_t end = parts_.input->Control().TextLength();
        parts_.input->Control().SetSelection(end, end);
    }
}

void ImChatWindow::OnTranscriptRightButton() {
    // Taken before the menu opens, because the window may be gone when it closes; core_ is used
    // only if it is still there and something was chosen.
    const LifeMark::Watch watch = life_.Take();
    const std::string path = ChooseWebSearch(toolkit_, parts_.stack.get(),
                                             parts_.transcript->Control(), TranscriptSearchMenu());
    if (!watch.Gone() && !path.empty()) {
        core_.OpenServicePage(path);
    }
}

void ImChatWindow::OnWebSearchButton() {
    // The same guard as for the right-button menu; only the menu differs.
    const LifeMark::Watch watch = life_.Take();
    const std::string path = ChooseWebSearch(toolkit_, parts_.stack.get(),
                                             parts_.transcript->Control(), SearchButtonMenu());
    if (!watch.Gone() && !path.empty()) {
        core_.OpenServicePage(path);
    }
}

void ImChatWindow::OnSave() {
    SaveTranscriptAs(toolkit_, parts_.stack.get(), life_, *parts_.transcript);
}

// Writes out the transcript's text without RTF, after the pictures have replaced their codes.
void ImChatWindow::TraceTranscript() const {
    std::string plain;
    parts_.transcript->StreamOut(plain, false);
    TracePage("IMTRANSCRIPTSVC", plain);
}

}  // namespace torvex
