/*
 * Describes the web operations as one constant table: how each is sent, which configured paths it
 * uses and which reports follow its answer. Small constexpr helpers build the rows, so that a row
 * states only what sets it apart. Callers either walk the whole table through WebOperations or
 * look up one row by code with FindWebOperation, as AddressBook::Send does to get a path name.
 * Nothing here sends a request or makes a report. The rows never change, so they can be read from
 * any thread without a lock, and pointers to them stay valid.
 */
#include "service/web_operations.h"

#include <algorithm>

#include "service/http_request.h"

namespace torvex {
namespace {

constexpr int32_t GET = HttpRequest::kGet;
constexpr int32_t POST = HttpRequest::kPost;

using Paths = std::array<std::string_view, 3>;
using Reports = std::array<WebReport, 2>;

// Both entries take the defaults of WebReport, whose when is kNever, so an operation with this
// value reports nothing through the table.
constexpr Reports kNoReport{};

// (reader's success, 0, type)
constexpr WebReport Ok0(WebRequestType type) {
    // Asks for code 0 even when the reader leaves something else in its value; only the reader's
    // success varies from one answer to the next.
    return {ReportWhen::kAlways, ReportFlag::kReader, ReportCode::kZero, type};
}

// (reader's success, reader's code, type)
constexpr WebReport OkCode(WebRequestType type) {
    // The code is what the reader leaves in its value argument, so a reader behind such a row has
    // to set it on failure as well as on success: the report goes out in both cases.
    return {ReportWhen::kAlways, ReportFlag::kReader, ReportCode::kReader, type};
}

// For reports that depend on how the reader fared or whose flag the row itself fixes. With
// kReaderFailed and kFalse, for instance, a successful answer stays silent and a failed one is
// reported as a failure. The type is passed separately because it may be that of another
// operation.
constexpr WebReport Fixed(ReportWhen when, ReportFlag flag, WebRequestType type) {
    return {when, flag, ReportCode::kZero, type};
}

// Short lists are padded by aggregate initialization: {"signin"} fills paths[0] and leaves two
// empty names, and a single report leaves the second one at kNever. Code that walks either array
// must therefore skip the padding.
constexpr WebOperation Service(WebRequestType code, std::string_view name, Paths paths,
                               Reports reports) {
    return {code, name, POST, WebAddress::kServicePath, paths, reports};
}

// Leaves all three paths empty, so an address cannot be built from such a row and must come with
// the request. The method is a parameter here because these rows differ in it:
// WEB_GET_STOCK_QUOTES posts, the others get.
constexpr WebOperation Other(WebRequestType code, std::string_view name, int32_t method,
                             Reports reports) {
    return {code, name, method, WebAddress::kOtherAddress, {}, reports};
}

// Keep the rows in ascending code order and each code unique. The reported type is a choice made
// per row: WEB_UNHIDE reports first as WEB_SET_PRESENCE with the reader's code and then as itself
// with 0, the three other call log operations report as WEB_ADD_CALL_LOG, and WEB_DELETE_PICTURE
// reports as WEB_UPLOAD_PICTURE. A path does not identify an operation either, since blocking and
// unblocking a contact share "block_contact". Where a row has several paths, their positions
// matter, because callers pick one by index.
constexpr WebOperation kOperations[] = {
    Service(WEB_GET_PUBLIC_IP, "WEB_GET_PUBLIC_IP", {"get_public_ip"}, kNoReport),
    Service(WEB_SIGNIN, "WEB_SIGNIN", {"signin"}, {OkCode(WEB_SIGNIN)}),
    Service(WEB_SIGNOUT, "WEB_SIGNOUT", {"signout"},
            {Fixed(ReportWhen::kAlways, ReportFlag::kTrue, WEB_SIGNOUT)}),
    Service(WEB_SET_PRESENCE, "WEB_SET_PRESENCE", {"set_presence"}, {OkCode(WEB_SET_PRESENCE)}),
    Service(WEB_UNHIDE, "WEB_UNHIDE", {"unhide"}, {OkCode(WEB_SET_PRESENCE), Ok0(WEB_UNHIDE)}),
    Service(WEB_ADD_CONTACT, "WEB_ADD_CONTACT", {"add_contact"}, {OkCode(WEB_ADD_CONTACT)}),
    Service(WEB_ACCEPT_CONTACT, "WEB_ACCEPT_CONTACT", {"accept_contact"},
            {Ok0(WEB_ACCEPT_CONTACT)}),
    Service(WEB_REJECT_CONTACT, "WEB_REJECT_CONTACT", {"reject_contact"},
            {Ok0(WEB_REJECT_CONTACT)}),
    Service(WEB_ADD_GROUP, "WEB_ADD_GROUP", {"add_group"}, {Ok0(WEB_ADD_GROUP)}),
    Service(WEB_RENAME_GROUP, "WEB_RENAME_GROUP", {"rename_group"}, {Ok0(WEB_RENAME_GROUP)}),
    Service(WEB_DELETE_GROUP, "WEB_DELETE_GROUP", {"delete_group"}, kNoReport),
    Service(WEB_MOVE_CONTACT, "WEB_MOVE_CONTACT", {"move_contact", "move_other_contact"},
            kNoReport),
    Service(WEB_BLOCK_CONTACT, "WEB_BLOCK_CONTACT", {"block_contact"}, kNoReport),
    Service(WEB_UNBLOCK_CONTACT, "WEB_UNBLOCK_CONTACT", {"block_contact"}, kNoReport),
    Service(WEB_DELETE_CONTACT, "WEB_DELETE_CONTACT", {"delete_contact"},
            {Ok0(WEB_DELETE_CONTACT)}),
    Service(WEB_UPDATE_PROFILE, "WEB_UPDATE_PROFILE", {"update_profile"},
            {OkCode(WEB_UPDATE_PROFILE)}),
    Service(WEB_CHANGE_PASSWORD, "WEB_CHANGE_PASSWORD", {"change_password"},
            {OkCode(WEB_CHANGE_PASSWORD)}),
    Service(WEB_GET_CONTACT, "WEB_GET_CONTACT", {"get_contact"}, kNoReport),
    Service(WEB_REPORT_USAGE, "WEB_REPORT_USAGE", {"report_usage"}, kNoReport),
    Service(WEB_REPORT_CALL_BEGIN, "WEB_REPORT_CALL_BEGIN", {"report_call_begin"}, kNoReport),
    Service(WEB_REPORT_CALL_END, "WEB_REPORT_CALL_END", {"report_call_end"}, kNoReport),
    Service(WEB_ADD_PROVIDER, "WEB_ADD_PROVIDER", {"add_provider"}, {Ok0(WEB_ADD_PROVIDER)}),
    Service(WEB_MODIFY_PROVIDER, "WEB_MODIFY_PROVIDER", {"modify_provider"},
            {Ok0(WEB_MODIFY_PROVIDER)}),
    Service(WEB_DELETE_PROVIDER, "WEB_DELETE_PROVIDER", {"delete_provider"},
            {Ok0(WEB_DELETE_PROVIDER)}),
    Service(WEB_ADD_SIP_CONTACT, "WEB_ADD_SIP_CONTACT", {"add_sip_contact"},
            {Ok0(WEB_ADD_SIP_CONTACT)}),
    Service(WEB_DELETE_SIP_CONTACT, "WEB_DELETE_SIP_CONTACT", {"delete_sip_contact"},
            {Ok0(WEB_DELETE_SIP_CONTACT)}),
    Other(WEB_GET_WEATHER, "WEB_GET_WEATHER", GET, kNoReport),
    Service(WEB_SEND_OFFLINE_MESSAGE, "WEB_SEND_OFFLINE_MESSAGE", {"send_offline_message"},
            {Ok0(WEB_SEND_OFFLINE_MESSAGE)}),
    Service(WEB_DELETE_OFFLINE_MESSAGE, "WEB_DELETE_OFFLINE_MESSAGE",
            {"delete_offline_message", "delete_all_offline_messages"},
            {Ok0(WEB_DELETE_OFFLINE_MESSAGE)}),
    Service(WEB_SET_SMS_SETTINGS, "WEB_SET_SMS_SETTINGS", {"set_sms_settings"},
            {Ok0(WEB_SET_SMS_SETTINGS)}),
    Service(WEB_SEND_SMS, "WEB_SEND_SMS", {"send_sms"}, {Ok0(WEB_SEND_SMS)}),
    // What the service answered decides, not the fact that it answered.
    Service(WEB_SEND_EMAIL, "WEB_SEND_EMAIL", {"send_email"}, {Ok0(WEB_SEND_EMAIL)}),
    Service(WEB_SAVE_PORTFOLIO, "WEB_SAVE_PORTFOLIO",
            {"create_portfolio", "change_portfolio", "delete_portfolio"},
            {WebReport{ReportWhen::kNoDeletion, ReportFlag::kReader, ReportCode::kZero,
                       WEB_SAVE_PORTFOLIO}}),
    Other(WEB_GET_STOCK_QUOTES, "WEB_GET_STOCK_QUOTES", POST, kNoReport),
    Service(WEB_ADD_ADDRESS_ENTRY, "WEB_ADD_ADDRESS_ENTRY", {"add_address_entry"},
            {Ok0(WEB_ADD_ADDRESS_ENTRY)}),
    Service(WEB_MODIFY_ADDRESS_ENTRY, "WEB_MODIFY_ADDRESS_ENTRY", {"modify_address_entry"},
            {Ok0(WEB_MODIFY_ADDRESS_ENTRY)}),
    Service(WEB_DELETE_ADDRESS_ENTRY, "WEB_DELETE_ADDRESS_ENTRY", {"delete_address_entry"},
            {Ok0(WEB_DELETE_ADDRESS_ENTRY)}),
    Service(WEB_SEND_VOICEMAIL, "WEB_SEND_VOICEMAIL", {"send_voicemail"},
            {Ok0(WEB_SEND_VOICEMAIL)}),
    Service(WEB_GET_VOICEMAIL, "WEB_GET_VOICEMAIL", {"get_voicemail"}, {OkCode(WEB_GET_VOICEMAIL)}),
    Service(WEB_DELETE_VOICEMAIL, "WEB_DELETE_VOICEMAIL", {"delete_voicemail"},
            {Ok0(WEB_DELETE_VOICEMAIL)}),
    Service(WEB_FORWARD_VOICEMAIL, "WEB_FORWARD_VOICEMAIL", {"forward_voicemail"},
            {Ok0(WEB_FORWARD_VOICEMAIL)}),
    Service(WEB_ADD_CALL_LOG, "WEB_ADD_CALL_LOG", {"add_call_log"},
            {Fixed(ReportWhen::kReaderSucceeded, ReportFlag::kTrue, WEB_ADD_CALL_LOG)}),
    Service(WEB_GET_CALL_LOGS, "WEB_GET_CALL_LOGS", {"get_call_logs"},
            {Fixed(ReportWhen::kReaderSucceeded, ReportFlag::kTrue, WEB_ADD_CALL_LOG)}),
    Service(WEB_DELETE_CALL_LOGS, "WEB_DELETE_CALL_LOGS", {"delete_call_logs"},
            {Fixed(ReportWhen::kReaderSucceeded, ReportFlag::kTrue, WEB_ADD_CALL_LOG)}),
    Service(WEB_DELETE_CALL_LOG, "WEB_DELETE_CALL_LOG", {"delete_call_log"},
            {Fixed(ReportWhen::kReaderSucceeded, ReportFlag::kTrue, WEB_ADD_CALL_LOG)}),
    Other(WEB_FETCH_NEW_FEED, "WEB_FETCH_NEW_FEED", GET, kNoReport),
    Other(WEB_REFETCH_NEW_FEED, "WEB_REFETCH_NEW_FEED", GET, kNoReport),
    Service(WEB_ADD_FEED, "WEB_ADD_FEED", {"add_feed"},
            {Fixed(ReportWhen::kReaderFailed, ReportFlag::kFalse, WEB_FETCH_NEW_FEED)}),
    Service(WEB_DELETE_FEED, "WEB_DELETE_FEED", {"delete_feed"}, kNoReport),
    Service(WEB_UPLOAD_PICTURE, "WEB_UPLOAD_PICTURE", {"upload_picture"},
            {Ok0(WEB_UPLOAD_PICTURE)}),
    Service(WEB_DELETE_PICTURE, "WEB_DELETE_PICTURE", {"delete_picture"},
            {Ok0(WEB_UPLOAD_PICTURE)}),
    // 71 is no operation of this table; the user interface reads only the type of that report.
    Service(WEB_GET_PICTURES, "WEB_GET_PICTURES", {"get_pictures"},
            {Fixed(ReportWhen::kReaderSucceeded, ReportFlag::kFalse, 71)}),
    // A failed fetch is reported too, so that what shows the credit says it is not up to date.
    Other(WEB_GET_BALANCE, "WEB_GET_BALANCE", GET, {Ok0(WEB_GET_BALANCE)}),
    Other(WEB_FETCH_STATION_PLAYLIST, "WEB_FETCH_STATION_PLAYLIST", GET,
          {Fixed(ReportWhen::kReaderFailed, ReportFlag::kFalse, WEB_FETCH_STATION_PLAYLIST)}),
    Service(WEB_GET_STATIONS, "WEB_GET_STATIONS", {"get_stations"}, kNoReport),
    Other(WEB_REFRESH_FEED, "WEB_REFRESH_FEED", GET, kNoReport),
    Service(WEB_CANCEL_CONTACT_REQUEST, "WEB_CANCEL_CONTACT_REQUEST", {"cancel_contact_request"},
            {Ok0(WEB_CANCEL_CONTACT_REQUEST)}),
    Service(WEB_SEND_VIDEOMAIL, "WEB_SEND_VIDEOMAIL", {"send_videomail"},
            {Ok0(WEB_SEND_VIDEOMAIL)}),
};

}  // namespace

// The span takes its length from the array, so an added row shows up here without a count to
// update.
std::span<const WebOperation> WebOperations() {
    return kOperations;
}

// Searches by code instead of indexing, because the codes have gaps and one is negative: 7 is
// followed by 13. Code 60 yields the WEB_ADD_FEED row, while 61 and WEB_GET_SIGNATURES (-2) have
// none and yield null. The first match wins, so a second row with the same code would never be
// found.
const WebOperation* FindWebOperation(WebRequestType code) {
    auto found =
        std::find_if(std::begin(kOperations), std::end(kOperations),
                     [code](const WebOperation& operation) { return operation.code == code; });
    // Iterators of a built-in array are plain pointers, so found is already the row's address; the
    // end pointer refers to no row and has to become null.
    return found == std::end(kOperations) ? nullptr : found;
}

}  // namespace torvex
