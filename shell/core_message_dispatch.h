#pragma once

#include <cstdint>

namespace torvex {

// The outcome of one request, as the core reports it to the main window.
struct ResultNotice {
    uint8_t ok = 0;  // non-zero: the request succeeded
    int32_t code = 0;
    int32_t request_type = 0;
};

// Request types of the results the main window acts on. Those of web-service operations equal
// the operation's request type; the others are the core's own.
inline constexpr int32_t EVT_SIGN_IN = 1;
inline constexpr int32_t EVT_SIGNOUT = 2;
inline constexpr int32_t EVT_SET_PRESENCE = 3;
inline constexpr int32_t EVT_UNHIDE = 4;
inline constexpr int32_t EVT_ADD_CONTACT = 5;
inline constexpr int32_t EVT_REJECT_CONTACT = 7;
inline constexpr int32_t EVT_ADD_GROUP = 13;
inline constexpr int32_t EVT_RENAME_GROUP = 14;
inline constexpr int32_t EVT_DELETE_CONTACT = 19;
inline constexpr int32_t EVT_UPDATE_PROFILE = 20;
inline constexpr int32_t EVT_CHANGE_PASSWORD = 21;
inline constexpr int32_t EVT_ADD_PROVIDER = 26;
inline constexpr int32_t EVT_MODIFY_PROVIDER = 27;
inline constexpr int32_t EVT_ADD_SIP_CONTACT = 29;
inline constexpr int32_t EVT_DELETE_OFFLINE_MESSAGE = 41;
inline constexpr int32_t EVT_SET_SMS_SETTINGS = 42;
inline constexpr int32_t EVT_SEND_SMS = 43;
inline constexpr int32_t EVT_SEND_EMAIL = 44;
inline constexpr int32_t EVT_SAVE_PORTFOLIO = 45;
inline constexpr int32_t EVT_STOCK_QUOTES = 46;
inline constexpr int32_t EVT_ADD_ADDRESS_ENTRY = 47;
inline constexpr int32_t EVT_MODIFY_ADDRESS_ENTRY = 48;
inline constexpr int32_t EVT_DELETE_ADDRESS_ENTRY = 49;
inline constexpr int32_t EVT_SEND_VOICEMAIL = 50;
inline constexpr int32_t EVT_GET_VOICEMAIL = 51;
inline constexpr int32_t EVT_DELETE_VOICEMAIL = 52;
inline constexpr int32_t EVT_FORWARD_VOICEMAIL = 53;
inline constexpr int32_t EVT_ADD_CALL_LOG = 54;
inline constexpr int32_t EVT_GET_CALL_LOGS = 55;
inline constexpr int32_t EVT_DELETE_CALL_LOGS = 56;
inline constexpr int32_t EVT_DELETE_CALL_LOG = 57;
inline constexpr int32_t EVT_FEED_RESULT = 58;
inline constexpr int32_t EVT_VIDEO_OPEN = 66;
inline constexpr int32_t EVT_VIDEO_CLOSE = 67;
inline constexpr int32_t EVT_VIDEO_UPDATE = 68;
inline constexpr int32_t EVT_PICTURE_CHANGED = 69;
inline constexpr int32_t EVT_PEER_PICTURE_CHANGED = 71;
inline constexpr int32_t EVT_FILE_TRANSFER = 73;
inline constexpr int32_t EVT_GET_BALANCE = 80;
inline constexpr int32_t EVT_FETCH_STATION_PLAYLIST = 83;
inline constexpr int32_t EVT_CANCEL_CONTACT_REQUEST = 93;
inline constexpr int32_t EVT_END_SESSION = 100;
inline constexpr int32_t EVT_DESKTOP_SHARE_OFFER = 107;
inline constexpr int32_t EVT_DESKTOP_SHARE_STOPPED = 108;
inline constexpr int32_t EVT_DESKTOP_SHARE_ABORTED = 109;
inline constexpr int32_t EVT_START_DESKTOP_SHARE = 111;
inline constexpr int32_t EVT_DESKTOP_SHARE_STARTED = 112;
inline constexpr int32_t EVT_VOICE_COMMAND = 115;
inline constexpr int32_t EVT_VOICE_STATE = 126;
inline constexpr int32_t EVT_SEND_VIDEOMAIL = 128;
inline constexpr int32_t EVT_IMNET_REFRESH = 129;
inline constexpr int32_t EVT_IMNET_SIGNED_OUT = 130;

// The sign-in results whose code says why the sign-in failed, whatever the success flag.
inline constexpr int32_t kSignInUnreadable = 500;
inline constexpr int32_t kSignInUpgradeRequired = 600;
inline constexpr int32_t kSignInNewerVersion = 700;

}  // namespace torvex
