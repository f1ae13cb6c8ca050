/*
 * Turns menu commands and spoken commands into work for the window manager and the core.
 * RunMenuCommand looks a command up in the fixed tables first and takes the rest through a switch,
 * while OnVoiceCommand uses a table indexed by the command's id. Commands that need a contact
 * follow one pattern: conditions that can be checked beforehand are refused with a message box,
 * then the picker asks, then a window opens or the core gets a request. A cancelled choice ends
 * the command silently. OpensNothing reads the same screen tables, so the menu can gray what
 * RunMenuCommand could not show.
 */
#include <cstdint>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/core_for_shell.h"
#include "foundation/message_strings.h"
#include "foundation/text_helpers.h"
#include "shell/main_frame.h"
#include "shell/main_menu.h"
#include "shell/window_manager.h"
#include "transfer/file_send_rule.h"

namespace torvex {
namespace {

// Ids for GetString. This one is the caption of each refusal box; the others here are refusal
// texts, except kSendFileTitleId, which titles the file chooser.
constexpr int32_t kCaptionId = 10030;
constexpr int32_t kHiddenCallId = 10104;
constexpr int32_t kCallsInProgressId = 10105;
constexpr int32_t kHiddenVideoId = 10106;
constexpr int32_t kNoCameraId = 10107;
constexpr int32_t kCallsInSessionId = 10230;
constexpr int32_t kHiddenImId = 10231;
constexpr int32_t kHiddenFileId = 10268;
constexpr int32_t kMaxTransfersId = 10269;
constexpr int32_t kSendFileTitleId = 10271;
constexpr int32_t kInVideoSessionId = 10275;
constexpr int32_t kHiddenShareId = 10308;
constexpr int32_t kInShareId = 10309;
constexpr int32_t kShareFailedId = 10313;
constexpr int32_t kTrainVoiceId = 10314;
constexpr int32_t kHiddenWhiteboardId = 10324;
constexpr int32_t kNoVideoMailId = 10326;

// Kept out of the screen tables because whether it can open depends on a configured address, not
// on a screen being built.
constexpr uint32_t kIptvCommand = 32974;

// One spoken command: a screen to show, or a notification with its second argument.
struct VoiceAction {
    // At most one of screen and notice is set. With both null the command does nothing through the
    // table; b counts only together with notice.
    const char* screen;
    const char* notice;
    uint32_t b;
};

// Ids 1514 to 1535 in order; sign-out, exit and help are the menu's own commands.
constexpr int32_t kFirstVoiceCommand = 1514;
// These three ids are handled before the table is read. Their null rows must stay, since they keep
// the later rows in position.
constexpr int32_t kVoiceSignOut = 1522;
constexpr int32_t kVoiceExit = 1523;
constexpr int32_t kVoiceHelp = 1532;
// The row is the id minus 1514: 1526 gives row 12, which sends CHANGEPRESENCEFROMMENU with 2. A
// row inserted or removed in the middle shifts every id after it.
constexpr VoiceAction kVoiceActions[] = {
    {"ADDRESSBOOK", nullptr, 0},             // 1514
    {"PHONEBOOK", nullptr, 0},               // 1515
    {"STOCK", nullptr, 0},                   // 1516
    {"RSS", nullptr, 0},                     // 1517
    {"MEDIAPLAYER", nullptr, 0},             // 1518
    {nullptr, "WEATHERFORECAST", 0},         // 1519
    {nullptr, "LIVETRAFFIC", 0},             // 1520
    {"INTERNETRADIO", nullptr, 0},           // 1521
    {nullptr, nullptr, 0},                   // 1522 sign out
    {nullptr, nullptr, 0},                   // 1523 exit
    {"PREFS", nullptr, 0},                   // 1524
    {nullptr, "CHANGEPRESENCEFROMMENU", 1},  // 1525
    {nullptr, "CHANGEPRESENCEFROMMENU", 2},  // 1526
    {nullptr, "CHANGEPRESENCEFROMMENU", 3},  // 1527
    {nullptr, "CHANGEPRESENCEFROMMENU", 4},  // 1528
    {"FILETRANSFER", nullptr, 0},            // 1529
    {nullptr, "ACTIONADDCONTACT", 0},        // 1530
    {nullptr, nullptr, 0},                   // 1531 "finish video": nothing
    {nullptr, nullptr, 0},                   // 1532 help
    {"CALLLOGS", nullptr, 0},                // 1533
    {"OFFLINEMSG", nullptr, 0},              // 1534
    {"VM", nullptr, 0},                      // 1535
};

// Commands that only show a screen.
struct ScreenCommand {
    uint32_t command;
    const char* screen;
};
// RunMenuCommand shows these without further checks. A command that needs a check or other work
// before its screen belongs in the switch and in kOtherScreenCommands instead, so that graying
// still covers it.
constexpr ScreenCommand kScreenCommands[] = {
    {kAudioVideoSetupCommand, "AUDIOVIDEOSETUP"},
    {kPreferencesCommand, "PREFS"},
    {32890, "CALLLOGS"},
    {32915, "MEDIAPLAYER"},
    {32894, "OFFLINEMSG"},
    {32945, "FILETRANSFER"},
    {32897, "VM"},
    {32899, "EMAIL"},
    {32900, "ADDRESSBOOK"},
    {32962, "PHONEBOOK"},
    {32901, "STOCK"},
    {32903, "MEDIAPLAYER"},
    {32913, "CUSTOMPICTURE"},
    {32956, "INTERNETRADIO"},
    {kVideoConferenceCommand, "VIDEOCONF"},
};

// Commands that open a screen among other work.
constexpr ScreenCommand kOtherScreenCommands[] = {
    {32911, "VIDEO"},
    {32958, "VIDEOMAIL"},
};

// Commands that only send a notification to the screen that takes it.
struct NoticeCommand {
    uint32_t command;
    const char* notice;
};
// Both number arguments are sent as 0. OpensNothing does not look at this table, so a command
// listed only here is not grayed by it.
constexpr NoticeCommand kNoticeCommands[] = {
    {32912, "WEATHERFORECAST"}, {32914, "LIVETRAFFIC"},       {32904, "ACTIONADDCONTACT"},
    {32905, "ACTIONADDGROUP"},  {32906, "ACTIONCHANGEPASWD"},
};

}  // namespace

void MainFrame::OnVoiceCommand(int32_t command) {
    const int32_t index = command - kFirstVoiceCommand;
    // The table has 22 rows, so 1535 gives index 21 and passes, while 1536 gives 22 and is
    // dropped. The size is cast to a signed type so that a negative index is compared as negative.
    if (index < 0 || index >= static_cast<int32_t>(std::size(kVoiceActions))) {
        return;
    }
    switch (command) {
        case kVoiceSignOut:
            SignOut();
            return;
        case kVoiceExit:
            Exit();
            return;
        case kVoiceHelp:
            // Goes through the same entry point as a choice in the menu, so spoken help and menu
            // help cannot drift apart.
            OnMenuCommand(kFrameHelpCommand);
            return;
        default:
            break;
    }
    const VoiceAction& action = kVoiceActions[index];
    if (action.screen != nullptr) {
        windows_.ShowScreen(action.screen, true);
    } else if (action.notice != nullptr) {
        windows_.Notify(action.notice, 0, action.b);
    }
}

// Only shows the box; the caller must end the command itself. The error icon is the default, and
// exclamation selects the warning icon.
void MainFrame::Refuse(int32_t message_id, bool exclamation) {
    context_.toolkit.GetMessageBox().Show(
        outer_splitter_.get(), GetString(kCaptionId), GetString(message_id),
        exclamation ? platform::MessageIcon::kWarning : platform::MessageIcon::kError,
        platform::MessageButtons::kOk);
}

std::optional<std::vector<std::string>> MainFrame::PickContacts(PickerPurpose purpose) {
    if (picker_ == nullptr) {
        return std::nullopt;
    }
    std::optional<std::vector<std::string>> chosen = picker_->Pick(purpose, outer_splitter_.get());
    // An empty selection counts as cancelled, so a returned list holds at least one contact.
    // PickContact and the conference call rely on this.
    if (chosen && chosen->empty()) {
        return std::nullopt;
    }
    return chosen;
}

std::optional<std::string> MainFrame::PickContact(PickerPurpose purpose) {
    std::optional<std::vector<std::string>> chosen = PickContacts(purpose);
    if (!chosen) {
        return std::nullopt;
    }
    // front() needs a non-empty list, which PickContacts guarantees. If the picker returned
    // several contacts, only the first is used.
    return chosen->front();
}

void MainFrame::OpenServicePage(const char* path) {
    context_.toolkit.GetOpener().Open(core_.WebSitePage(path));
}

// A command found in neither table gives false and stays enabled. For example, 32958 is grayed
// only when the window manager has no VIDEOMAIL screen, although the command itself runs in the
// switch.
bool MainFrame::OpensNothing(uint32_t command) const {
    if (command == kIptvCommand) {
        return core_.IptvAddress().empty();
    }
    for (const std::span<const ScreenCommand> table :
         {std::span<const ScreenCommand>(kScreenCommands),
          std::span<const ScreenCommand>(kOtherScreenCommands)}) {
        for (const ScreenCommand& entry : table) {
            if (entry.command == command && !windows_.HasScreen(entry.screen)) {
                return true;
            }
        }
    }
    return false;
}

// True means the command was recognised, not that it succeeded: a refusal or a cancelled picker
// also returns true. The tables come first, so a command listed there never reaches the switch.
bool MainFrame::RunMenuCommand(uint32_t command) {
    for (const ScreenCommand& entry : kScreenCommands) {
        if (entry.command == command) {
            windows_.ShowScreen(entry.screen, true);
            return true;
        }
    }
    for (const NoticeCommand& entry : kNoticeCommands) {
        if (entry.command == command) {
            windows_.Notify(entry.notice, 0, 0);
            return true;
        }
    }
    // Presence values start at 1 and the array at 0, so the third entry of kPresenceCommands sends
    // presence 3.
    for (uint32_t presence = 1; presence <= 4; ++presence) {
        if (command == kPresenceCommands[presence - 1]) {
            // The top band decides whether a request goes out.
            windows_.Notify("CHANGEPRESENCEFROMMENU", 0, presence);
            return true;
        }
    }
    switch (command) {
        case kVoiceTrainingCommand:
            StartVoiceTraining();
            break;
        case 32789:
            OpenServicePage("register.aspx");
            break;
        case 32866:
            OpenServicePage("passiton.htm");
            break;
        case kCallContactCommand:
            if (core_.IsHidden()) {
                Refuse(kHiddenCallId);
            } else if (std::optional<std::string> cid = PickContact(PickerPurpose::kCall)) {
                windows_.ShowCallScreen(0, *cid);
            }
            break;
        case kConferenceCommand:
            if (core_.IsHidden()) {
                // Both refusals come before the picker, so the user does not choose contacts for a
                // conference that cannot start.
                Refuse(kHiddenCallId);
            } else if (core_.GetCallCount() > 0) {
                Refuse(kCallsInSessionId, true);
            } else if (std::optional<std::vector<std::string>> cids =
                           PickContacts(PickerPurpose::kConferenceCall)) {
                windows_.ShowConferenceCall(std::move(*cids));
            }
            break;
        case 32911:
            if (core_.IsHidden()) {
                Refuse(kHiddenVideoId);
            } else if (windows_.IsVideoBusy()) {
                // The order matters: OpenVideoSession runs only when no video is busy, and before
                // the picker, so a missing camera is reported first. From then on, each way out
                // must either show the video screen or close the session again.
                Refuse(kInVideoSessionId);
            } else if (!windows_.OpenVideoSession()) {
                Refuse(kNoCameraId);
            } else if (std::optional<std::string> cid = PickContact(PickerPurpose::kVideoSession)) {
                windows_.ShowVideoScreen(*cid, true);
            } else {
                // The camera was opened for the session that was not started.
                windows_.CloseVideoSession();
            }
            break;
        case 32958:
            if (!core_.CopyVideoSession().peer_cid.empty()) {
                // When VIDEOMAIL is already open, the second test is cut short and the camera is
                // not opened for a trial.
                Refuse(kInVideoSessionId);
            } else if (!windows_.IsScreenOpen("VIDEOMAIL") && !windows_.OpenVideoSession()) {
                Refuse(kNoCameraId);
            } else {
                // The camera was only tested; an open video mail has its own recorder.
                windows_.CloseVideoSession();
                // Asked after the trial session is closed, so that refusing for a missing recorder
                // leaves no session open.
                if (!core_.IsVideoMailRecorderInstalled()) {
                    Refuse(kNoVideoMailId);
                } else {
                    windows_.ShowScreen("VIDEOMAIL", true);
                }
            }
            break;
        case 32891:
            // Only the instant message is refused while hidden. The offline message enters at the
            // next case and skips this check; both then open the same chat window and differ only
            // in the picker's purpose.
            if (core_.IsHidden()) {
                Refuse(kHiddenImId);
                break;
            }
            [[fallthrough]];
        case 32893:
            if (std::optional<std::string> cid =
                    PickContact(command == 32891 ? PickerPurpose::kInstantMessage
                                                 : PickerPurpose::kOfflineMessage)) {
                windows_.OpenChat(*cid);
            }
            break;
        case 32892:
            if (core_.IsHidden()) {
                Refuse(kHiddenImId);
            } else if (std::optional<std::vector<std::string>> cids =
                           PickContacts(PickerPurpose::kGroupConversation)) {
                windows_.StartGroupChat(*cids);
            }
            break;
        case 32966:
            ViewDesktop();
            break;
        case kOfferDesktopCommand:
            OfferDesktop();
            break;
        case kStopSharingCommand:
            core_.PostDesktopShareStop();
            windows_.Notify("CLOSEDSIN", 0, 0);
            windows_.Notify("CLOSEDSWAIT", 0, 0);
            // Set before ShowMenuBar, so that the menu built anew already takes the stop into
            // account.
            share_stopped_ = true;
            ShowMenuBar();
            break;
        case 32975:
            if (core_.IsHidden()) {
                Refuse(kHiddenWhiteboardId);
            } else if (std::optional<std::string> cid = PickContact(PickerPurpose::kWhiteboard)) {
                windows_.ShowWhiteboard(*cid);
            }
            break;
        case 32943:
            SendFile();
            break;
        case 32896:
            LeaveVoicemail();
            break;
        case 32898:
            if (std::optional<std::string> cid = PickContact(PickerPurpose::kSms)) {
                // The contact travels as a payload, unlike the table's notices, which carry
                // numbers only.
                windows_.Notify("ACTIONSENDSMS", 0, 0, platform::Payload(DuplicateString(*cid)));
            }
            break;
        case 32970:
            if (core_.IsVoiceProfileTrained()) {
                core_.StartVoiceCommands();
            } else {
                Refuse(kTrainVoiceId, true);
            }
            break;
        case 32971:
            core_.PauseVoiceCommands();
            break;
        case 32973:
            core_.RestartVoiceCommands();
            break;
        case kIptvCommand:
            windows_.OpenIptv();
            break;
        default:
            return false;
    }
    return true;
}

void MainFrame::StartVoiceTraining() {
    core_.RunVoiceTraining(static_cast<platform::ChildWindow*>(outer_splitter_.get()));
    // The profile is asked for after the training run, so a run that leaves it untrained does not
    // start voice commands.
    if (core_.IsVoiceProfileTrained()) {
        core_.StartVoiceCommands();
    }
}

void MainFrame::LeaveVoicemail() {
    if (core_.HasCallInProgress()) {
        Refuse(kCallsInProgressId, true);
        return;
    }
    if (std::optional<std::string> cid = PickContact(PickerPurpose::kVoicemail)) {
        windows_.ShowLeaveVoicemail(*cid);
    }
}

// True means the refusal has already been shown, so callers return without another message.
bool MainFrame::RefusesDesktopShare() {
    if (core_.IsHidden()) {
        Refuse(kHiddenShareId);
        return true;
    }
    if (core_.IsDesktopShareActive()) {
        Refuse(kInShareId);
        return true;
    }
    return false;
}

void MainFrame::AskForDesktopShare(const std::string& cid, int32_t type, int32_t choice) {
    // This depends on the contact, so it can be checked only after the choice, unlike the refusals
    // in RefusesDesktopShare.
    if (!core_.CanShareDesktopWith(cid)) {
        Refuse(kShareFailedId);
        return;
    }
    core_.RequestDesktopShare(cid, type, choice);
    windows_.ShowScreen("DSWAIT", true);
}

void MainFrame::ViewDesktop() {
    if (RefusesDesktopShare()) {
        return;
    }
    if (std::optional<std::string> cid = PickContact(PickerPurpose::kViewDesktop)) {
        AskForDesktopShare(*cid, 1, 0);
    }
}

void MainFrame::OfferDesktop() {
    // The refusals come first and appear even without a picker. The null test is needed here
    // because PickDesktopOffer is called directly, not through PickContacts.
    if (RefusesDesktopShare() || picker_ == nullptr) {
        return;
    }
    const std::optional<DesktopOffer> offer = picker_->PickDesktopOffer(outer_splitter_.get());
    if (offer && !offer->cid.empty()) {
        // Type 2 offers the user's own desktop; choice is 2 when the offer includes control and 1
        // when it does not. ViewDesktop sends type 1 with choice 0.
        AskForDesktopShare(offer->cid, 2, offer->control ? 2 : 1);
    }
}

// The file is refused by the rule of every window that sends one: no name of a missing file
// reaches the transfer.
void MainFrame::SendFile() {
    // The checks run from general to particular: hidden state, room for another transfer, contact,
    // file, and last the rule on the chosen file. Nothing is shown or sent until all have passed.
    if (core_.IsHidden()) {
        Refuse(kHiddenFileId);
        return;
    }
    if (!core_.CanStartFileTransfer()) {
        Refuse(kMaxTransfersId);
        return;
    }
    std::optional<std::string> cid = PickContact(PickerPurpose::kSendFile);
    if (!cid) {
        return;
    }
    std::optional<std::string> path = context_.toolkit.GetFileChooser().ChooseFileToOpen(
        outer_splitter_.get(), GetString(kSendFileTitleId));
    if (!path) {
        return;
    }
    // FileSendRefusal gives 0 when the file may go, otherwise the id of the message to show, which
    // is passed on unchanged.
    if (const int32_t refusal = FileSendRefusal(*path); refusal != 0) {
        Refuse(refusal);
        return;
    }
    windows_.ShowScreen("FILETRANSFER", true);
    // Path first, then contact: both are strings, so swapping them would still compile.
    core_.SendFileToContact(*path, *cid);
}

}  // namespace torvex
