/*
 * Reads and stores accounts, sessions and contacts through prepared statements, writes them as
 * elements of an answer document, and derives the pair and notice keys. Account lookups share one
 * column list and one row reader; a single contact and the whole contact list share one joined
 * query and one row writer. Contact rows hide a session from an owner whom the contact blocks,
 * while requests and address elements go by SessionFacts::Visible. No function here opens a
 * transaction, so a caller that needs several statements to hold together must provide it.
 */
#include "tools/local_service/service_data.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <ctime>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "foundation/hex_text.h"
#include "foundation/hmac_sha256.h"
#include "foundation/keyed_hmac_sha256.h"
#include "foundation/md5.h"
#include "foundation/text_helpers.h"

namespace torvex::local_service {
namespace {

// ReadAccount reads these columns by position, 0 to 10, so a change of order must be made in both
// places. The space at the end separates the list from the WHERE that is appended.
constexpr std::string_view kAccountColumns =
    "SELECT id, login, password_md5, aid, first_name, last_name, display_name, email, gender, "
    "picture_id, group_limit FROM accounts ";

// Steps the bound query once and reads that row; no row gives an empty result, which the lookups
// below pass on to their callers.
std::optional<Account> ReadAccount(Statement& query) {
    if (!query.Step()) {
        return std::nullopt;
    }
    Account account;
    account.id = query.Int(0);
    account.login = query.Text(1);
    account.password_md5 = query.Text(2);
    account.aid = query.Text(3);
    account.first_name = query.Text(4);
    account.last_name = query.Text(5);
    account.display_name = query.Text(6);
    account.email = query.Text(7);
    account.gender = query.Int(8);
    account.picture_id = query.Text(9);
    account.group_limit = query.Int(10);
    return account;
}

// The account queries' texts, made once.
const std::string kAccountById = std::string(kAccountColumns) + "WHERE id = ?";
const std::string kAccountByLogin = std::string(kAccountColumns) + "WHERE login = ?";
const std::string kAccountByAid = std::string(kAccountColumns) + "WHERE aid = ?";
// For an unknown sid the inner query yields NULL, which equals no id, so no account is found.
const std::string kAccountBySid =
    std::string(kAccountColumns) + "WHERE id = (SELECT account FROM sessions WHERE sid = ?)";

}  // namespace

std::optional<Account> AccountById(Database& db, int64_t id) {
    Statement query = db.Prepare(kAccountById);
    query.Bind(1, id);
    return ReadAccount(query);
}

std::optional<Account> AccountByLogin(Database& db, std::string_view login) {
    Statement query = db.Prepare(kAccountByLogin);
    query.Bind(1, login);
    return ReadAccount(query);
}

std::optional<Account> AccountByAid(Database& db, std::string_view aid) {
    Statement query = db.Prepare(kAccountByAid);
    query.Bind(1, aid);
    return ReadAccount(query);
}

std::optional<Account> AccountBySid(Database& db, std::string_view sid) {
    // A request without a sid is turned away before the query, so it can't match a stored row
    // whose sid is empty.
    if (sid.empty()) {
        return std::nullopt;
    }
    Statement query = db.Prepare(kAccountBySid);
    query.Bind(1, sid);
    return ReadAccount(query);
}

// An account without a session gets the default SessionFacts, the same values WriteContactRow
// shows for an offline contact. The indices below follow the SELECT list.
SessionFacts FactsOf(Database& db, int64_t account) {
    Statement query = db.Prepare(
        "SELECT sid, presence, ip, port, timezone, dns, gateway, domain, natip, nattype, natport, "
        "machinetype, hairpin, preserveport, version FROM sessions WHERE account = ?");
    query.Bind(1, account);
    SessionFacts facts;
    if (!query.Step()) {
        return facts;
    }
    facts.sid = query.Text(0);
    facts.presence = query.Int(1);
    facts.ip = query.Text(2);
    facts.port = query.Text(3);
    facts.timezone = query.Text(4);
    facts.dns = query.Text(5);
    facts.gateway = query.Text(6);
    facts.domain = query.Text(7);
    facts.natip = query.Text(8);
    facts.nattype = query.Text(9);
    facts.natport = query.Text(10);
    facts.machinetype = query.Text(11);
    facts.hairpin = query.Text(12);
    facts.preserveport = query.Text(13);
    facts.version = query.Text(14);
    return facts;
}

// Ignores account.id and returns the id the database gave. Each account starts with two groups,
// because LinkContacts files new contacts in the owner's first one.
int64_t CreateAccount(Database& db, const Account& account) {
    db.Prepare(
          "INSERT INTO accounts (login, password_md5, aid, first_name, last_name, display_name, "
          "email, gender, picture_id, group_limit) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")
        .BindAll(account.login, account.password_md5, account.aid, account.first_name,
                 account.last_name, account.display_name, account.email, account.gender,
                 account.picture_id, account.group_limit)
        .Run();
    // Must be read before the groups are inserted, since each insert replaces the last id.
    const int64_t id = db.LastInsertId();
    for (const char* name : {"Friends", "Other"}) {
        db.Prepare("INSERT INTO groups (owner, name) VALUES (?, ?)").BindAll(id, name).Run();
    }
    return id;
}

// The group with the lowest gid, or 0 when the owner has none.
int64_t FirstGroup(Database& db, int64_t owner) {
    Statement query = db.Prepare("SELECT gid FROM groups WHERE owner = ? ORDER BY gid LIMIT 1");
    query.Bind(1, owner);
    return query.Step() ? query.Int(0) : 0;
}

// Writes one entry in each direction, each filed in its own owner's first group. OR IGNORE passes
// over an entry that a uniqueness constraint rejects, so the existing one keeps its group and its
// blocked flag.
void LinkContacts(Database& db, int64_t a, int64_t b) {
    for (auto [owner, other] : {std::pair{a, b}, std::pair{b, a}}) {
        db.Prepare("INSERT OR IGNORE INTO contacts (owner, other, gid) VALUES (?, ?, ?)")
            .BindAll(owner, other, FirstGroup(db, owner))
            .Run();
    }
}

std::string PasswordDigest(std::string_view password) {
    std::string digest;
    Md5Hex(password, digest);
    return digest;
}

// The digest of the secret directly followed by the login, so it can be worked out again whenever
// it is needed. A change of either gives a different password.
std::string TelephonePassword(const TelephoneProvider& provider, std::string_view login) {
    return PasswordDigest(provider.secret + std::string(login));
}

// The sent text may be the digest itself, in either case, or the password, which is digested here
// before comparing.
bool PasswordMatches(std::string_view sent, std::string_view stored_md5) {
    return EqualsNoCase(sent, stored_md5, 1) || PasswordDigest(sent) == ToLower(stored_md5);
}

namespace {

// Contact entries with everything their `CT` says, in one query: an answer lists up to a
// hundred of them.
// Column 22 tells whether the contact blocks the entry's owner, the last whether its copy seals.
constexpr std::string_view kContactRows =
    "SELECT c.cid, c.gid, c.blocked, a.login, a.first_name, a.last_name, a.display_name, "
    "a.picture_id, a.aid, s.presence, s.ip, s.port, s.timezone, s.dns, s.gateway, s.domain, "
    "s.natip, s.nattype, s.natport, s.machinetype, s.hairpin, s.preserveport, "
    "(SELECT t.blocked FROM contacts t WHERE t.owner = c.other AND t.other = c.owner), a.seals "
    "FROM contacts c JOIN accounts a ON a.id = c.other LEFT JOIN sessions s ON s.account = "
    "c.other ";
// The owner condition makes another user's cid find no row, so WriteContact writes nothing for it.
const std::string kContactByCid = std::string(kContactRows) + "WHERE c.cid = ? AND c.owner = ?";
const std::string kContactsOfOwner = std::string(kContactRows) + "WHERE c.owner = ? ORDER BY c.cid";

// Views the text's bytes without copying them, so the text must outlive the span.
std::span<const uint8_t> Bytes(std::string_view text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// Changes only ASCII letters and ignores the locale, so both sides of a pair get the same bytes on
// any host.
char Upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// Grows the buffer once and fills the new part in place. The text must not point into out, because
// the resize may move it.
void AppendUpper(std::string& out, std::string_view text) {
    const std::size_t at = out.size();
    out.resize(at + text.size());
    std::transform(text.begin(), text.end(), out.begin() + static_cast<std::ptrdiff_t>(at), Upper);
}

// Whether the first text in upper case sorts before the second in upper case, byte by byte as
// strings compare.
bool UpperLess(std::string_view a, std::string_view b) {
    // Compares as unsigned, since plain char may be signed and would then sort bytes above 0x7F
    // before the letters.
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return static_cast<unsigned char>(Upper(x)) < static_cast<unsigned char>(Upper(y));
    });
}

// The key two linked accounts share for their documents to each other: HMAC-SHA-256, under the
// service's secret, of "torvex pair key" and both account ids, upper case, the smaller first,
// each after a line feed; 64 upper-case hexadecimal digits and a NUL. A sign-in makes one for each
// contact, so each thread keys its code once for the secret and writes the message in a buffer
// it keeps.
std::array<char, 2 * 32 + 1> PairKeyOf(std::string_view secret, std::string_view aid,
                                       std::string_view other) {
    thread_local std::string keyed_for;
    thread_local std::optional<KeyedHmacSha256> hmac;
    thread_local std::string message;
    // Keys the code again only when the secret differs from this thread's last one. keyed_for is
    // set after the emplace, so it never names a secret whose keying failed.
    if (!hmac || keyed_for != secret) {
        hmac.emplace(Bytes(secret));
        keyed_for = secret;
    }
    // Gives both sides the same message. For aid "b2" and other "A1", "A1" sorts first, so they
    // are swapped and the message ends "A1", line feed, "B2"; called from the other side nothing
    // is swapped and the text is identical.
    const bool swapped = UpperLess(other, aid);
    message.assign("torvex pair key\n");
    AppendUpper(message, swapped ? other : aid);
    message += '\n';
    AppendUpper(message, swapped ? aid : other);
    const std::array<uint8_t, 32> key = hmac->Of(Bytes(message));
    // Holds 64 digits and the closing NUL, which WriteContactRow needs because it passes the array
    // on as a C string.
    std::array<char, 2 * 32 + 1> hex;
    BytesToHex(key.data(), key.size(), hex.data());
    return hex;
}

// Writes the row the statement currently stands on, so the caller must have stepped it. Column
// numbers follow kContactRows.
void WriteContactRow(AnswerDocument& doc, const Statement& row, const ContactOwner& owner,
                     std::string_view element) {
    // Without a session the facts are those of an offline account; so they are for a contact
    // that blocks the owner, who learns nothing of where it is.
    static const SessionFacts offline;
    // Column 9 is the presence from the left join, null when the contact has no session. Column 22
    // comes from the contact's own entry for this owner, so it is the contact's block that counts
    // here, not the owner's.
    const bool known = !row.IsNull(9) && row.Int(22) != 1;
    const std::array<char, 2 * 32 + 1> pair_key =
        PairKeyOf(owner.pair_secret, owner.account.aid, row.View(8));
    // Returns a view into the current row or into the static offline facts, valid only until the
    // statement steps again.
    auto fact = [&](int column, std::string_view otherwise) {
        return known ? row.View(column) : otherwise;
    };
    // Name, picture, AID and pair key are written in either case; only presence and the address
    // facts depend on known. "Blocked" is the owner's own block on the contact.
    doc.Open(element)
        .Add("LoginID", row.View(3))
        .Add("FirstName", row.View(4))
        .Add("LastName", row.View(5))
        .Add("DisplayName", row.View(6))
        .Add("CID", row.Int(0))
        .Add("GID", row.Int(1))
        .Add("IP", fact(10, offline.ip))
        .Add("Port", fact(11, offline.port))
        .Add("TimeZone", fact(12, offline.timezone))
        .Add("Presence", known ? row.Int(9) : offline.presence)
        .Add("DNS", fact(13, offline.dns))
        .Add("Gateway", fact(14, offline.gateway))
        .Add("DomainName", fact(15, offline.domain))
        .Add("NatIP", fact(16, offline.natip))
        .Add("NATType", fact(17, offline.nattype))
        .Add("NATPort", fact(18, offline.natport))
        .Add("MachineType", fact(19, offline.machinetype))
        .Add("Hairpin", fact(20, offline.hairpin))
        .Add("PreservePort", fact(21, offline.preserveport))
        .Add("PictureID", row.View(7))
        .Add("Blocked", row.Int(2) ? "true" : "false")
        .Add("AID", row.View(8))
        .Add("PK", pair_key.data())
        .Add("Seals", row.Int(23) != 0 ? "true" : "false")
        .Close(element);
}

}  // namespace

