#pragma once

#include <cstdint>

// The type codes of the commands the core's worker runs. Every code has its home here, so that no
// two subsystems can give one number two meanings.
namespace torvex {

// Consumed by the worker itself: it ends the worker's loop and never reaches the dispatcher.
inline constexpr uint32_t CMD_STOP_WORKER = 0;

// The dispatched range. Codes in it without a name below have no handler.
inline constexpr uint32_t kFirstDispatchedCommand = 2;
inline constexpr uint32_t kLastDispatchedCommand = 159;

inline constexpr uint32_t CMD_SIGNOUT = 2;
inline constexpr uint32_t CMD_SET_PRESENCE = 3;
inline constexpr uint32_t CMD_ADD_CONTACT = 5;
inline constexpr uint32_t CMD_ACCEPT_CONTACT = 6;
inline constexpr uint32_t CMD_REJECT_CONTACT = 7;
inline constexpr uint32_t CMD_NOTIFY_PEERS = 8;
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
inline constexpr uint32_t CMD_PROVIDER_STATE = 32;
inline constexpr uint32_t CMD_PSTN_CALL_FAILED = 33;
inline constexpr uint32_t CMD_PSTN_CALL_ANSWERED = 34;
inline constexpr uint32_t CMD_PSTN_CALL_ENDED = 35;
inline constexpr uint32_t CMD_PSTN_INCOMING_CALL = 36;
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
inline constexpr uint32_t CMD_SEND_VIDEO_MESSAGE = 65;
inline constexpr uint32_t CMD_UPLOAD_PICTURE = 69;
inline constexpr uint32_t CMD_DELETE_PICTURE = 70;
inline constexpr uint32_t CMD_SEND_PICTURE_CHANGE = 71;
inline constexpr uint32_t CMD_GET_PICTURES = 72;
inline constexpr uint32_t CMD_OFFER_FILE = 74;
inline constexpr uint32_t CMD_FILE_OFFERED = 75;
inline constexpr uint32_t CMD_FILE_PEER_ADDRESS = 76;
inline constexpr uint32_t CMD_FILE_REJECTED = 77;
inline constexpr uint32_t CMD_CANCEL_FILE = 78;
inline constexpr uint32_t CMD_GET_BALANCE = 80;
inline constexpr uint32_t CMD_RADIO_STATUS = 82;
inline constexpr uint32_t CMD_FETCH_STATION_PLAYLIST = 83;
inline constexpr uint32_t CMD_GET_STATIONS = 84;
inline constexpr uint32_t CMD_PSTN_CALL_CONFIRMED = 86;
inline constexpr uint32_t CMD_PSTN_EARLY_MEDIA = 87;
inline constexpr uint32_t CMD_PEER_STATE = 88;
inline constexpr uint32_t CMD_WEB_RESPONSE = 89;
inline constexpr uint32_t CMD_REGISTRATION_TIMER = 90;
inline constexpr uint32_t CMD_TIMER = 92;
inline constexpr uint32_t CMD_CANCEL_CONTACT_REQUEST = 93;
inline constexpr uint32_t CMD_REJECT_FILE = 94;
inline constexpr uint32_t CMD_ACCEPT_FILE = 95;
inline constexpr uint32_t CMD_FILE_ACCEPTED = 96;
inline constexpr uint32_t CMD_FILE_TRANSFER_DONE = 97;
inline constexpr uint32_t CMD_FILE_COMPLETE = 98;
inline constexpr uint32_t CMD_FILE_TRANSFER_FAILED = 99;
inline constexpr uint32_t CMD_END_SESSION = 100;
inline constexpr uint32_t CMD_END_FILE_TRANSFERS = 103;
inline constexpr uint32_t CMD_PSTN_CALL_DROPPED = 104;
inline constexpr uint32_t CMD_REQUEST_DESKTOP_SHARE = 105;
inline constexpr uint32_t CMD_STOP_DESKTOP_SHARE = 106;
inline constexpr uint32_t CMD_DESKTOP_SHARE_OFFER = 107;
inline constexpr uint32_t CMD_DESKTOP_SHARE_STOPPED = 108;
inline constexpr uint32_t CMD_DESKTOP_SHARE_ABORTED = 109;
inline constexpr uint32_t CMD_DESKTOP_SHARE_UPDATE = 110;
inline constexpr uint32_t CMD_START_DESKTOP_SHARE = 111;
inline constexpr uint32_t CMD_DESKTOP_SHARE_STARTED = 112;
inline constexpr uint32_t CMD_DESKTOP_SHARE_EVENT = 113;
inline constexpr uint32_t CMD_DESKTOP_SHARE_CLOSED = 114;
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
inline constexpr uint32_t CMD_WB_REQUEST = 145;
inline constexpr uint32_t CMD_WB_REJECT = 146;
inline constexpr uint32_t CMD_WB_ACCEPT = 147;
inline constexpr uint32_t CMD_WB_DATA = 148;
inline constexpr uint32_t CMD_WB_REINVITE = 149;
inline constexpr uint32_t CMD_SEND_FILE = 157;
inline constexpr uint32_t CMD_SCAN_RESULT = 158;
inline constexpr uint32_t CMD_IMNET_SEARCH_RESULT = 159;

}  // namespace torvex
