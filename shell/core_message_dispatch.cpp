// How the main window turns the core's results and events into notifications for the screens
// and into work for its other windows.

#include "shell/core_message_dispatch.h"

#include <string>
#include <utility>

#include "calls/call_events.h"
#include "core/core_for_shell.h"
#include "deskshare/desktop_share_event.h"
#include "foundation/message_strings.h"
#include "foundation/text_helpers.h"
#include "im/im_network_event.h"
#include "presence/peer_events.h"
#include "service/contact_events.h"
#include "shell/main_frame.h"
#include "shell/toast_page.h"
#include "shell/ui_messages.h"
#include "shell/window_manager.h"
#include "transfer/wb_session_event.h"

namespace torvex {
namespace {

constexpr uintptr_t kCoreResult = 0;
constexpr uintptr_t kCoreEvent = 1;
constexpr uintptr_t kImEventRoute = 0;
constexpr uintptr_t kImOpenChat = 3;

constexpr int32_t kWhiteboardEnded = 4;
constexpr uint32_t kPresenceOffline = 0;
constexpr uint32_t kPresenceOnline = 1;
constexpr uint32_t kPresenceHidden = 4;

constexpr int32_t kDesktopTitleId = 10311;

// The event's own class for its type; null when a poster built it with another class.
template <class Event>
Event* As(const std::unique_ptr<CoreEvent>& event) {
    return dynamic_cast<Event*>(event.get());
}

}  // namespace

void MainFrame::PostResultNotice(void* context, uint8_t ok, int32_t code, int32_t request_type) {
    auto notice = std::make_unique<ResultNotice>(ResultNotice{ok, code, request_type});
    platform::PostMessage(static_cast<MainFrame*>(context)->handle_, UM_CORE, kCoreResult, 0,
                          platform::Payload(std::move(notice)));
}

void MainFrame::PostCoreEvent(void* context, std::unique_ptr<CoreEvent> event) {
    if (event == nullptr) {
        return;
    }
    platform::PostMessage(static_cast<MainFrame*>(context)->handle_, UM_CORE, kCoreEvent, 0,
                          platform::Payload(std::move(event)));
}

void MainFrame::OnCoreMessage(platform::Message& message) {
    if (message.wparam == kCoreResult) {
        std::unique_ptr<ResultNotice> notice = message.payload.Take<ResultNotice>();
        if (notice == nullptr) {
            return;
        }
        const ResultNotice result = *notice;
        notice.reset();
        OnResultNotice(result.ok, result.code, result.request_type);
    } else if (message.wparam == kCoreEvent) {
        if (std::unique_ptr<CoreEvent> event = message.payload.Take<CoreEvent>()) {
            OnCoreEvent(std::move(event));
        }
    }
}

// Each result becomes notifications in a fixed order; a is the result code and b the success
// flag unless the row says otherwise. Whether a screen received them does not matter here.
void MainFrame::OnResultNotice(uint8_t ok, int32_t code, int32_t request_type) {
    const auto a = static_cast<uint32_t>(code);
    const uint32_t b = ok != 0 ? 1 : 0;
    switch (request_type) {
        case EVT_SIGN_IN:
            Notify("LOGINCOMPLETE", a, b);
            Notify("LOGINDONE", a, b);
            if (code == kSignInUpgradeRequired || code == kSignInUnreadable ||
                code == kResultNeverStarted || code == kSignInNewerVersion) {
                windows_.PostSignInState(0);
                if (code == kSignInUpgradeRequired) {
                    PostToSelf(UM_UPGRADE, 0, 0);
                }
            } else if (ok == 0) {
                windows_.PostSignInState(0);
            } else {
                Notify("SHOWIMTABS");
                // Only made, hidden, so that an incoming call finds it ready.
                PostToSelf(UM_SHOW_CALL, 0, 0);
            }
            break;
        case EVT_SIGNOUT:
            windows_.PostSignInState(0);
            Notify("SIGNOUTCOMPLETE");
            windows_.CloseAll(false);
            PostToSelf(UM_SIGNED_OUT, 0, 1);
            if (exit_pending_) {
                PostToSelf(UM_SIGNED_OUT, 0, 0);
            }
            break;
        case EVT_SET_PRESENCE:
            Notify("CHANGEPRESENCE", a, b);
            ShowMenuBar();
            windows_.RebuildChatWindows();
            // A conference hosted here ends when the user goes Hidden.
            windows_.RecheckChatParticipants();
            RestartIdleTimer();
            if (core_.OwnProfile().hidden != 0) {
                windows_.EndAllWhiteboards();
            }
            break;
        case EVT_UNHIDE:
            if (ok != 1) {
                break;
            }
            Notify("FROMHIDDEN");
            ShowMenuBar();
            Notify("PROFILEUPDATED");
            Notify("OMUPDATED");
            Notify("VMUPDATED");
            RestartIdleTimer();
            break;
        case EVT_ADD_CONTACT:
            Notify("ADDCONTACT", a, b);
            break;
        case EVT_REJECT_CONTACT:
            Notify("REFRESHCONTACTVIEW");
            break;
        case EVT_ADD_GROUP:
        case EVT_RENAME_GROUP:
        case EVT_CANCEL_CONTACT_REQUEST:
            if (ok != 0) {
                Notify("REFRESHCONTACTVIEW");
            }
            break;
        case EVT_DELETE_CONTACT:
            Notify("REFRESHCONTACTVIEW");
            windows_.RecheckChatParticipants();
            break;
        case EVT_UPDATE_PROFILE:
            Notify("UPDATEPROFILE", a, b);
            windows_.RebuildChatWindows();
            break;
        case EVT_CHANGE_PASSWORD:
            Notify("CHANGEPASSWORD", a, b);
            break;
        case EVT_ADD_PROVIDER:
            Notify("REFRESHCONTACTVIEW");
            Notify("ADDSIPPROVIDER", a, b);
            break;
        case EVT_MODIFY_PROVIDER:
            Notify("REFRESHCONTACTVIEW");
            Notify("UPDSIPPROVIDER", a, b);
            break;
        case EVT_ADD_SIP_CONTACT:
            Notify("ADDSIPCONTACT", a, b);
            break;
        case EVT_DELETE_OFFLINE_MESSAGE:
            Notify("DELETEOFFLINEMSG", a, b);
            Notify("PROFILEUPDATED");
            break;
        case EVT_SET_SMS_SETTINGS:
            Notify("SETSMS", a, b);
            break;
        case EVT_SEND_SMS:
            Notify("SENDSMS", a, b);
            break;
        case EVT_SEND_EMAIL:
            Notify("SENDEMAIL", a, b);
            break;
        case EVT_SAVE_PORTFOLIO:
            Notify("MANAGESTOCKS", a, b);
            break;
        case EVT_STOCK_QUOTES:
            Notify("STOCKSUI");
            break;
        case EVT_ADD_ADDRESS_ENTRY:
            Notify("ADDADDRESSENTRYUI", 0, b);
            Notify("PHONEBOOKUPDATE");
            break;
        case EVT_MODIFY_ADDRESS_ENTRY:
            Notify("MODADDRESSENTRYUI", a, b);
            Notify("PHONEBOOKUPDATE");
            break;
        case EVT_DELETE_ADDRESS_ENTRY:
            Notify("DELADDRESSENTRY", a, b);
            Notify("PHONEBOOKUPDATE");
            break;
        case EVT_SEND_VOICEMAIL:
            Notify("SENDVM", a, b);
            break;
        case EVT_GET_VOICEMAIL:
            Notify("FETCHVM", a, b);
            Notify("MWISTATUS");
            break;
        case EVT_DELETE_VOICEMAIL:
            Notify("DELETEVM", a, b);
            Notify("MWISTATUS");
            break;
        case EVT_FORWARD_VOICEMAIL:
            Notify("FORWARDVM", a, b);
            break;
        case EVT_ADD_CALL_LOG:
        case EVT_GET_CALL_LOGS:
        case EVT_DELETE_CALL_LOGS:
        case EVT_DELETE_CALL_LOG:
            Notify("NOTIFYCALLLOG");
            Notify("PROFILEUPDATED");
            break;
        case EVT_FEED_RESULT:
            Notify("ADDRSS", a, b);
            break;
        case EVT_VIDEO_OPEN:
            PostToSelf(UM_VIDEO, 0, 0);
            break;
        case EVT_VIDEO_CLOSE:
            PostToSelf(UM_VIDEO, 1, code);
            break;
        case EVT_VIDEO_UPDATE:
            PostToSelf(UM_VIDEO, 2, code);
            break;
        case EVT_PICTURE_CHANGED:
            Notify("CUSTOMPICTURE", a, b);
            Notify("CUSTOMPICTUREUPDATE");
            break;
        case EVT_PEER_PICTURE_CHANGED:
            Notify("CUSTOMPICTURENOTIFY");
            windows_.RebuildChatWindows();
            Notify("CALLPROFILEUPDATE");
            windows_.NotifyVideoUpdate(0);
            break;
        case EVT_FILE_TRANSFER:
            // Code 1 is a transfer the user already sees.
            if (code != 1) {
                PostToSelf(UM_SHOW_FILETRANSFER, 0, 0);
            }
            Notify("FTSTATUS", a, b);
            break;
        case EVT_GET_BALANCE:
            Notify("PSTNACCOUNTBALANCE");
            Notify("BALANCE");
            Notify("MAINVIEWPSTNBALANCE");
            break;
        case EVT_FETCH_STATION_PLAYLIST:
            Notify("FETCHRADIOSTATION", 0, b);
            break;
        case EVT_END_SESSION:
            ResetMainPane();
            Notify("RESETIMTABS");
            windows_.HideTabsPane();
            PostToSelf(UM_SIGNED_OUT, 0, 1);
            windows_.PostSignInState(0);
            windows_.CloseAll(false);
            Notify("SIGNOUTHDR");
            // Reason 0 is the network check: the connection was lost, not taken elsewhere.
            Notify("SHUTDOWN", 0, code == 0 ? 1 : 0);
            break;
        case EVT_DESKTOP_SHARE_OFFER:
            windows_.ShowScreen("DSIN", true);
            break;
        case EVT_DESKTOP_SHARE_STOPPED:
        case EVT_DESKTOP_SHARE_ABORTED:
            Notify("CLOSEDSIN");
            Notify("CLOSEDSWAIT");
            windows_.CloseQuickLaunch(false);
            // Stop Sharing grays.
            ShowMenuBar();
            break;
        case EVT_START_DESKTOP_SHARE:
            windows_.ShowQuickLaunch();
            share_stopped_ = false;
            ShowMenuBar();
            break;
        case EVT_DESKTOP_SHARE_STARTED:
            Notify("CLOSEDSIN", 0, 1);
            Notify("CLOSEDSWAIT", 0, 1);
            share_stopped_ = false;
            ShowMenuBar();
            break;
        case EVT_VOICE_COMMAND:
            if (ok == 1) {
                OnVoiceCommand(code);
            }
            break;
        case EVT_VOICE_STATE:
            Notify("VOICESTATUS");
            break;
        case EVT_SEND_VIDEOMAIL:
            Notify("VIDEOMAILSENT", 0, b);
            break;
        case EVT_IMNET_REFRESH:
            Notify("CONNECTSVCSREFRESH", a, EVT_IMNET_REFRESH);
            break;
        case EVT_IMNET_SIGNED_OUT:
            Notify("CONNECTSVCSSIGNOUT", a, EVT_IMNET_SIGNED_OUT);
            Notify("IMSEARCHDELETE", a);
            Notify("SHOWIMTABS");
            break;
        default:
            break;
    }
}

// An event is freed here, handed to a screen with its notification, or posted on to a handler
// of this window that frees it. Fields are copied before the event goes, and an event whose class
// is not the one of its type only goes.
void MainFrame::OnCoreEvent(std::unique_ptr<CoreEvent> event) {
    switch (event->GetType()) {
        case CEV_PRESENCE: {
            const auto* presence = As<PresenceEvent>(event);
            if (presence == nullptr) {
                break;
            }
            const std::string cid = presence->cid;
            const uint32_t state = presence->presence;
            const bool came_online = presence->came_online == 1;
            if (presence->blocked == 1 || state == kPresenceOffline || state == kPresenceHidden) {
                EndWhiteboardWith(cid);
            }
            if (came_online && state == kPresenceOnline) {
                windows_.ShowToast(kContactOnlineToast, DuplicateString(cid));
            }
            event.reset();
            Notify("REFRESHCONTACTVIEW");
            windows_.RefreshChatsOfPeer(cid);
            // A member gone offline leaves a conference hosted here; a host gone ends it.
            windows_.RecheckChatParticipants();
            break;
        }
        case CEV_PEER_ADDED_CONTACT:
        case CEV_CONTACT_REMOVED:
        case CEV_CONTACT_RECEIVED:
        case CEV_GROUPS_CHANGED:
        case CEV_CONTACT_MOVED:
        case CEV_SIP_CONTACT_ADDED:
        case CEV_PROVIDER_STATE:
        case CEV_CONTACT_REQUEST_ANSWER:
            event.reset();
            Notify("REFRESHCONTACTVIEW");
            break;
        case CEV_NEWCALL:
            PostToSelf(UM_SHOW_CALL, 1, 0, platform::Payload(std::move(event)));
            break;
        case CEV_CALLCONNECTED:
            Notify("CALLCONNECTED", std::move(event));
            break;
        case CEV_CALLENDED:
            Notify("CALLENDED", std::move(event));
            break;
        case CEV_CALLONHOLD:
            Notify("CALLONHOLD", std::move(event));
            break;
        case CEV_CALL_HELD_BY_PEER:
            Notify("CALLHELDBYPEER", std::move(event));
            break;
        case CEV_CALL_RESUMED_BY_PEER:
            Notify("CALLRESUMEDBYPEER", std::move(event));
            break;
        case CEV_CALLPROFILEUPDATE:
            Notify("CALLPROFILEUPDATE", std::move(event));
            break;
        case CEV_CONTACT_BLOCKED:
        case CEV_CONTACT_UNREACHABLE: {
            std::string cid;
            if (const auto* blocked = As<ContactBlockedEvent>(event)) {
                cid = blocked->cid;
            } else if (const auto* unreachable = As<ContactUnreachableEvent>(event)) {
                cid = unreachable->cid;
            } else {
                break;
            }
            event.reset();
            Notify("REFRESHCONTACTVIEW");
            windows_.RefreshChatsOfPeer(cid);
            windows_.RecheckChatParticipants();
            EndWhiteboardWith(cid);
            break;
        }
        case CEV_CONTACT_DELETED: {
            const auto* deleted = As<ContactDeletedEvent>(event);
            if (deleted == nullptr) {
                break;
            }
            const std::string cid = deleted->cid;
            event.reset();
            Notify("REFRESHCONTACTVIEW");
            windows_.RecheckChatParticipants();
            std::string key;
            core_.FindWBSessionKey(cid, key);
            core_.SendWBReject(key);
            windows_.CloseWhiteboard(key);
            break;
        }
        case CEV_CONTACT_UPDATED: {
            const auto* updated = As<ContactUpdatedEvent>(event);
            if (updated == nullptr) {
                break;
            }
            const std::string cid = updated->cid;
            event.reset();
            Notify("REFRESHCONTACTVIEW");
            windows_.RefreshChatsOfPeer(cid);
            std::string key;
            core_.FindWBSessionKey(cid, key);
            windows_.UpdateWhiteboardTitle(key);
            break;
        }
        case CEV_IM_SEARCH:
            Notify("IMSEARCH", std::move(event));
            break;
        case CEV_WEATHER:
            Notify("WEATHER", std::move(event));
            break;
        case CEV_CONFCALLENDED:
            event.reset();
            Notify("CONFCALLENDED");
            break;
        case CEV_ADDRESS_BOOK_CHANGED:
            Notify("ABCIDCHANGE", std::move(event));
            // The phone book listens under this name for every change of the address book.
            Notify("PHONEBOOKUPDATE");
            break;
        case CEV_VOICEMAIL_DATA:
            Notify("FETCHVMDATA", std::move(event));
            Notify("MWISTATUS");
            break;
        case CEV_LEAVE_VOICEMAIL:
            PostToSelf(UM_LEAVE_VOICEMAIL, 0, 0, platform::Payload(std::move(event)));
            break;
        case CEV_NEW_VOICEMAIL: {
            const auto* notice = As<VoicemailNoticeEvent>(event);
            if (notice == nullptr) {
                break;
            }
            windows_.ShowToast(kNewVoicemailToast, DuplicateString(notice->login_id));
            Notify("NEWVM", std::move(event));
            Notify("MWISTATUS");
            break;
        }
        case CEV_FEED_ADDED:
            Notify("ADDRSS", 0, 1);
            Notify("ADDRSSDONE", std::move(event));
            break;
        case CEV_FEED_DELETED:
            Notify("DELRSSDONE", std::move(event));
            break;
        case CEV_INCOMING_IM:
        case CEV_MULTI_IM:
        case CEV_IMNET_INCOMING_IM:
        case CEV_IMNET_CONF_INVITE:
            PostToSelf(UM_IM_EVENT, kImEventRoute, 0, platform::Payload(std::move(event)));
            break;
        case CEV_RADIO_STATUS:
            Notify("INTERNETRADIOEVENT", std::move(event));
            break;
        case CEV_DESKTOP_SHARE_EVENT: {
            const auto* share = As<DesktopShareEvent>(event);
            if (share == nullptr) {
                break;
            }
            const std::string login = share->login_id;
            const platform::WindowHandle viewer = share->window;
            event.reset();
            // The skin covers every window of the program, the viewer's too; only the title is
            // its own.
            platform::PostMessage(
                viewer, kSetTextMessage, 0, 0,
                platform::Payload(DuplicateString(GetString(kDesktopTitleId, login))));
            break;
        }
        case CEV_VOICE_CALL: {
            const auto* call = As<VoiceCallEvent>(event);
            if (call == nullptr) {
                break;
            }
            const std::string number = call->number;
            event.reset();
            windows_.ShowScreen("CALL", true);
            windows_.Notify("CALLPSTN", 0, 0, platform::Payload(DuplicateString(number)));
            break;
        }
        case CEV_IMNET_SIGNED_IN:
            Notify("CONNECTSVCSSIGNIN", std::move(event));
            Notify("SHOWIMTABS");
            break;
        case CEV_IMNET_CONTACT_NOTICE:
            if (const auto* notice = As<ImNetworkEvent>(event)) {
                windows_.ShowToast(kNetworkContactToast,
                                   DuplicateString(Format("%d%s", static_cast<int>(notice->network),
                                                          notice->name.c_str())));
            }
            break;
        case CEV_IMNET_CHAT_REFRESH:
        case CEV_IMNET_CONF_REFRESH:
            if (const auto* refresh = As<ImNetworkEvent>(event)) {
                windows_.RebuildServiceChat(refresh->network, refresh->chat_key);
            }
            break;
        case CEV_IMNET_TYPING:
            if (const auto* typing = As<ImNetworkEvent>(event)) {
                windows_.ShowServiceTyping(typing->network, typing->chat_key);
            }
            break;
        case CEV_IMNET_SIGNED_OUT:
            // A network that signed the user out (reason 1 or more) takes its chats along; the
            // popup tells why, and shows nothing for the other reasons.
            if (const auto* signed_out = As<ImNetworkEvent>(event)) {
                if (signed_out->value >= 1) {
                    windows_.CloseServiceChatsOfNetwork(signed_out->network);
                }
                windows_.ShowToast(
                    kNetworkSignedOutToast,
                    DuplicateString(Format("%d%d", static_cast<int>(signed_out->network),
                                           static_cast<int>(signed_out->value))));
            }
            break;
        case CEV_IMNET_CONF_TEXT:
            if (const auto* text = As<ImNetworkEvent>(event)) {
                windows_.ServiceConferenceJoinLeave(text->chat_key, text->network, text->name,
                                                    text->value);
            }
            break;
        case CEV_IMNET_NUDGE:
            if (const auto* nudge = As<ImNetworkEvent>(event)) {
                windows_.NudgeServiceChat(nudge->network, nudge->chat_key);
            }
            break;
        case CEV_WB_REQUEST:
            if (const auto* request = As<WBSessionEvent>(event)) {
                windows_.OpenWhiteboardRequest(request->second, request->first);
            }
            break;
        case CEV_WB_REJECT:
            if (const auto* reject = As<WBSessionEvent>(event)) {
                windows_.WhiteboardRejected(reject->second);
            }
            break;
        case CEV_WB_ACCEPT:
            if (const auto* accept = As<WBSessionEvent>(event)) {
                windows_.RefreshWhiteboard(accept->second);
            }
            break;
        case CEV_WB_DATA:
            if (const auto* data = As<WBSessionEvent>(event)) {
                windows_.WhiteboardData(data->first, data->second, data->number);
            }
            break;
        case CEV_WB_REINVITE:
            if (const auto* reinvite = As<WBSessionEvent>(event)) {
                windows_.WhiteboardReinvited(reinvite->second);
            }
            break;
        default:
            break;
    }
}

void MainFrame::EndWhiteboardWith(const std::string& cid) {
    std::string key;
    core_.FindWBSessionKey(cid, key);
    // Ended first, so that the header the window refreshes says so.
    core_.SetWBSessionState(key, kWhiteboardEnded);
    windows_.WhiteboardRejected(key);
}

// Without an event the call screen is only made, hidden.
void MainFrame::OnShowCall(uintptr_t show, platform::Payload& payload) {
    windows_.ShowScreen("CALL", show != 0);
    if (std::unique_ptr<CoreEvent> event = payload.Take<CoreEvent>()) {
        Notify("NEWCALL", std::move(event));
    }
}

void MainFrame::OnLeaveVoicemail(platform::Payload& payload) {
    std::unique_ptr<CoreEvent> event = payload.Take<CoreEvent>();
    if (const auto* offer = As<LeaveVoicemailEvent>(event)) {
        windows_.ShowLeaveVoicemail(offer->cid);
    }
}

void MainFrame::OnImEvent(uintptr_t command, platform::Payload& payload) {
    if (command == kImEventRoute) {
        if (std::unique_ptr<CoreEvent> event = payload.Take<CoreEvent>()) {
            RouteChatEvent(std::move(event));
        }
    } else if (command == kImOpenChat) {
        HeapText cid = payload.Take<std::string>();
        if (cid == nullptr) {
            return;
        }
        const std::string copy = *cid;
        cid.reset();
        windows_.OpenChat(copy);
    }
}

void MainFrame::RouteChatEvent(std::unique_ptr<CoreEvent> event) {
    if (const auto* message = As<IncomingIMEvent>(event)) {
        windows_.ShowIncomingChat(message->login_id, message->text, message->sound_id);
    } else if (const auto* group = As<MultiIMEvent>(event)) {
        switch (group->kind) {
            case MULTIIM_INVITE:
                windows_.OpenGroupChatInvitation(group->key, group->pkey, group->login_id,
                                                 group->participants);
                break;
            case MULTIIM_ACCEPT:
            case MULTIIM_DECLINE:
                windows_.GroupChatReply(group->key, group->kind, group->id, group->from);
                break;
            case MULTIIM_STATUS:
                windows_.GroupChatStatus(group->key, group->id, group->status, group->from);
                break;
            case MULTIIM_DATA:
                windows_.GroupChatMessage(group->key, group->id, group->data, group->sound_id,
                                          group->from);
                break;
            case MULTIIM_END:
                windows_.GroupChatEnded(group->key, group->from);
                break;
            default:
                break;
        }
    } else if (const auto* network = As<ImNetworkEvent>(event)) {
        if (network->GetType() == CEV_IMNET_CONF_INVITE) {
            windows_.OpenServiceConference(network->conference_key, network->name, network->network,
                                           network->flag);
        } else if (network->conference_key.empty()) {
            windows_.ShowIncomingServiceChat(network->chat_key, network->name, network->network,
                                             network->text, network->plain_text);
        } else {
            windows_.ServiceConferenceMessage(network->conference_key, network->name,
                                              network->network, network->text, network->plain_text);
        }
    }
}

}  // namespace torvex