// Throws when the row is missing, so no pair key is ever derived without the stored secret.
std::string PairSecret(Database& db) {
    Statement query = db.Prepare("SELECT value FROM service_keys WHERE name = 'pair'");
    if (!query.Step()) {
        throw DatabaseError("the database has no secret for pair keys");
    }
    return query.Text(0);
}

// Writes the element only if the entry exists and belongs to this owner; otherwise the document
// stays as it was.
void WriteContact(AnswerDocument& doc, Database& db, std::string_view element,
                  const ContactOwner& owner, int64_t cid) {
    Statement row = db.Prepare(kContactByCid);
    row.BindAll(cid, owner.account.id);
    if (row.Step()) {
        WriteContactRow(doc, row, owner, element);
    }
}

// Joins the entry with its reverse, the one the contact holds for this user, and writes IAB only
// if that reverse entry exists and is blocked. The cid alone selects the entry, so it must already
// be known to be the user's.
void WriteBlockedBy(AnswerDocument& doc, Database& db, int64_t cid) {
    Statement query = db.Prepare(
        "SELECT a.aid FROM contacts mine JOIN contacts theirs ON theirs.owner = mine.other AND "
        "theirs.other = mine.owner JOIN accounts a ON a.id = mine.other "
        "WHERE mine.cid = ? AND theirs.blocked = 1");
    query.Bind(1, cid);
    if (query.Step()) {
        doc.Open("IAB").Add("AID", query.View(0)).Close("IAB");
    }
}

