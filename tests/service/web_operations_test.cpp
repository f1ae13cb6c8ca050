/*
 * Holds the table of web operations against a written copy and checks the look-up by code.
 * Describe turns a row into one line of text, so a changed code, name, method, path or report
 * shows up as one differing string. The first test compares the whole list in order, which means
 * that adding, removing or moving a row calls for the same change in the expected list. The second
 * takes the codes from the table itself, looks them up again, and then tries numbers that have no
 * row.
 */
#include "service/web_operations.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "service/http_request.h"

namespace torvex {
namespace {

// One row written out as "code name METHOD address paths | reports", so that the expected table
// below reads like the operation table it checks.
std::string Describe(const WebOperation& operation) {
    // Any method other than kGet is written as POST. The name is turned into a string explicitly
    // so that it can be joined with +.
    std::string text = std::to_string(operation.code) + " " + std::string(operation.name) + " " +
                       (operation.method == HttpRequest::kGet ? "GET" : "POST") + " ";
    // A row with another address is written as "other" alone, without its paths.
    if (operation.address == WebAddress::kOtherAddress) {
        text += "other";
    } else {
        text += "service";
        for (std::string_view path : operation.paths) {
            // Unused path slots are empty and skipped, so a row shows as many paths as it has: one
            // for sign-in, two for moving a contact, three for saving a portfolio.
            if (!path.empty()) {
                text += " " + std::string(path);
            }
        }
    }
    text += " |";
    bool any = false;
    for (const WebReport& report : operation.reports) {
        // kNever marks an unused report slot. A row whose slots are all unused ends in "none",
        // which is what the flag above keeps track of.
        if (report.when == ReportWhen::kNever) {
            continue;
        }
        any = true;
        // "ok" means that the flag follows the reader's result; "true" and "false" are fixed
        // whatever the reader says.
        const char* flag = report.flag == ReportFlag::kReader ? "ok"
                           : report.flag == ReportFlag::kTrue ? "true"
                                                              : "false";
        const char* code = report.code == ReportCode::kReader ? "code" : "0";
        // An unconditional report gets no suffix, and the last branch takes the one condition not
        // named before it. Row 45, for example, ends in "(ok,0)@45 if-not-deleted".
        const char* when = report.when == ReportWhen::kAlways            ? ""
                           : report.when == ReportWhen::kReaderSucceeded ? " if-ok"
                           : report.when == ReportWhen::kReaderFailed    ? " if-failed"
                                                                         : " if-not-deleted";
        // The number after "@" is the report type, which can differ from the operation's code: row
        // 72 reports as 71, row 60 as 58, and the call log rows 54 to 57 all report as 54.
        text += " (" + std::string(flag) + "," + code + ")@" + std::to_string(report.type) + when;
    }
    if (!any) {
        text += " none";
    }
    return text;
}

TEST(WebOperations, EveryRowHasItsCodePathMethodAndReport) {
    // Rows stand in ascending order of code, starting at -1. Rows 41 and 45 are split over several
    // literals that the language joins into one element, so a comma belongs only after the last
    // piece; a comma left out between two rows would merge them.
    const std::vector<std::string> expected = {
        "-1 WEB_GET_PUBLIC_IP POST service get_public_ip | none",
        "1 WEB_SIGNIN POST service signin | (ok,code)@1",
        "2 WEB_SIGNOUT POST service signout | (true,0)@2",
        "3 WEB_SET_PRESENCE POST service set_presence | (ok,code)@3",
        "4 WEB_UNHIDE POST service unhide | (ok,code)@3 (ok,0)@4",
        "5 WEB_ADD_CONTACT POST service add_contact | (ok,code)@5",
        "6 WEB_ACCEPT_CONTACT POST service accept_contact | (ok,0)@6",
        "7 WEB_REJECT_CONTACT POST service reject_contact | (ok,0)@7",
        "13 WEB_ADD_GROUP POST service add_group | (ok,0)@13",
        "14 WEB_RENAME_GROUP POST service rename_group | (ok,0)@14",
        "15 WEB_DELETE_GROUP POST service delete_group | none",
        "16 WEB_MOVE_CONTACT POST service move_contact move_other_contact | none",
        "17 WEB_BLOCK_CONTACT POST service block_contact | none",
        "18 WEB_UNBLOCK_CONTACT POST service block_contact | none",
        "19 WEB_DELETE_CONTACT POST service delete_contact | (ok,0)@19",
        "20 WEB_UPDATE_PROFILE POST service update_profile | (ok,code)@20",
        "21 WEB_CHANGE_PASSWORD POST service change_password | (ok,code)@21",
        "22 WEB_GET_CONTACT POST service get_contact | none",
        "23 WEB_REPORT_USAGE POST service report_usage | none",
        "24 WEB_REPORT_CALL_BEGIN POST service report_call_begin | none",
        "25 WEB_REPORT_CALL_END POST service report_call_end | none",
        "26 WEB_ADD_PROVIDER POST service add_provider | (ok,0)@26",
        "27 WEB_MODIFY_PROVIDER POST service modify_provider | (ok,0)@27",
        "28 WEB_DELETE_PROVIDER POST service delete_provider | (ok,0)@28",
        "29 WEB_ADD_SIP_CONTACT POST service add_sip_contact | (ok,0)@29",
        "30 WEB_DELETE_SIP_CONTACT POST service delete_sip_contact | (ok,0)@30",
        "31 WEB_GET_WEATHER GET other | none",
        "40 WEB_SEND_OFFLINE_MESSAGE POST service send_offline_message | (ok,0)@40",
        "41 WEB_DELETE_OFFLINE_MESSAGE POST service delete_offline_message "
        "delete_all_offline_messages"
        " | (ok,0)@41",
        "42 WEB_SET_SMS_SETTINGS POST service set_sms_settings | (ok,0)@42",
        "43 WEB_SEND_SMS POST service send_sms | (ok,0)@43",
        "44 WEB_SEND_EMAIL POST service send_email | (ok,0)@44",
        "45 WEB_SAVE_PORTFOLIO POST service create_portfolio change_portfolio delete_portfolio"
        " | (ok,0)@45 if-not-deleted",
        "46 WEB_GET_STOCK_QUOTES POST other | none",
        "47 WEB_ADD_ADDRESS_ENTRY POST service add_address_entry | (ok,0)@47",
        "48 WEB_MODIFY_ADDRESS_ENTRY POST service modify_address_entry | (ok,0)@48",
        "49 WEB_DELETE_ADDRESS_ENTRY POST service delete_address_entry | (ok,0)@49",
        "50 WEB_SEND_VOICEMAIL POST service send_voicemail | (ok,0)@50",
        "51 WEB_GET_VOICEMAIL POST service get_voicemail | (ok,code)@51",
        "52 WEB_DELETE_VOICEMAIL POST service delete_voicemail | (ok,0)@52",
        "53 WEB_FORWARD_VOICEMAIL POST service forward_voicemail | (ok,0)@53",
        "54 WEB_ADD_CALL_LOG POST service add_call_log | (true,0)@54 if-ok",
        "55 WEB_GET_CALL_LOGS POST service get_call_logs | (true,0)@54 if-ok",
        "56 WEB_DELETE_CALL_LOGS POST service delete_call_logs | (true,0)@54 if-ok",
        "57 WEB_DELETE_CALL_LOG POST service delete_call_log | (true,0)@54 if-ok",
        "58 WEB_FETCH_NEW_FEED GET other | none",
        "59 WEB_REFETCH_NEW_FEED GET other | none",
        "60 WEB_ADD_FEED POST service add_feed | (false,0)@58 if-failed",
        "62 WEB_DELETE_FEED POST service delete_feed | none",
        "69 WEB_UPLOAD_PICTURE POST service upload_picture | (ok,0)@69",
        "70 WEB_DELETE_PICTURE POST service delete_picture | (ok,0)@69",
        "72 WEB_GET_PICTURES POST service get_pictures | (false,0)@71 if-ok",
        "80 WEB_GET_BALANCE GET other | (ok,0)@80",
        "83 WEB_FETCH_STATION_PLAYLIST GET other | (false,0)@83 if-failed",
        "84 WEB_GET_STATIONS POST service get_stations | none",
        "91 WEB_REFRESH_FEED GET other | none",
        "93 WEB_CANCEL_CONTACT_REQUEST POST service cancel_contact_request | (ok,0)@93",
        "128 WEB_SEND_VIDEOMAIL POST service send_videomail | (ok,0)@128",
    };
    std::vector<std::string> actual;
    // Bound by reference, as in the test below, where the address of the row itself is compared.
    for (const WebOperation& operation : WebOperations()) {
        actual.push_back(Describe(operation));
    }
    // Comparing whole vectors checks the number and order of the rows along with their contents.
    EXPECT_EQ(actual, expected);
}

TEST(WebOperations, LookUpFindsEveryCodeAndNothingElse) {
    std::set<WebRequestType> codes;
    for (const WebOperation& operation : WebOperations()) {
        // The insertion fails for a code already seen, so two rows with the same code are caught
        // here.
        EXPECT_TRUE(codes.insert(operation.code).second) << operation.code;
        // Compares addresses, not contents: the look-up must return the table's own row, and the
        // table must stay in one place between calls.
        EXPECT_EQ(FindWebOperation(operation.code), &operation);
    }
    // These numbers lie in the gaps between rows or just past the last one. 71 is among them
    // because it is a report type of row 72 and must not be found as an operation.
    for (WebRequestType absent : {0, 8, 61, 71, 89, 92, 127, 129}) {
        EXPECT_EQ(FindWebOperation(absent), nullptr) << absent;
    }
}

}  // namespace
}  // namespace torvex
