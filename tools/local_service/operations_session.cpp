#include <sys/random.h>

#include <array>

#include "foundation/hex_text.h"
#include "net/service_notice.h"
#include "net/sip_relay.h"
#include "tools/local_service/operations.h"
#include "tools/local_service/session_directory.h"

namespace torvex::local_service {
namespace {

// The sign-in facts a client reports about itself, in the order of the session table.
constexpr std::string_view kFactFields[] = {
    "ip",      "port",    "timezone",    "dns",     "gateway",      "domain", "natip",
    "nattype", "natport", "machinetype", "hairpin", "preserveport", "version"};

// 128 bits from the system's random source. A thread draws them for sixteen ids at a time: each
// call costs microseconds, spent while the other sign-ins wait for the writers' lock.
std::string NewSid() {
    constexpr std::size_t kSidBytes = 16;
    thread_local std::array<uint8_t, 16 * kSidBytes> bytes;
    thread_local std::size_t used = bytes.size();
    if (used == bytes.size()) {
        if (getrandom(bytes.data(), sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
            throw DatabaseError("no random bytes for a session id");
        }
        used = 0;
    }
    std::array<char, 2 * kSidBytes + 1> sid;
    BytesToHex(&bytes[used], kSidBytes, sid.data());
    used += kSidBytes;
    return std::string(sid.data(), 2 * kSidBytes);
}

bool ValidStatus(const std::string& text) {
    return text.size() == 1 && text[0] >= '1' && text[0] <= '4';
}

// What a new sign-in needs to know of the account's session before it, when there is one.
struct EarlierSession {
    std::string sid;
    std::string natip;
    std::string natport;
    // The last number the service gave that session's notices.
    uint64_t notice_number = 0;
};

std::optional<EarlierSession> EarlierSessionOf(Database& db, int64_t account) {
    Statement query = db.Prepare(
        "SELECT sid, natip, natport, notice_number FROM sessions WHERE account = ? AND "
        "presence != 0");
    query.Bind(1, account);
    if (!query.Step()) {
        return std::nullopt;
    }
    return EarlierSession{query.Text(0), query.Text(1), query.Text(2),
                          static_cast<uint64_t>(query.Int(3))};
}

// The datagram that tells the account's earlier copy to end its session: what the new copy would
// send itself through the relay, were it allowed a raw socket, with the earlier session's id and
// the service's stamp under that session's key, which only that copy and the service know.
std::string ShutdownDatagram(const std::string& aid, const EarlierSession& earlier,
                             std::string_view secret) {
    const std::optional<ServiceKey> key = ReadServiceKey(NoticeKeyOf(secret, earlier.sid));
    const std::string text = SipRelay::ShutdownText(aid, earlier.sid);
    return SipRelay::EncipherMessage(
        key ? StampShutdown(text, {WallClockMs(), earlier.notice_number + 1}, *key) : text,
        SipRelay::UserKey(aid));
}

void WriteProfile(AnswerDocument& doc, Database& db, const Account& account,
                  const std::string& sid) {
    Statement contacts = db.Prepare("SELECT COUNT(*) FROM contacts WHERE owner = ?");
    contacts.Bind(1, account.id);
    contacts.Step();
    // Each contact's entry takes most of the answer.
    constexpr std::size_t kBytesPerContact = 1024;
    doc.Reserve(kBytesPerContact * static_cast<std::size_t>(contacts.Int(0) + 1));
    doc.Open("PF")
        .Add("AID", account.aid)
        .Add("SID", sid)
        .Add("FirstName", account.first_name)
        .Add("LastName", account.last_name)
        .Add("NumberOfGroups", account.group_limit)
        .Add("NumberOfContacts", contacts.Int(0))
        .Add("LoginID", account.login)
        .Add("Email", account.email)
        .Add("DisplayName", account.display_name)
        .Add("Gender", account.gender)
        .Add("PictureID", account.picture_id)
        .Close("PF");
    Statement groups = db.Prepare("SELECT gid, name FROM groups WHERE owner = ? ORDER BY gid");
    groups.Bind(1, account.id);
    while (groups.Step()) {
        doc.Open("GP").Add("GID", groups.Int(0)).Add("GroupName", groups.View(1)).Close("GP");
    }
}

}  // namespace

std::optional<std::string> PublicIp(Call& call) {
    return call.Answer().Add("NatIP", call.peer_address).Text();
}

std::optional<std::string> SignIn(Call& call) {
    auto account = AccountByLogin(call.db, call.Field("login"));
    if (!account || !PasswordMatches(call.Field("pwd"), account->password_md5)) {
        return std::nullopt;
    }
    if (call.demand == "ForceUpgrade") {
        return call.Answer().Raw("<ForceUpgrade/>").Text();
    }
    const std::string& hidden = call.Field("hidden");
    if (hidden != "true" && hidden != "false") {
        return std::nullopt;
    }

    const std::optional<EarlierSession> earlier = EarlierSessionOf(call.db, account->id);
    const std::string sid = NewSid();
    Statement replace = call.db.Prepare(
        "INSERT OR REPLACE INTO sessions (account, sid, presence, relay_allowed, ip, port, "
        "timezone, dns, gateway, domain, natip, nattype, natport, machinetype, hairpin, "
        "preserveport, version) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    const bool relay_allowed = MayRelayFor(call.Field("natip"), call.peer_address);
    replace.BindAll(account->id, sid, hidden == "true" ? 4 : 1, relay_allowed ? 1 : 0);
    int index = 4;
    for (std::string_view field : kFactFields) {
        replace.BindKept(++index, call.Field(field));
    }
    replace.Run();
    // An added field: a copy that seals says so; one that does not leaves the field out.
    call.db.Prepare("UPDATE accounts SET seals = ? WHERE id = ?")
        .BindAll(call.Field("seals") == "1" ? 1 : 0, account->id)
        .Run();
    // The rest only reads: other sign-ins may write meanwhile. The relays learn of the session
    // once the writers' lock is free, in the turn of its commit, so that a later sign-in of the
    // account told first is not undone.
    uint64_t turn = 0;
    call.transaction.CommitAndKeepReading([&] { turn = call.sessions.NextTurn(); });
    call.sessions.Opened(account->id, turn,
                         {call.Field("natip"), call.Field("natport"), call.Field("nattype"),
                          account->aid, relay_allowed});

    AnswerDocument doc = call.Answer();
    if (earlier &&
        (earlier->natip != call.Field("natip") || earlier->natport != call.Field("natport"))) {
        doc.Open("PS")
            .Add("NatIP", earlier->natip)
            .Add("NATPort", earlier->natport)
            .Add("AID", account->aid)
            .Close("PS");
        const int port = std::atoi(earlier->natport.c_str());
        if (port > 0 && port < 65536 && account->aid.size() >= 8) {
            call.datagrams.push_back(
                {earlier->natip, port, ShutdownDatagram(account->aid, *earlier, call.pair_secret)});
        }
    }
    if (call.demand == "NewVersion") {
        doc.Raw("<NewVersion/>");
    }
    WriteProfile(doc, call.db, *account, sid);
    // The session's key for the service's own notices, with the service's time to reckon them by.
    doc.Open("SK")
        .Add("K", NoticeKeyOf(call.pair_secret, sid))
        .Add("T", static_cast<long long>(WallClockMs()))
        .Close("SK");
    WriteContacts(doc, call.db, {*account, call.pair_secret});
    WriteRequests(doc, call.db, account->id);
    WriteOfflineMessages(doc, call.db, account->id);
    WriteSignInRecords(doc, call, *account);
    WriteVoicemails(doc, call.db, account->id);
    WriteSignInAddressBook(doc, call.db, account->id);
    WriteCallCounts(doc, call.db, account->id);
    Statement feeds = call.db.Prepare("SELECT fid, url FROM feeds WHERE owner = ? ORDER BY fid");
    feeds.Bind(1, account->id);
    while (feeds.Step()) {
        doc.Open("RSS").Add("FID", feeds.Int(0)).Add("URL", feeds.View(1)).Close("RSS");
    }
    Statement picture = call.db.Prepare("SELECT pid, data FROM pictures WHERE owner = ?");
    picture.Bind(1, account->id);
    if (picture.Step()) {
        doc.Open("MCP").Add("PID", picture.Int(0)).Add("D", picture.View(1)).Close("MCP");
    }
    WriteContactPictures(doc, call.db, account->id);
    return doc.Text();
}

std::optional<std::string> SignOut(Call& call) {
    if (const auto account = AccountBySid(call.db, call.Field("sid"))) {
        call.session_changed = account->id;
    }
    call.db.Prepare("DELETE FROM sessions WHERE sid = ?").Bind(1, call.Field("sid")).Run();
    return call.Answer().Text();
}

std::optional<std::string> SetPresence(Call& call) {
    const std::string& status = call.Field("status");
    if (!ValidStatus(status)) {
        return std::nullopt;
    }
    call.db.Prepare("UPDATE sessions SET presence = ? WHERE account = ?")
        .BindAll(std::stoll(status), call.self->id)
        .Run();
    return call.Answer().Open("ST").Add("P", status).Close("ST").Text();
}

std::optional<std::string> Unhide(Call& call) {
    const std::string& status = call.Field("status");
    if (!ValidStatus(status)) {
        return std::nullopt;
    }
    call.db.Prepare("UPDATE sessions SET presence = ? WHERE account = ?")
        .BindAll(std::stoll(status), call.self->id)
        .Run();
    call.transaction.CommitAndKeepReading();
    AnswerDocument doc = call.Answer();
    doc.Add("P", status);
    WriteContacts(doc, call.db, call.OwnContacts());
    WriteRequests(doc, call.db, call.self->id);
    WriteOfflineMessages(doc, call.db, call.self->id);
    WriteVoicemails(doc, call.db, call.self->id);
    WriteCallCounts(doc, call.db, call.self->id);
    WriteContactPictures(doc, call.db, call.self->id);
    return doc.Text();
}

}  // namespace torvex::local_service