namespace {

// A visible session's address facts in the order the contact and request vocabularies list them,
// from IP to PreservePort.
void WriteSessionFacts(AnswerDocument& doc, const SessionFacts& facts) {
    // The caller opens and closes the element around these and checks Visible first; presence is
    // not among them.
    doc.Add("IP", facts.ip)
        .Add("Port", facts.port)
        .Add("TimeZone", facts.timezone)
        .Add("DNS", facts.dns)
        .Add("Gateway", facts.gateway)
        .Add("DomainName", facts.domain)
        .Add("NatIP", facts.natip)
        .Add("NATType", facts.nattype)
        .Add("NATPort", facts.natport)
        .Add("MachineType", facts.machinetype)
        .Add("Hairpin", facts.hairpin)
        .Add("PreservePort", facts.preserveport);
}

// The whole text as a number, else 0.
int32_t FactNumber(const std::string& text) {
    // "5060" gives 5060, while "5060x", " 5060", an empty text and 99999999999 all give 0. "-3"
    // gives -3, so a caller that needs an unsigned value must clamp it.
    int32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() ? value : 0;
}

}  // namespace

// Describes the other party of a request, the account given by who. Without a visible session the
// element is still written, with an empty IP or, if omit_address is set, with no address at all.
void WriteRequest(AnswerDocument& doc, Database& db, std::string_view element, int64_t rid,
                  int64_t who, bool omit_address) {
    const auto account = AccountById(db, who);
    // Leaves before the element is opened, so a missing account can't leave it unclosed.
    if (!account) {
        return;
    }
    doc.Open(element)
        .Add("RID", rid)
        .Add("FirstName", account->first_name)
        .Add("LastName", account->last_name)
        .Add("LoginID", account->login)
        .Add("DisplayName", account->display_name);
    if (const SessionFacts facts = FactsOf(db, who); facts.Visible()) {
        WriteSessionFacts(doc, facts);
    } else if (!omit_address) {
        doc.Add("IP", "");
    }
    doc.Add("AID", account->aid).Close(element);
}

