#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace torvex {

// The code of one exchange with the web service: stored in the request, selects the answer
// reader, and is the request type reported to the user interface.
using WebRequestType = int32_t;

inline constexpr WebRequestType WEB_GET_PUBLIC_IP = -1;
// A virus signature file from the signature mirror.
inline constexpr WebRequestType WEB_GET_SIGNATURES = -2;
inline constexpr WebRequestType WEB_SIGNIN = 1;
inline constexpr WebRequestType WEB_SIGNOUT = 2;
inline constexpr WebRequestType WEB_SET_PRESENCE = 3;
inline constexpr WebRequestType WEB_UNHIDE = 4;
inline constexpr WebRequestType WEB_ADD_CONTACT = 5;
inline constexpr WebRequestType WEB_ACCEPT_CONTACT = 6;
inline constexpr WebRequestType WEB_REJECT_CONTACT = 7;
inline constexpr WebRequestType WEB_ADD_GROUP = 13;
inline constexpr WebRequestType WEB_RENAME_GROUP = 14;
inline constexpr WebRequestType WEB_DELETE_GROUP = 15;
inline constexpr WebRequestType WEB_MOVE_CONTACT = 16;
inline constexpr WebRequestType WEB_BLOCK_CONTACT = 17;
inline constexpr WebRequestType WEB_UNBLOCK_CONTACT = 18;
inline constexpr WebRequestType WEB_DELETE_CONTACT = 19;
inline constexpr WebRequestType WEB_UPDATE_PROFILE = 20;
inline constexpr WebRequestType WEB_CHANGE_PASSWORD = 21;
inline constexpr WebRequestType WEB_GET_CONTACT = 22;
inline constexpr WebRequestType WEB_REPORT_USAGE = 23;
inline constexpr WebRequestType WEB_REPORT_CALL_BEGIN = 24;
inline constexpr WebRequestType WEB_REPORT_CALL_END = 25;
inline constexpr WebRequestType WEB_ADD_PROVIDER = 26;
inline constexpr WebRequestType WEB_MODIFY_PROVIDER = 27;
inline constexpr WebRequestType WEB_DELETE_PROVIDER = 28;
inline constexpr WebRequestType WEB_ADD_SIP_CONTACT = 29;
inline constexpr WebRequestType WEB_DELETE_SIP_CONTACT = 30;
inline constexpr WebRequestType WEB_GET_WEATHER = 31;
inline constexpr WebRequestType WEB_SEND_OFFLINE_MESSAGE = 40;
inline constexpr WebRequestType WEB_DELETE_OFFLINE_MESSAGE = 41;
inline constexpr WebRequestType WEB_SET_SMS_SETTINGS = 42;
inline constexpr WebRequestType WEB_SEND_SMS = 43;
inline constexpr WebRequestType WEB_SEND_EMAIL = 44;
inline constexpr WebRequestType WEB_SAVE_PORTFOLIO = 45;
inline constexpr WebRequestType WEB_GET_STOCK_QUOTES = 46;
inline constexpr WebRequestType WEB_ADD_ADDRESS_ENTRY = 47;
inline constexpr WebRequestType WEB_MODIFY_ADDRESS_ENTRY = 48;
inline constexpr WebRequestType WEB_DELETE_ADDRESS_ENTRY = 49;
inline constexpr WebRequestType WEB_SEND_VOICEMAIL = 50;
inline constexpr WebRequestType WEB_GET_VOICEMAIL = 51;
inline constexpr WebRequestType WEB_DELETE_VOICEMAIL = 52;
inline constexpr WebRequestType WEB_FORWARD_VOICEMAIL = 53;
inline constexpr WebRequestType WEB_ADD_CALL_LOG = 54;
inline constexpr WebRequestType WEB_GET_CALL_LOGS = 55;
inline constexpr WebRequestType WEB_DELETE_CALL_LOGS = 56;
inline constexpr WebRequestType WEB_DELETE_CALL_LOG = 57;
inline constexpr WebRequestType WEB_FETCH_NEW_FEED = 58;
inline constexpr WebRequestType WEB_REFETCH_NEW_FEED = 59;
inline constexpr WebRequestType WEB_ADD_FEED = 60;
inline constexpr WebRequestType WEB_DELETE_FEED = 62;
inline constexpr WebRequestType WEB_UPLOAD_PICTURE = 69;
inline constexpr WebRequestType WEB_DELETE_PICTURE = 70;
inline constexpr WebRequestType WEB_GET_PICTURES = 72;
inline constexpr WebRequestType WEB_GET_BALANCE = 80;
inline constexpr WebRequestType WEB_FETCH_STATION_PLAYLIST = 83;
inline constexpr WebRequestType WEB_GET_STATIONS = 84;
inline constexpr WebRequestType WEB_REFRESH_FEED = 91;
inline constexpr WebRequestType WEB_CANCEL_CONTACT_REQUEST = 93;
inline constexpr WebRequestType WEB_SEND_VIDEOMAIL = 128;

// Where an operation's request goes.
enum class WebAddress {
    // The service address followed by one of the operation's configured paths. Only these
    // answers come from the service, so only they can carry its session-invalid answer.
    kServicePath,
    // An address outside the service that the builder supplies (feeds, playlists, quotes,
    // weather, the partner's credit script).
    kOtherAddress,
};

// When a report follows the answer reader.
enum class ReportWhen {
    kNever,
    kAlways,
    kReaderSucceeded,
    kReaderFailed,
    // Only when the reader left its deletion flag clear (a deletion reports on its own).
    kNoDeletion,
};

// The success flag a report carries.
enum class ReportFlag { kReader, kTrue, kFalse };

// The result code a report carries: 0, or the code the reader supplies.
enum class ReportCode { kZero, kReader };

struct WebReport {
    ReportWhen when = ReportWhen::kNever;
    ReportFlag flag = ReportFlag::kReader;
    ReportCode code = ReportCode::kZero;
    // The request type named in the report, not always the operation's own code.
    WebRequestType type = 0;
};

struct WebOperation {
    WebRequestType code;
    std::string_view name;
    // HttpRequest::kPost or HttpRequest::kGet.
    int32_t method;
    WebAddress address;
    // Configuration names of the operation's paths. Most operations have one; moving a contact
    // has one for contacts of the own network and one for other contacts, and saving a
    // portfolio one per kind (create, change, delete). Empty for other addresses.
    std::array<std::string_view, 3> paths;
    // What is reported after the answer, in order; kNever entries are no report.
    std::array<WebReport, 2> reports;

    bool AnswersFromService() const { return address == WebAddress::kServicePath; }
};

// Every operation, in code order.
std::span<const WebOperation> WebOperations();

// The row of a code, or null for a code that is not an operation (its answer is only removed
// from the registry).
const WebOperation* FindWebOperation(WebRequestType code);

// What a builder hands over to start one asynchronous operation.
struct WebRequestSpec {
    WebRequestType type = 0;
    // The service address followed by the operation's path, both already deciphered; or the
    // other address the operation fetches.
    std::string url;
    std::string body;
    // Read back by the answer's handler (a group id, a feed address or id, a station id).
    std::string tag;
    // Authorities trusted for https; empty means the system's own.
    std::string ca_file;
};

}  // namespace torvex
