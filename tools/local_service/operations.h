#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tools/local_service/database.h"
#include "tools/local_service/form_fields.h"
#include "tools/local_service/service_data.h"
#include "tools/local_service/session_directory.h"

namespace torvex::local_service {

// Sends one of the service's own datagrams from the SIP relay's socket.
using DatagramSender =
    std::function<void(const std::string& address, int port, const std::string& bytes)>;

// One datagram for the service to send once the operation's transaction is committed.
struct OutgoingDatagram {
    std::string address;
    int port = 0;
    std::string bytes;
};

// Everything an operation's handler may use. The handler runs inside one transaction.
struct Call {
    Database& db;
    const FormFields& fields;
    // The session's account; empty for operations that carry no "sid".
    std::optional<Account> self;
    // The address the request came from.
    std::string peer_address;
    // "http://host:port" of this service, for addresses it serves itself (playlists).
    std::string base_address;
    // The dotted address of the SIP relay, where the service's own datagrams come from.
    std::string relay_address;
    // A queued test answer that the operation weaves into its own ("NewVersion").
    std::string demand;
    // Sent after the commit, in this order.
    std::vector<OutgoingDatagram> datagrams;
    // The account whose session the operation ended, for the relays to know.
    std::optional<int64_t> session_changed;
    // The relays' view of the sessions, which a sign-in tells of its new session itself.
    SessionDirectory& sessions;
    // The operation's transaction, which a long reader may commit early (see
    // Transaction::CommitAndKeepReading).
    Transaction& transaction;
    // The namespace of the answer's envelope; none for an answer sent as it is.
    std::optional<std::string_view> envelope;
    // The service's secret for the pair keys in contact entries.
    std::string_view pair_secret;
    // The telephone provider whose accounts the sign-in answer gives; null without one.
    const TelephoneProvider* telephone = nullptr;

    const std::string& Field(std::string_view key) const;
    // An answer document written as this operation's answer goes on the wire.
    AnswerDocument Answer() const { return AnswerDocument(envelope); }
    // The entries of the session's own contacts.
    ContactOwner OwnContacts() const { return {*self, pair_secret}; }
    // A fixed inner document as this operation's answer goes on the wire.
    std::string Finish(std::string_view inner) const;
};

// The answer as it goes on the wire (see Call::Answer), or nullopt for the generic refusal (the
// transaction is rolled back then).
using Handler = std::optional<std::string> (*)(Call& call);

enum class Identity {
    kNone,     // no "sid": the operation names no account
    kSession,  // "sid" names the account
    kOwnAid,   // "sid" names the account and "aid" must be its own AID
};

enum class Wrapping {
    kEnvelope,  // the usual `string` envelope
    kPlain,     // sent as it is
};

struct Operation {
    // The configuration text that holds the operation's path.
    std::string_view config_name;
    std::vector<FieldSpec> fields;
    bool trailing_separator;
    Identity identity;
    Handler handler;
    Wrapping wrapping = Wrapping::kEnvelope;
};

// Every operation the service answers, by configuration name.
const std::vector<Operation>& Operations();

// The handlers, one group per file.
std::optional<std::string> PublicIp(Call& call);
std::optional<std::string> SignIn(Call& call);
std::optional<std::string> SignOut(Call& call);
std::optional<std::string> SetPresence(Call& call);
std::optional<std::string> Unhide(Call& call);

std::optional<std::string> AddContact(Call& call);
std::optional<std::string> AcceptContact(Call& call);
std::optional<std::string> RejectContact(Call& call);
std::optional<std::string> CancelRequest(Call& call);
std::optional<std::string> BlockContact(Call& call);
std::optional<std::string> DeleteContact(Call& call);
std::optional<std::string> GetContact(Call& call);
std::optional<std::string> AddGroup(Call& call);
std::optional<std::string> RenameGroup(Call& call);
std::optional<std::string> DeleteGroup(Call& call);
std::optional<std::string> MoveContact(Call& call);

std::optional<std::string> UpdateProfile(Call& call);
std::optional<std::string> ChangePassword(Call& call);
std::optional<std::string> UploadPicture(Call& call);
std::optional<std::string> DeletePicture(Call& call);
std::optional<std::string> GetPictures(Call& call);

std::optional<std::string> SendOffline(Call& call);
std::optional<std::string> DeleteOffline(Call& call);
std::optional<std::string> DeleteAllOffline(Call& call);
std::optional<std::string> SendVoicemail(Call& call);
std::optional<std::string> GetVoicemail(Call& call);
std::optional<std::string> DeleteVoicemail(Call& call);
std::optional<std::string> ForwardVoicemail(Call& call);
std::optional<std::string> SetSmsSettings(Call& call);
std::optional<std::string> SendSms(Call& call);
std::optional<std::string> SendEmail(Call& call);
std::optional<std::string> SendVideoMail(Call& call);

std::optional<std::string> AddCallLog(Call& call);
std::optional<std::string> GetCallLogs(Call& call);
std::optional<std::string> DeleteCallLogs(Call& call);
std::optional<std::string> DeleteCallLog(Call& call);
std::optional<std::string> ReportUsage(Call& call);
std::optional<std::string> ReportCallBegin(Call& call);
std::optional<std::string> ReportCallEnd(Call& call);
std::optional<std::string> AddAddressEntry(Call& call);
std::optional<std::string> ModifyAddressEntry(Call& call);
std::optional<std::string> DeleteAddressEntry(Call& call);
std::optional<std::string> CreatePortfolio(Call& call);
std::optional<std::string> ChangePortfolio(Call& call);
std::optional<std::string> DeletePortfolio(Call& call);
std::optional<std::string> AddFeed(Call& call);
std::optional<std::string> DeleteFeed(Call& call);
std::optional<std::string> GetStations(Call& call);
std::optional<std::string> AddProvider(Call& call);
std::optional<std::string> ModifyProvider(Call& call);
std::optional<std::string> DeleteProvider(Call& call);
std::optional<std::string> AddSipContact(Call& call);
std::optional<std::string> DeleteSipContact(Call& call);

// Appends a line to the report log that tests read; never a password.
void LogReport(Database& db, std::string_view kind, std::string_view account,
               std::string_view text);

// A decimal id from a field; nullopt unless it is all digits and fits.
std::optional<int64_t> IdField(const Call& call, std::string_view key);

}  // namespace torvex::local_service

namespace torvex::local_service {

// The sign-in answer's sections that other files own.
void WriteSignInAddressBook(AnswerDocument& doc, Database& db, int64_t owner);
void WriteSignInRecords(AnswerDocument& doc, const Call& call, const Account& account);

}  // namespace torvex::local_service