// Unlike WriteRequest, writes nothing at all when the account is missing or its session is not
// visible, since the address is the point of the element.
void WriteAddressOf(AnswerDocument& doc, Database& db, std::string_view element, int64_t who) {
    const auto account = AccountById(db, who);
    const SessionFacts facts = FactsOf(db, who);
    if (!account || !facts.Visible()) {
        return;
    }
    doc.Open(element).Add("LoginID", account->login);
    WriteSessionFacts(doc, facts);
    doc.Close(element);
}

// Turns the stored texts into the typed profile; a session that is not visible gives the default
// profile.
AddressProfile ReachableAt(const SessionFacts& facts) {
    AddressProfile at;
    if (!facts.Visible()) {
        return at;
    }
    at.local_ip = facts.ip;
    // Clamped before the cast, or "-1" would become port 4294967295.
    at.local_port = static_cast<uint32_t>(std::max(FactNumber(facts.port), 0));
    at.time_zone = facts.timezone;
    at.dns = facts.dns;
    at.gateway = facts.gateway;
    at.domain = facts.domain;
    at.nat_ip = facts.natip;
    at.nat_type = FactNumber(facts.nattype);
    at.nat_port = FactNumber(facts.natport);
    // Only the exact text "1" sets this flag and the next; anything else counts as 0.
    at.hairpin = facts.hairpin == "1" ? 1 : 0;
    at.preserve_port = facts.preserveport == "1" ? 1 : 0;
    return at;
}

