/*
 * Numbers the commands that are queued to the worker thread and provides compile-time functions to
 * join lists of codes and check them. A poster gives a code to CoreCommand's constructor;
 * CommandWorker ends its loop on CMD_STOP_WORKER and hands other commands to its dispatcher, and
 * CommandTable uses the code as an index into its handlers. A new hub code needs both a constant
 * and an entry in kHubCommandCodes, since CommandTable::Register refuses a code that the table's
 * rows leave out.
 */
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

// The type codes of the commands the core's worker runs: the dispatched range and the codes of
// the hub and the subsystems it serves. A subsystem whose commands are all its own (a peer
// message family among them) declares their codes in its own folder with a list of them; the hub
// joins those lists with its own and checks at compile time that no number has two meanings
// (core/command_dispatch.cpp).
namespace torvex {

// Consumed by the worker itself: it ends the worker's loop and never reaches the dispatcher.
inline constexpr uint32_t CMD_STOP_WORKER = 0;

// The dispatched range. Codes in it that no list names have no handler.
inline constexpr uint32_t kFirstDispatchedCommand = 2;
// The bound is inclusive and also sizes the command table: CommandTable keeps 160 slots, 0 to 159,
// so that a code can index them directly. Raising it enlarges those slots and the marks in
// ReportUnhandled with them.
inline constexpr uint32_t kLastDispatchedCommand = 159;

// Equal to kFirstDispatchedCommand. A number skipped below, such as 4 or 31, is not necessarily
// free, because a subsystem may declare it in its own list.
inline constexpr uint32_t CMD_SIGNOUT = 2;
inline constexpr uint32_t CMD_SET_PRESENCE = 3;
inline constexpr uint32_t CMD_ADD_CONTACT = 5;
inline constexpr uint32_t CMD_ACCEPT_CONTACT = 6;
inline constexpr uint32_t CMD_REJECT_CONTACT = 7;
inline constexpr uint32_t CMD_NOTIFY_PEERS = 8;
// Set by IncomingNotifyCommand, as 11 is by IncomingMessageCommand. The two carry the same kinds
// of data but are unrelated classes, so a typed handler registered under the other's code would
// drop the command as a class mismatch.
inline constexpr uint32_t CMD_INCOMING_NOTIFY = 9;
inline constexpr uint32_t CMD_SEND_PEER_MESSAGE = 10;
inline constexpr uint32_t CMD_INCOMING_MESSAGE = 11;
inline constexpr uint32_t CMD_KEEP_NAT_OPEN = 12;
inline constexpr uint32_t CMD_ADD_GROUP = 13;
inline constexpr uint32_t CMD_RENAME_GROUP = 14;
inline constexpr uint32_t CMD_DELETE_GROUP = 15;
inline constexpr uint32_t CMD_MOVE_CONTACT = 16;
inline constexpr uint32_t CMD_BLOCK_CONTACT = 17;
inline constexpr uint32_t CMD_UNBLOCK_CONTACT = 18;
inline constexpr uint32_t CMD_DELETE_CONTACT = 19;
inline constexpr uint32_t CMD_UPDATE_PROFILE = 20;
inline constexpr uint32_t CMD_CHANGE_PASSWORD = 21;
inline constexpr uint32_t CMD_GET_CONTACT = 22;
inline constexpr uint32_t CMD_REPORT_USAGE = 23;
inline constexpr uint32_t CMD_REPORT_CALL_BEGIN = 24;
inline constexpr uint32_t CMD_REPORT_CALL_END = 25;
inline constexpr uint32_t CMD_ADD_PROVIDER = 26;
inline constexpr uint32_t CMD_MODIFY_PROVIDER = 27;
inline constexpr uint32_t CMD_DELETE_PROVIDER = 28;
inline constexpr uint32_t CMD_ADD_SIP_CONTACT = 29;
inline constexpr uint32_t CMD_DELETE_SIP_CONTACT = 30;
// Tells that a registration of an account has started; its outcome comes separately, as
// CMD_PSTN_CALL_DROPPED.
inline constexpr uint32_t CMD_PROVIDER_STATE = 32;
// PstnCallCommand serves this code, 35 and 86, so the class check in CommandTable cannot tell the
// three apart. A handler shared between them has to look at GetType.
inline constexpr uint32_t CMD_PSTN_CALL_FAILED = 33;
// Shares PstnCallSdpCommand with CMD_PSTN_EARLY_MEDIA: the poster chooses the code, 34 for the
// answer in a 200 and 87 for the SDP of a 183.
inline constexpr uint32_t CMD_PSTN_CALL_ANSWERED = 34;
inline constexpr uint32_t CMD_PSTN_CALL_ENDED = 35;
inline constexpr uint32_t CMD_PSTN_INCOMING_CALL = 36;
// PstnBusyCommand names no call; the failure that follows it, code 33, brings the call ID.
inline constexpr uint32_t CMD_PSTN_BUSY = 37;
inline constexpr uint32_t CMD_PLAY_ALERT2 = 38;
inline constexpr uint32_t CMD_SEND_OFFLINE_MESSAGE = 40;
inline constexpr uint32_t CMD_DELETE_OFFLINE_MESSAGE = 41;
inline constexpr uint32_t CMD_SET_SMS_SETTINGS = 42;
inline constexpr uint32_t CMD_SEND_SMS = 43;
inline constexpr uint32_t CMD_SEND_EMAIL = 44;
inline constexpr uint32_t CMD_SAVE_PORTFOLIO = 45;
inline constexpr uint32_t CMD_ADD_ADDRESS_ENTRY = 47;
inline constexpr uint32_t CMD_MODIFY_ADDRESS_ENTRY = 48;
inline constexpr uint32_t CMD_DELETE_ADDRESS_ENTRY = 49;
inline constexpr uint32_t CMD_SEND_VOICEMAIL = 50;
inline constexpr uint32_t CMD_GET_VOICEMAIL = 51;
inline constexpr uint32_t CMD_DELETE_VOICEMAIL = 52;
inline constexpr uint32_t CMD_FORWARD_VOICEMAIL = 53;
inline constexpr uint32_t CMD_ADD_CALL_LOG = 54;
inline constexpr uint32_t CMD_GET_CALL_LOGS = 55;
inline constexpr uint32_t CMD_DELETE_CALL_LOGS = 56;
inline constexpr uint32_t CMD_DELETE_CALL_LOG = 57;
inline constexpr uint32_t CMD_PREVIEW_FEED = 58;
inline constexpr uint32_t CMD_FETCH_FEED = 59;
inline constexpr uint32_t CMD_ADD_FEED = 60;
inline constexpr uint32_t CMD_DELETE_FEED = 62;
inline constexpr uint32_t CMD_CREATE_SPEECH = 63;
inline constexpr uint32_t CMD_SPEAK = 64;
inline constexpr uint32_t CMD_UPLOAD_PICTURE = 69;
inline constexpr uint32_t CMD_DELETE_PICTURE = 70;
inline constexpr uint32_t CMD_SEND_PICTURE_CHANGE = 71;
inline constexpr uint32_t CMD_GET_PICTURES = 72;
inline constexpr uint32_t CMD_GET_BALANCE = 80;
inline constexpr uint32_t CMD_RADIO_STATUS = 82;
inline constexpr uint32_t CMD_FETCH_STATION_PLAYLIST = 83;
inline constexpr uint32_t CMD_GET_STATIONS = 84;
inline constexpr uint32_t CMD_PSTN_CALL_CONFIRMED = 86;
inline constexpr uint32_t CMD_PSTN_EARLY_MEDIA = 87;
// State 1 covers a time-out as well as any final answer other than 200, so a handler cannot tell a
// silent contact from one that refused.
inline constexpr uint32_t CMD_PEER_STATE = 88;
inline constexpr uint32_t CMD_WEB_RESPONSE = 89;
inline constexpr uint32_t CMD_REGISTRATION_TIMER = 90;
inline constexpr uint32_t CMD_TIMER = 92;
inline constexpr uint32_t CMD_CANCEL_CONTACT_REQUEST = 93;
// Unlike CMD_STOP_WORKER this goes to a handler, and the worker's loop continues after it.
inline constexpr uint32_t CMD_END_SESSION = 100;
inline constexpr uint32_t CMD_ABANDON_SIGN_IN = 101;
// Despite its name this reports the end of an account's registration, with 1 for registered and 0
// for not. The end of a call is CMD_PSTN_CALL_ENDED.
inline constexpr uint32_t CMD_PSTN_CALL_DROPPED = 104;
inline constexpr uint32_t CMD_VOICE_COMMAND = 115;
inline constexpr uint32_t CMD_VOICE_COMMAND_PAUSE = 127;
inline constexpr uint32_t CMD_SEND_VIDEOMAIL = 128;
inline constexpr uint32_t CMD_IMNET_SIGNED_IN = 131;
inline constexpr uint32_t CMD_IMNET_SIGNED_OUT = 132;
inline constexpr uint32_t CMD_IMNET_CONTACTS_CHANGED = 133;
inline constexpr uint32_t CMD_IMNET_MESSAGE = 134;
inline constexpr uint32_t CMD_IMNET_PRESENCE = 135;
inline constexpr uint32_t CMD_IMNET_NEW_MAIL = 136;
// Posted by the IM networks, but no handler takes it: it is deleted undispatched.
inline constexpr uint32_t CMD_IMNET_MAIL_NOTIFY = 137;
inline constexpr uint32_t CMD_IMNET_AUTH_PENDING = 138;
inline constexpr uint32_t CMD_IMNET_RENAME = 139;
inline constexpr uint32_t CMD_IMNET_TYPING = 140;
inline constexpr uint32_t CMD_IMNET_CONF_EVENT = 141;
inline constexpr uint32_t CMD_IMNET_CONF_INVITE = 142;
inline constexpr uint32_t CMD_IMNET_NUDGE = 143;
inline constexpr uint32_t CMD_IMNET_AUTO_SIGNIN = 144;
// Sits on the upper bound of the dispatched range. A code of 160 would need kLastDispatchedCommand
// raised first, or AreDistinctCommandCodes returns false for its list.
inline constexpr uint32_t CMD_IMNET_SEARCH_RESULT = 159;

// The codes above that a handler takes: all but the worker's own and the IM networks' mail
// notice.
inline constexpr std::array kHubCommandCodes{
    CMD_SIGNOUT,
    CMD_SET_PRESENCE,
    CMD_ADD_CONTACT,
    CMD_ACCEPT_CONTACT,
    CMD_REJECT_CONTACT,
    CMD_NOTIFY_PEERS,
    CMD_INCOMING_NOTIFY,
    CMD_SEND_PEER_MESSAGE,
    CMD_INCOMING_MESSAGE,
    CMD_KEEP_NAT_OPEN,
    CMD_ADD_GROUP,
    CMD_RENAME_GROUP,
    CMD_DELETE_GROUP,
    CMD_MOVE_CONTACT,
    CMD_BLOCK_CONTACT,
    CMD_UNBLOCK_CONTACT,
    CMD_DELETE_CONTACT,
    CMD_UPDATE_PROFILE,
    CMD_CHANGE_PASSWORD,
    CMD_GET_CONTACT,
    CMD_REPORT_USAGE,
    CMD_REPORT_CALL_BEGIN,
    CMD_REPORT_CALL_END,
    CMD_ADD_PROVIDER,
    CMD_MODIFY_PROVIDER,
    CMD_DELETE_PROVIDER,
    CMD_ADD_SIP_CONTACT,
    CMD_DELETE_SIP_CONTACT,
    CMD_PROVIDER_STATE,
    CMD_PSTN_CALL_FAILED,
    CMD_PSTN_CALL_ANSWERED,
    CMD_PSTN_CALL_ENDED,
    CMD_PSTN_INCOMING_CALL,
    CMD_PSTN_BUSY,
    CMD_PLAY_ALERT2,
    CMD_SEND_OFFLINE_MESSAGE,
    CMD_DELETE_OFFLINE_MESSAGE,
    CMD_SET_SMS_SETTINGS,
    CMD_SEND_SMS,
    CMD_SEND_EMAIL,
    CMD_SAVE_PORTFOLIO,
    CMD_ADD_ADDRESS_ENTRY,
    CMD_MODIFY_ADDRESS_ENTRY,
    CMD_DELETE_ADDRESS_ENTRY,
    CMD_SEND_VOICEMAIL,
    CMD_GET_VOICEMAIL,
    CMD_DELETE_VOICEMAIL,
    CMD_FORWARD_VOICEMAIL,
    CMD_ADD_CALL_LOG,
    CMD_GET_CALL_LOGS,
    CMD_DELETE_CALL_LOGS,
    CMD_DELETE_CALL_LOG,
    CMD_PREVIEW_FEED,
    CMD_FETCH_FEED,
    CMD_ADD_FEED,
    CMD_DELETE_FEED,
    CMD_CREATE_SPEECH,
    CMD_SPEAK,
    CMD_UPLOAD_PICTURE,
    CMD_DELETE_PICTURE,
    CMD_SEND_PICTURE_CHANGE,
    CMD_GET_PICTURES,
    CMD_GET_BALANCE,
    CMD_RADIO_STATUS,
    CMD_FETCH_STATION_PLAYLIST,
    CMD_GET_STATIONS,
    CMD_PSTN_CALL_CONFIRMED,
    CMD_PSTN_EARLY_MEDIA,
    CMD_PEER_STATE,
    CMD_WEB_RESPONSE,
    CMD_REGISTRATION_TIMER,
    CMD_TIMER,
    CMD_CANCEL_CONTACT_REQUEST,
    CMD_END_SESSION,
    CMD_ABANDON_SIGN_IN,
    CMD_PSTN_CALL_DROPPED,
    CMD_VOICE_COMMAND,
    CMD_VOICE_COMMAND_PAUSE,
    CMD_SEND_VIDEOMAIL,
    CMD_IMNET_SIGNED_IN,
    CMD_IMNET_SIGNED_OUT,
    CMD_IMNET_CONTACTS_CHANGED,
    CMD_IMNET_MESSAGE,
    CMD_IMNET_PRESENCE,
    CMD_IMNET_NEW_MAIL,
    CMD_IMNET_AUTH_PENDING,
    CMD_IMNET_RENAME,
    CMD_IMNET_TYPING,
    CMD_IMNET_CONF_EVENT,
    CMD_IMNET_CONF_INVITE,
    CMD_IMNET_NUDGE,
    CMD_IMNET_AUTO_SIGNIN,
    CMD_IMNET_SEARCH_RESULT,
};

// The codes of the lists in one, in the lists' order.
template <size_t... N>
constexpr std::array<uint32_t, (N + ... + 0)> JoinCommandCodes(
    const std::array<uint32_t, N>&... lists) {
    // The size is the exact sum of the lists' sizes, so no zero is left over to fail the range
    // check later. Lists of 2 and 3 codes give 5 elements; no lists at all give an empty array.
    std::array<uint32_t, (N + ... + 0)> all{};
    // Each copy returns the position after its last element, and the comma fold runs the copies
    // from left to right. Joining {2, 3} and {5} leaves next at index 2 after the first copy,
    // where the 5 then goes.
    auto next = all.begin();
    ((next = std::copy(lists.begin(), lists.end(), next)), ...);
    return all;
}

// True when every code lies in the dispatched range and no two are equal.
template <size_t N>
constexpr bool AreDistinctCommandCodes(const std::array<uint32_t, N>& codes) {
    // An empty list passes, as the loop finds nothing to object to.
    for (size_t i = 0; i < N; ++i) {
        // Both ends are allowed: 2 and 159 pass, while 1 and 160 fail. A list that holds
        // CMD_STOP_WORKER fails here too.
        if (codes[i] < kFirstDispatchedCommand || codes[i] > kLastDispatchedCommand) {
            return false;
        }
        // Starting behind i keeps a code from being compared with itself and visits each pair
        // once. In {10, 12, 10} the first 10 meets the last at j = 2, and the result is false.
        for (size_t j = i + 1; j < N; ++j) {
            if (codes[i] == codes[j]) {
                return false;
            }
        }
    }
    return true;
}

}  // namespace torvex
