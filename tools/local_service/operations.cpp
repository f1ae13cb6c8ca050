/*
 * Binds each configured operation name to the fields its request carries, the identity rule it
 * runs under and the handler that answers it, and supplies the small helpers those handlers share.
 * Operations() hands out the table, and a handler gets a Call, reads its input through Field or
 * IdField and builds its answer with Answer or Finish. Returning nullopt from a handler means
 * refusal and rolls its transaction back, so handlers may test a condition after they have already
 * changed rows. A handler whose row says kSession or kOwnAid relies on that row for a filled-in
 * self.
 */
#include "tools/local_service/operations.h"

namespace torvex::local_service {
namespace {

using F = FieldSpec;
// These shorten the identity column below. The choice matters beyond layout: handlers dereference
// call.self without a test, so moving such a row to kNone would leave them reading an empty
// optional.
constexpr Identity kNone = Identity::kNone;
constexpr Identity kSession = Identity::kSession;
constexpr Identity kOwnAid = Identity::kOwnAid;

// The address-book fields after "cid", in the order the client writes them.
std::vector<FieldSpec> AddressFields(std::string_view second) {
    // The second key is what tells the two users apart: adding an entry passes "aid" and modifying
    // one passes "abid". Both pass string literals, so the view stays valid however long a spec
    // keeps it.
    std::vector<FieldSpec> fields = {F{"sid"}, F{second}, F{"cid"}};
    // With the three fields above, these 25 keys make 28 in all. Their order is part of the
    // request format, so a new key cannot simply be put wherever it reads best.
    for (std::string_view key :
         {"FirstName",   "LastName",   "NickName",    "HomePhone",   "HomeCell",
          "HomeFax",     "WorkPhone",  "WorkCell",    "WorkFax",     "HomeStreet",
          "HomeCity",    "HomeState",  "HomeZip",     "HomeCountry", "HomeEmail",
          "HomeWebsite", "WorkStreet", "WorkCity",    "WorkState",   "WorkZip",
          "WorkCountry", "WorkEmail",  "WorkWebsite", "WorkName",    "WorkTitle"}) {
        fields.push_back(F{key});
    }
    return fields;
}

// The identity column follows what "aid" means in each request. In send_voicemail and
// forward_voicemail it names the receiver, so they are kSession, and StoreVoicemail compares
// "senderaid" with the session's account instead. Requests with a "sid" but no "aid", such as
// delete_feed, are kSession too. The exception is signout, which carries a "sid" yet is kNone, so
// its handler must not count on self.
std::vector<Operation> MakeOperations() {
    // Values are positional: name, fields, trailing separator, identity, handler and, where given,
    // wrapping. Only update_profile and change_password set the trailing separator, and only
    // get_public_ip departs from the default envelope. Two names may share a handler, as
    // move_contact and move_other_contact do with MoveContact.
    return {
        {"get_public_ip", {}, false, kNone, PublicIp, Wrapping::kPlain},
        {"signin",
         {F{"login"}, F{"pwd"}, F{"ip"}, F{"port"}, F{"timezone"}, F{"hidden"}, F{"dns"},
          F{"gateway"}, F{"domain"}, F{"natip"}, F{"nattype"}, F{"natport"}, F{"machinetype"},
          F{"hairpin"}, F{"preserveport"}, F{"version"}, F{"seals", false, true}},
         false,
         kNone,
         SignIn},
        {"signout", {F{"sid"}}, false, kNone, SignOut},
        {"set_presence", {F{"sid"}, F{"aid"}, F{"status"}, F{"old"}}, false, kOwnAid, SetPresence},
        {"unhide", {F{"sid"}, F{"aid"}, F{"status"}, F{"login"}}, false, kOwnAid, Unhide},
        {"add_contact", {F{"sid"}, F{"aid"}, F{"contact"}}, false, kOwnAid, AddContact},
        {"accept_contact",
         {F{"sid"}, F{"rid"}, F{"aid"}, F{"contact"}},
         false,
         kOwnAid,
         AcceptContact},
        {"reject_contact", {F{"sid"}, F{"rid"}, F{"aid"}}, false, kOwnAid, RejectContact},
        {"cancel_contact_request", {F{"sid"}, F{"rid"}}, false, kSession, CancelRequest},
        {"add_group", {F{"sid"}, F{"aid"}, F{"name"}}, false, kOwnAid, AddGroup},
        {"rename_group", {F{"sid"}, F{"aid"}, F{"gid"}, F{"name"}}, false, kOwnAid, RenameGroup},
        {"delete_group", {F{"sid"}, F{"aid"}, F{"gid"}}, false, kOwnAid, DeleteGroup},
        {"move_contact", {F{"sid"}, F{"aid"}, F{"cid"}, F{"gid"}}, false, kOwnAid, MoveContact},
        {"move_other_contact",
         {F{"sid"}, F{"aid"}, F{"cid"}, F{"gid"}},
         false,
         kOwnAid,
         MoveContact},
        {"block_contact", {F{"sid"}, F{"aid"}, F{"cid"}, F{"flag"}}, false, kOwnAid, BlockContact},
        {"delete_contact",
         {F{"sid"}, F{"aid"}, F{"cid"}, F{"contact"}},
         false,
         kOwnAid,
         DeleteContact},
        {"get_contact", {F{"sid"}, F{"aid"}, F{"contact"}}, false, kOwnAid, GetContact},
        {"update_profile",
         {F{"sid"}, F{"aid"}, F{"dname"}, F{"email"}, F{"flagEmailChanged"}, F{"fname"},
          F{"gender"}, F{"lname"}, F{"pictureid"}},
         true,
         kOwnAid,
         UpdateProfile},
        {"change_password",
         {F{"sid"}, F{"aid"}, F{"oldp"}, F{"newp"}},
         true,
         kOwnAid,
         ChangePassword},
        {"upload_picture", {F{"sid"}, F{"aid"}, F{"picdata", true}}, false, kOwnAid, UploadPicture},
        {"delete_picture", {F{"sid"}, F{"aid"}}, false, kOwnAid, DeletePicture},
        {"get_pictures", {F{"sid"}, F{"aids", true}}, false, kSession, GetPictures},
        {"add_provider",
         {F{"sid"}, F{"aid"}, F{"username"}, F{"password"}, F{"apid"}, F{"CoS"}},
         false,
         kOwnAid,
         AddProvider},
        {"modify_provider",
         {F{"sid"}, F{"aid"}, F{"pid"}, F{"username"}, F{"password"}, F{"CoS"}},
         false,
         kOwnAid,
         ModifyProvider},
        {"delete_provider", {F{"sid"}, F{"aid"}, F{"pid"}}, false, kOwnAid, DeleteProvider},
        {"add_sip_contact",
         {F{"sid"}, F{"aid"}, F{"pid"}, F{"contact"}, F{"gid"}},
         false,
         kOwnAid,
         AddSipContact},
        {"delete_sip_contact", {F{"sid"}, F{"aid"}, F{"cid"}}, false, kOwnAid, DeleteSipContact},
        {"set_sms_settings",
         {F{"sid"}, F{"aid"}, F{"allowSMS"}, F{"pid"}, F{"cellno"}, F{"otherprv"}, F{"blocklist"},
          F{"pwd"}},
         false,
         kOwnAid,
         SetSmsSettings},
        {"send_sms", {F{"sid"}, F{"aid"}, F{"caid"}, F{"msg", true}}, false, kOwnAid, SendSms},
        {"send_offline_message",
         {F{"sid"}, F{"aid"}, F{"caid"}, F{"msgdata", true}},
         false,
         kOwnAid,
         SendOffline},
        {"delete_offline_message", {F{"sid"}, F{"msgid"}}, false, kSession, DeleteOffline},
        {"delete_all_offline_messages", {F{"sid"}, F{"aid"}}, false, kOwnAid, DeleteAllOffline},
        {"send_voicemail",
         {F{"sid"}, F{"aid"}, F{"senderaid"}, F{"vmdata", true}, F{"vmsubject"}},
         false,
         kSession,
         SendVoicemail},
        {"get_voicemail", {F{"sid"}, F{"vmid"}}, false, kSession, GetVoicemail},
        {"delete_voicemail", {F{"sid"}, F{"vmid"}}, false, kSession, DeleteVoicemail},
        {"forward_voicemail",
         {F{"sid"}, F{"aid"}, F{"senderaid"}, F{"vmsubject"}, F{"vmid"}},
         false,
         kSession,
         ForwardVoicemail},
        {"add_call_log",
         {F{"sid"}, F{"aid"}, F{"time"}, F{"who"}, F{"type"}, F{"duration"}, F{"display"}},
         false,
         kOwnAid,
         AddCallLog},
        {"get_call_logs", {F{"sid"}, F{"aid"}}, false, kOwnAid, GetCallLogs},
        {"delete_call_logs", {F{"sid"}, F{"aid"}}, false, kOwnAid, DeleteCallLogs},
        {"delete_call_log", {F{"sid"}, F{"aid"}, F{"callid"}}, false, kOwnAid, DeleteCallLog},
        {"report_usage", {F{"sid"}, F{"aid"}, F{"usageminutes"}}, false, kOwnAid, ReportUsage},
        {"report_call_begin",
         {F{"WID"}, F{"Target"}, F{"Direction"}, F{"TappedIP"}, F{"TargetIP"}, F{"CallID"}},
         false,
         kNone,
         ReportCallBegin},
        {"report_call_end", {F{"WID"}, F{"CallID"}}, false, kNone, ReportCallEnd},
        {"add_address_entry", AddressFields("aid"), false, kOwnAid, AddAddressEntry},
        {"modify_address_entry", AddressFields("abid"), false, kSession, ModifyAddressEntry},
        {"delete_address_entry", {F{"sid"}, F{"abid"}}, false, kSession, DeleteAddressEntry},
        {"create_portfolio",
         {F{"sid"}, F{"aid"}, F{"portfolioname"}, F{"stocks"}},
         false,
         kOwnAid,
         CreatePortfolio},
        {"change_portfolio",
         {F{"sid"}, F{"pid"}, F{"portfolioname"}, F{"stocks"}},
         false,
         kSession,
         ChangePortfolio},
        {"delete_portfolio", {F{"sid"}, F{"pids"}}, false, kSession, DeletePortfolio},
        {"add_feed", {F{"sid"}, F{"aid"}, F{"feedurl"}}, false, kOwnAid, AddFeed},
        {"delete_feed", {F{"sid"}, F{"fid"}}, false, kSession, DeleteFeed},
        {"get_stations", {F{"sid"}}, false, kSession, GetStations},
        {"send_email",
         {F{"sid"}, F{"SMTPServer"}, F{"FromAddress"}, F{"ToAddress"}, F{"CcAddress"}, F{"Subject"},
          F{"EmailMessage", true}, F{"tid"}},
         false,
         kSession,
         SendEmail},
        {"send_videomail",
         {F{"sid"}, F{"aid"}, F{"tolist"}, F{"cclist"}, F{"subject"}, F{"message", true},
          F{"file", true}, F{"format"}},
         false,
         kOwnAid,
         SendVideoMail},
    };
}

}  // namespace

// A field that was not sent reads as an empty string, so handlers cannot tell absent from empty
// and refuse both with one empty() test. The result is a reference into the request's fields, or
// to the shared empty string, and must not outlive the request.
const std::string& Call::Field(std::string_view key) const {
    // Static because a reference to it is returned; a plain local would be gone by the time the
    // caller reads it.
    static const std::string kMissing;
    const std::string* value = fields.Find(key);
    return value ? *value : kMissing;
}

// For answers whose exact text matters, where AnswerDocument would otherwise choose the spelling.
// SendVideoMail uses it.
std::string Call::Finish(std::string_view inner) const {
    // Without an envelope namespace the inner text is copied out unchanged.
    return envelope ? Envelope(inner, *envelope) : std::string(inner);
}

const std::vector<Operation>& Operations() {
    // Built on the first call and kept until the program ends, so references and pointers to its
    // rows stay valid. The language guarantees a single construction even when threads make that
    // first call together.
    static const std::vector<Operation> operations = MakeOperations();
    return operations;
}

// Handlers pass their own call.db, so the line belongs to the operation's transaction and
// disappears if the handler then refuses.
void LogReport(Database& db, std::string_view kind, std::string_view account,
               std::string_view text) {
    // The values are bound rather than joined into the statement, so quotes in a message are
    // stored as text and not read as SQL.
    db.Prepare("INSERT INTO reports (kind, account, text) VALUES (?, ?, ?)")
        .BindAll(kind, account, text)
        .Run();
}

// Handlers use this for ids such as "rid", "cid" and "vmid". A result says only that the text is a
// number; whether the row exists and belongs to the caller is for the handler to check.
std::optional<int64_t> IdField(const Call& call, std::string_view key) {
    const std::string& text = call.Field(key);
    // This has to come before the conversion: std::stoll throws on text without digits and on
    // values above 9223372036854775807, while a nullopt becomes an ordinary refusal.
    if (!IsDecimal(text)) {
        return std::nullopt;
    }
    return std::stoll(text);
}

}  // namespace torvex::local_service