// The label differs from the one in PairKeyOf, so the two kinds of key never come from the same
// message, even under one secret. The sid is used exactly as given, without the upper-casing that
// account ids get there.
std::string NoticeKeyOf(std::string_view secret, std::string_view sid) {
    const std::array<uint8_t, 32> key =
        HmacSha256(secret, "torvex notice key\n" + std::string(sid));
    std::array<char, 2 * 32 + 1> hex;
    BytesToHex(key.data(), key.size(), hex.data());
    // Takes the 64 digits only and leaves out the terminator.
    return std::string(hex.data(), 2 * 32);
}

// The current time in UTC on a 12-hour clock, with month names from a fixed table, so the locale
// plays no part. Day and hour have no leading zero; minutes and seconds have two digits.
std::string ServiceTimeNow() {
    static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    // Fills a local structure, because gmtime would share one between the threads.
    gmtime_r(&now, &utc);
    // Hour 0 becomes 12 AM, 12 stays 12 PM and 13 becomes 1 PM.
    const int hour12 = utc.tm_hour % 12 == 0 ? 12 : utc.tm_hour % 12;
    return Format("%s %d %d %d:%02d:%02d %s", kMonths[utc.tm_mon], utc.tm_mday, utc.tm_year + 1900,
                  hour12, utc.tm_min, utc.tm_sec, utc.tm_hour < 12 ? "AM" : "PM");
}

// Writes the owner's entries in cid order. The IAB element follows the same column 22 test that
// WriteContactRow uses, so a contact reported as blocking is also one shown as offline.
void WriteContacts(AnswerDocument& doc, Database& db, const ContactOwner& owner) {
    Statement rows = db.Prepare(kContactsOfOwner);
    rows.Bind(1, owner.account.id);
    while (rows.Step()) {
        WriteContactRow(doc, rows, owner, "CT");
        // Right after the entry: the contact blocks this user.
        if (rows.Int(22) == 1) {
            doc.Open("IAB").Add("AID", rows.View(8)).Close("IAB");
        }
    }
}

