#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/address_profile.h"
#include "tools/local_service/answer_document.h"
#include "tools/local_service/database.h"

namespace torvex::local_service {

struct Account {
    int64_t id = 0;
    std::string login;
    std::string password_md5;
    std::string aid;
    std::string first_name;
    std::string last_name;
    std::string display_name;
    std::string email;
    int64_t gender = 2;
    std::string picture_id = "1";
    int64_t group_limit = 20;
};

// What a signed-in client told the service about itself, as the contacts' answers repeat it.
struct SessionFacts {
    std::string sid;
    int64_t presence = 0;  // 0 offline, 1 online, 2 busy, 3 away, 4 hidden
    std::string ip = "0.0.0.0";
    std::string port = "0";
    std::string timezone = "0.0";
    std::string dns;
    std::string gateway;
    std::string domain;
    std::string natip = "0.0.0.0";
    std::string nattype = "0";
    std::string natport = "0";
    std::string machinetype = "1";
    std::string hairpin = "0";
    std::string preserveport = "0";
    std::string version;

    bool Online() const { return presence != 0; }
    // Signed in and not hidden: others may learn where it is.
    bool Visible() const { return presence != 0 && presence != 4; }
};

std::optional<Account> AccountById(Database& db, int64_t id);
std::optional<Account> AccountByLogin(Database& db, std::string_view login);
std::optional<Account> AccountByAid(Database& db, std::string_view aid);
// The account whose current session this is.
std::optional<Account> AccountBySid(Database& db, std::string_view sid);

// The account's session, or the facts of an offline account.
SessionFacts FactsOf(Database& db, int64_t account);

// A new account with its groups "Friends" and "Other"; the id. Throws DatabaseError when the
// login or AID is taken.
int64_t CreateAccount(Database& db, const Account& account);
// The account's first group, which new contacts join.
int64_t FirstGroup(Database& db, int64_t owner);
// A pair of contact entries, one in each list; nothing when they are contacts already.
void LinkContacts(Database& db, int64_t a, int64_t b);

// The MD5 hex digest of a password, lower case.
std::string PasswordDigest(std::string_view password);
// The sign-in's "pwd" against a stored digest: the digest itself, or a long password as typed.
bool PasswordMatches(std::string_view sent, std::string_view stored_md5);

// The service's own secret, made with the database, from which linked accounts' pair keys are
// made. It never changes, so the service reads it once.
std::string PairSecret(Database& db);

// A telephone provider on which every account has an account: its registrar, and the secret
// that the provider and the service make each account's password from.
struct TelephoneProvider {
    std::string host;
    int port = 0;
    std::string secret;
};

// The account's password at the provider: the MD5 hex digest of the secret followed by the
// login, which the provider's registrar computes alike.
std::string TelephonePassword(const TelephoneProvider& provider, std::string_view login);

// Whose contact entries are written, and the secret their pair keys are made from.
struct ContactOwner {
    const Account& account;
    std::string_view pair_secret;
};

// One contact of the owner in the contact vocabulary, the entry given by its CID; nothing when
// the entry is not the owner's. A contact that blocks the owner is written as offline, without
// its addresses.
void WriteContact(AnswerDocument& doc, Database& db, std::string_view element,
                  const ContactOwner& owner, int64_t cid);
// The entry's `IAB` when its contact blocks the owner.
void WriteBlockedBy(AnswerDocument& doc, Database& db, int64_t cid);
// One request in the request vocabulary, describing `who`: its names, its account id, and where
// it is while it is signed in and not hidden. Otherwise the IP is empty (left out with
// omit_address): the program has nobody to tell, and the service tells the other side itself.
void WriteRequest(AnswerDocument& doc, Database& db, std::string_view element, int64_t rid,
                  int64_t who, bool omit_address = false);
// The login and address facts of `who` in an element of that name, for the program to address a
// notice to it; nothing while it is offline or hidden.
void WriteAddressOf(AnswerDocument& doc, Database& db, std::string_view element, int64_t who);
// Where a user is, as the program keeps its own facts, for a notice the service writes in that
// user's name; nowhere while it is offline or hidden.
AddressProfile ReachableAt(const SessionFacts& facts);

// The key the service stamps the session's own notices under: HMAC-SHA-256, under the service's
// secret, of "torvex notice key" and the session id after a line feed, as 64 upper-case
// hexadecimal digits. The sign-in answer gives it to the session alone.
std::string NoticeKeyOf(std::string_view secret, std::string_view sid);

// The service's time text for now, as the client reads it ("Feb 6 2007 5:05:09 PM", UTC).
std::string ServiceTimeNow();

// The refresh sections shared by the sign-in answer and the unhide answer.
void WriteContacts(AnswerDocument& doc, Database& db, const ContactOwner& owner);
void WriteRequests(AnswerDocument& doc, Database& db, int64_t owner);
void WriteOfflineMessages(AnswerDocument& doc, Database& db, int64_t owner);
void WriteVoicemails(AnswerDocument& doc, Database& db, int64_t owner);
void WriteCallCounts(AnswerDocument& doc, Database& db, int64_t owner);
// The pictures of the owner's contacts, but of those the owner blocks.
void WriteContactPictures(AnswerDocument& doc, Database& db, int64_t owner);

}  // namespace torvex::local_service