// Sent requests come first, as IR with the receiver's details, then received ones as RR with the
// sender's; each group is in rid order.
void WriteRequests(AnswerDocument& doc, Database& db, int64_t owner) {
    Statement sent = db.Prepare("SELECT rid, receiver FROM requests WHERE sender = ? ORDER BY rid");
    sent.Bind(1, owner);
    while (sent.Step()) {
        WriteRequest(doc, db, "IR", sent.Int(0), sent.Int(1));
    }
    Statement received =
        db.Prepare("SELECT rid, sender FROM requests WHERE receiver = ? ORDER BY rid");
    received.Bind(1, owner);
    while (received.Step()) {
        WriteRequest(doc, db, "RR", received.Int(0), received.Int(1));
    }
}

// The join supplies the sender's current names, so a message whose sender has no account row is
// left out. Nothing is marked or deleted, and the same messages are listed again on the next call.
void WriteOfflineMessages(AnswerDocument& doc, Database& db, int64_t owner) {
    Statement query = db.Prepare(
        "SELECT m.mid, m.data, m.time, a.first_name, a.last_name, a.display_name, a.login "
        "FROM offline_messages m JOIN accounts a ON a.id = m.sender WHERE m.receiver = ? "
        "ORDER BY m.mid");
    query.Bind(1, owner);
    while (query.Step()) {
        doc.Open("OM")
            .Add("MID", query.Int(0))
            .Add("DATA", query.View(1))
            .Add("TIM", query.View(2))
            .Add("FNM", query.View(3))
            .Add("LNM", query.View(4))
            .Add("DNM", query.View(5))
            .Add("LGN", query.View(6))
            .Close("OM");
    }
}

// Takes the sender's AID from the voicemail row itself, so an entry is listed even if that account
// no longer exists.
void WriteVoicemails(AnswerDocument& doc, Database& db, int64_t owner) {
    Statement query = db.Prepare(
        "SELECT vid, time, heard, subject, sender_aid FROM voicemails WHERE receiver = ? "
        "ORDER BY vid");
    query.Bind(1, owner);
    while (query.Step()) {
        doc.Open("VM")
            .Add("VID", query.Int(0))
            .Add("VTM", query.View(1))
            .Add("VS", query.Int(2) ? "true" : "false")
            .Add("VSJ", query.View(3))
            .Add("VF", query.View(4))
            .Close("VM");
    }
}

// A type without calls yields no row and keeps its 0: rows (0, 4) and (2, 1) give OUTG 4, INCM 0
// and MISS 1.
void WriteCallCounts(AnswerDocument& doc, Database& db, int64_t owner) {
    int64_t counts[3] = {0, 0, 0};
    Statement query =
        db.Prepare("SELECT type, COUNT(*) FROM call_logs WHERE owner = ? GROUP BY type");
    query.Bind(1, owner);
    while (query.Step()) {
        // The type is used as an array index, so values outside 0 to 2 are skipped.
        if (query.Int(0) >= 0 && query.Int(0) <= 2) {
            counts[query.Int(0)] = query.Int(1);
        }
    }
    doc.Open("CA").Add("OUTG", counts[0]).Add("INCM", counts[1]).Add("MISS", counts[2]).Close("CA");
}

// Leaves out contacts without a picture, through the join, and those the owner has blocked. A
// contact's block on the owner is not looked at here.
void WriteContactPictures(AnswerDocument& doc, Database& db, int64_t owner) {
    Statement query = db.Prepare(
        "SELECT p.pid, a.aid FROM contacts c JOIN pictures p ON p.owner = c.other "
        "JOIN accounts a ON a.id = c.other WHERE c.owner = ? AND c.blocked = 0 ORDER BY c.cid");
    query.Bind(1, owner);
    while (query.Step()) {
        doc.Open("CCP").Add("PID", query.Int(0)).Add("AID", query.View(1)).Close("CCP");
    }
}

}  // namespace torvex::local_service
