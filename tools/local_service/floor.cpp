// The floor the service's sign-in is measured against: the same queries on the same database file,
// in the plainest program that can run them over libmicrohttpd. Each of the server's threads has
// its own connection with its statements compiled once, opened without SQLite's lock on every call
// since only that thread uses it; the session is written in a short transaction, the writers
// taking turns under one lock of the process instead of SQLite's sleeping and trying again, and
// the answer read in another, written once into the buffer the server sends. SQLite keeps no
// count of its memory, which would take a lock of the whole process at every allocation. The
// write-ahead log is copied back whole by the writer whose commit grew it past SQLite's threshold,
// before it lets the next writer in, as the service does.
// It answers only the sign-in, and "/hello" with five bytes, and checks nothing the benchmark does
// not need. Not a part of the service: the benchmark starts it beside the service.
//
//   torvex_service_floor --data DIR --listen ADDR:PORT --namespace NS
#include <arpa/inet.h>
#include <microhttpd.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/random.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace {

// The statements of a sign-in, in the order it runs them.
enum Query {
    kBegin,
    kCommit,
    kBeginRead,
    kAccount,
    kEarlier,
    kReplace,
    kContactCount,
    kGroups,
    kContacts,
    kSent,
    kReceived,
    kRequestAccount,
    kRequestFacts,
    kOffline,
    kSms,
    kTelephone,
    kProviders,
    kProviderContacts,
    kPortfolios,
    kVoicemails,
    kAddressBook,
    kCallCounts,
    kFeeds,
    kPicture,
    kContactPictures,
    kQueryCount
};

constexpr std::array<const char*, kQueryCount> kSql = {
    "BEGIN IMMEDIATE",
    "COMMIT",
    "BEGIN DEFERRED",
    "SELECT id, login, password_md5, aid, first_name, last_name, display_name, email, gender, "
    "picture_id, group_limit FROM accounts WHERE login = ?",
    "SELECT sid, presence, ip, port, timezone, dns, gateway, domain, natip, nattype, natport, "
    "machinetype, hairpin, preserveport, version FROM sessions WHERE account = ?",
    "INSERT OR REPLACE INTO sessions (account, sid, presence, relay_allowed, ip, port, "
    "timezone, dns, gateway, domain, natip, nattype, natport, machinetype, hairpin, "
    "preserveport, version) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
    "SELECT COUNT(*) FROM contacts WHERE owner = ?",
    "SELECT gid, name FROM groups WHERE owner = ? ORDER BY gid",
    "SELECT c.cid, c.gid, c.blocked, a.login, a.first_name, a.last_name, a.display_name, "
    "a.picture_id, a.aid, s.presence, s.ip, s.port, s.timezone, s.dns, s.gateway, s.domain, "
    "s.natip, s.nattype, s.natport, s.machinetype, s.hairpin, s.preserveport, "
    "(SELECT t.blocked FROM contacts t WHERE t.owner = c.other AND t.other = c.owner) "
    "FROM contacts c JOIN accounts a ON a.id = c.other LEFT JOIN sessions s ON s.account = "
    "c.other WHERE c.owner = ? ORDER BY c.cid",
    "SELECT rid, receiver FROM requests WHERE sender = ? ORDER BY rid",
    "SELECT rid, sender FROM requests WHERE receiver = ? ORDER BY rid",
    "SELECT id, login, password_md5, aid, first_name, last_name, display_name, email, gender, "
    "picture_id, group_limit FROM accounts WHERE id = ?",
    "SELECT presence, ip, port, timezone, dns, gateway, domain, natip, nattype, natport, "
    "machinetype, hairpin, preserveport FROM sessions WHERE account = ?",
    "SELECT m.mid, m.data, m.time, a.first_name, a.last_name, a.display_name, a.login "
    "FROM offline_messages m JOIN accounts a ON a.id = m.sender WHERE m.receiver = ? "
    "ORDER BY m.mid",
    "SELECT pid, cell, allow, other FROM sms_settings WHERE owner = ?",
    "SELECT ip, port, domain, usr, pwd FROM telephone_accounts WHERE owner = ?",
    "SELECT apid, pid, username, password, cos FROM providers WHERE owner = ? ORDER BY pid",
    "SELECT pid, cid, contact, gid FROM provider_contacts WHERE owner = ? ORDER BY cid",
    "SELECT pid, name, stocks FROM portfolios WHERE owner = ? ORDER BY pid",
    "SELECT vid, time, heard, subject, sender_aid FROM voicemails WHERE receiver = ? "
    "ORDER BY vid",
    "SELECT id, fields FROM address_book WHERE owner = ? ORDER BY id",
    "SELECT type, COUNT(*) FROM call_logs WHERE owner = ? GROUP BY type",
    "SELECT fid, url FROM feeds WHERE owner = ? ORDER BY fid",
    "SELECT pid, data FROM pictures WHERE owner = ?",
    "SELECT p.pid, a.aid FROM contacts c JOIN pictures p ON p.owner = c.other "
    "JOIN accounts a ON a.id = c.other WHERE c.owner = ? AND c.blocked = 0 ORDER BY c.cid",
};

std::string g_path;
std::string g_namespace;
// Taken by each sign-in's write transaction.
std::mutex g_writers;

// One thread's connection and its compiled statements, and its code for the contacts' pair keys,
// keyed once with the service's secret.
struct Connection {
    sqlite3* db = nullptr;
    std::array<sqlite3_stmt*, kQueryCount> statements{};
    int log_pages = 0;
    EVP_MAC_CTX* pair_keys = nullptr;

    static int NoteLogLength(void* self, sqlite3*, const char*, int pages) {
        static_cast<Connection*>(self)->log_pages = pages;
        return SQLITE_OK;
    }
    // After a commit, still holding the writers' lock.
    void CheckpointWhenDue() {
        if (log_pages >= 1000) {
            log_pages = 0;
            sqlite3_busy_timeout(db, 50);
            sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_RESTART, nullptr, nullptr);
            sqlite3_busy_timeout(db, 5000);
        }
    }

    ~Connection() {
        EVP_MAC_CTX_free(pair_keys);
        for (sqlite3_stmt* statement : statements) {
            sqlite3_finalize(statement);
        }
        sqlite3_close(db);
    }

    bool Open() {
        if (sqlite3_open_v2(g_path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX,
                            nullptr) != SQLITE_OK) {
            return false;
        }
        sqlite3_busy_timeout(db, 5000);
        // The settings of the service's own connections.
        sqlite3_exec(db, "PRAGMA synchronous=NORMAL; PRAGMA foreign_keys=ON", nullptr, nullptr,
                     nullptr);
        sqlite3_wal_hook(db, &NoteLogLength, this);
        for (int q = 0; q < kQueryCount; ++q) {
            if (sqlite3_prepare_v3(db, kSql[q], -1, SQLITE_PREPARE_PERSISTENT, &statements[q],
                                   nullptr) != SQLITE_OK) {
                std::fprintf(stderr, "floor: %s: %s\n", kSql[q], sqlite3_errmsg(db));
                return false;
            }
        }
        return KeyPairKeys();
    }

    bool KeyPairKeys() {
        sqlite3_stmt* secret = nullptr;
        sqlite3_prepare_v2(db, "SELECT value FROM service_keys WHERE name = 'pair'", -1, &secret,
                           nullptr);
        const bool found = sqlite3_step(secret) == SQLITE_ROW;
        EVP_MAC* hmac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
        pair_keys = hmac ? EVP_MAC_CTX_new(hmac) : nullptr;
        EVP_MAC_free(hmac);
        char digest[] = "SHA256";
        const OSSL_PARAM params[] = {
            OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
            OSSL_PARAM_construct_end()};
        const bool keyed =
            found && pair_keys &&
            EVP_MAC_init(pair_keys, sqlite3_column_text(secret, 0),
                         static_cast<size_t>(sqlite3_column_bytes(secret, 0)), params) == 1;
        sqlite3_finalize(secret);
        return keyed;
    }

    // The pair key of two accounts, in its 64 hexadecimal digits.
    std::string PairKey(std::string_view aid, std::string_view other) {
        char upper[2][64];
        std::string_view ids[2];
        for (int i = 0; i < 2; ++i) {
            const std::string_view id = i == 0 ? aid : other;
            const size_t length = std::min(id.size(), sizeof upper[i]);
            for (size_t c = 0; c < length; ++c) {
                upper[i][c] =
                    id[c] >= 'a' && id[c] <= 'z' ? static_cast<char>(id[c] - 'a' + 'A') : id[c];
            }
            ids[i] = std::string_view(upper[i], length);
        }
        if (ids[1] < ids[0]) {
            std::swap(ids[0], ids[1]);
        }
        std::string message = "torvex pair key\n";
        message += ids[0];
        message += '\n';
        message += ids[1];
        return Code(message);
    }

    // The key of a session for the service's own notices, in its 64 hexadecimal digits.
    std::string NoticeKey(std::string_view sid) {
        return Code("torvex notice key\n" + std::string(sid));
    }

    // The code of the service's secret over the message, in its 64 hexadecimal digits.
    std::string Code(const std::string& message) {
        unsigned char code[32];
        size_t length = 0;
        EVP_MAC_init(pair_keys, nullptr, 0, nullptr);
        EVP_MAC_update(pair_keys, reinterpret_cast<const unsigned char*>(message.data()),
                       message.size());
        EVP_MAC_final(pair_keys, code, &length, sizeof code);
        static constexpr char kDigits[] = "0123456789ABCDEF";
        std::string hex(64, '0');
        for (size_t i = 0; i < sizeof code; ++i) {
            hex[2 * i] = kDigits[code[i] >> 4];
            hex[2 * i + 1] = kDigits[code[i] & 15];
        }
        return hex;
    }
};

Connection* ThisThreadsConnection() {
    thread_local std::unique_ptr<Connection> connection;
    if (!connection) {
        connection = std::make_unique<Connection>();
        if (!connection->Open()) {
            connection.reset();
            return nullptr;
        }
    }
    return connection.get();
}

// A statement in use: reset when it goes.
class Use {
public:
    Use(Connection& c, Query q) : statement_(c.statements[q]) {}
    ~Use() {
        sqlite3_reset(statement_);
        sqlite3_clear_bindings(statement_);
    }
    Use& Bind(int index, int64_t value) {
        sqlite3_bind_int64(statement_, index, value);
        return *this;
    }
    Use& Bind(int index, std::string_view text) {
        sqlite3_bind_text(statement_, index, text.data(), static_cast<int>(text.size()),
                          SQLITE_STATIC);
        return *this;
    }
    bool Step() { return sqlite3_step(statement_) == SQLITE_ROW; }
    bool Done() { return sqlite3_step(statement_) == SQLITE_DONE; }
    int64_t Int(int column) const { return sqlite3_column_int64(statement_, column); }
    bool IsNull(int column) const { return sqlite3_column_type(statement_, column) == SQLITE_NULL; }
    std::string_view Text(int column) const {
        const auto* text = sqlite3_column_text(statement_, column);
        return text
                   ? std::string_view(reinterpret_cast<const char*>(text),
                                      static_cast<size_t>(sqlite3_column_bytes(statement_, column)))
                   : std::string_view();
    }

private:
    sqlite3_stmt* statement_;
};

// The answer, written in its envelope as it goes on the wire.
class Writer {
public:
    std::string text;

    void Open(std::string_view name) {
        text += "&lt;";
        text += name;
        text += "&gt;";
    }
    void Close(std::string_view name) {
        text += "&lt;/";
        text += name;
        text += "&gt;";
    }
    void Add(std::string_view name, std::string_view value) {
        Open(name);
        size_t run = 0;
        for (size_t i = 0; i < value.size(); ++i) {
            const auto byte = static_cast<unsigned char>(value[i]);
            if ((byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r') || byte == '<' ||
                byte == '>' || byte == '&') {
                text.append(value, run, i - run);
                text += "&#" + std::to_string(byte) + ";";
                run = i + 1;
            }
        }
        text.append(value, run, value.size() - run);
        Close(name);
    }
    void Add(std::string_view name, int64_t value) {
        char digits[24];
        const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
        Add(name, std::string_view(digits, static_cast<size_t>(end - digits)));
    }
};

constexpr std::array<std::string_view, 16> kFields = {
    "login",  "pwd",   "ip",      "port",    "timezone",    "hidden",  "dns",          "gateway",
    "domain", "natip", "nattype", "natport", "machinetype", "hairpin", "preserveport", "version"};

int HexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    c = static_cast<char>(c | 0x20);
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// The body's fields in the order of kFields, percent-decoded; false when one is missing.
bool ReadFields(std::string_view body, std::array<std::string, 16>& values) {
    size_t at = 0;
    for (size_t f = 0; f < kFields.size(); ++f) {
        const size_t key = body.find(std::string(kFields[f]) + "=", at);
        if (key == std::string_view::npos) {
            return false;
        }
        const size_t start = key + kFields[f].size() + 1;
        const size_t end = f + 1 < kFields.size()
                               ? body.find("&" + std::string(kFields[f + 1]) + "=", start)
                               : body.size();
        if (end == std::string_view::npos) {
            return false;
        }
        std::string& value = values[f];
        for (size_t i = start; i < end; ++i) {
            if (body[i] == '%' && i + 2 < end && HexValue(body[i + 1]) >= 0 &&
                HexValue(body[i + 2]) >= 0) {
                value += static_cast<char>(HexValue(body[i + 1]) * 16 + HexValue(body[i + 2]));
                i += 2;
            } else {
                value += body[i];
            }
        }
        at = end;
    }
    return true;
}

std::string NewSid() {
    uint32_t words[4] = {};
    if (getrandom(words, sizeof words, 0) != static_cast<ssize_t>(sizeof words)) {
        return {};
    }
    char sid[33];
    std::snprintf(sid, sizeof sid, "%08X%08X%08X%08X", words[0], words[1], words[2], words[3]);
    return sid;
}

// A session's facts in the order the contact and request entries write them.
constexpr std::string_view kFactNames[] = {"IP",      "Port",        "TimeZone", "DNS",
                                           "Gateway", "DomainName",  "NatIP",    "NATType",
                                           "NATPort", "MachineType", "Hairpin",  "PreservePort"};

void WriteRequests(Connection& c, Writer& out, Query query, std::string_view element,
                   int64_t owner) {
    Use rows(c, query);
    rows.Bind(1, owner);
    while (rows.Step()) {
        Use who(c, kRequestAccount);
        who.Bind(1, rows.Int(1));
        if (!who.Step()) {
            continue;
        }
        out.Open(element);
        out.Add("RID", rows.Int(0));
        out.Add("FirstName", who.Text(4));
        out.Add("LastName", who.Text(5));
        out.Add("LoginID", who.Text(1));
        out.Add("DisplayName", who.Text(6));
        Use facts(c, kRequestFacts);
        facts.Bind(1, rows.Int(1));
        // Where the user is, while it is signed in and not hidden.
        if (facts.Step() && facts.Int(0) != 0 && facts.Int(0) != 4) {
            for (int i = 0; i < 12; ++i) {
                out.Add(kFactNames[i], facts.Text(i + 1));
            }
        } else {
            out.Add("IP", "");
        }
        out.Add("AID", who.Text(3));
        out.Close(element);
    }
}

void WriteContacts(Connection& c, Writer& out, int64_t owner, std::string_view owner_aid) {
    Use rows(c, kContacts);
    rows.Bind(1, owner);
    static constexpr std::string_view kOffline[] = {"0.0.0.0", "0", "0.0", "",  "",  "",
                                                    "0.0.0.0", "0", "0",   "1", "0", "0"};
    while (rows.Step()) {
        const bool known = !rows.IsNull(9) && rows.Int(22) != 1;
        out.Open("CT");
        out.Add("LoginID", rows.Text(3));
        out.Add("FirstName", rows.Text(4));
        out.Add("LastName", rows.Text(5));
        out.Add("DisplayName", rows.Text(6));
        out.Add("CID", rows.Int(0));
        out.Add("GID", rows.Int(1));
        for (int f = 0; f < 12; ++f) {
            out.Add(kFactNames[f], known ? rows.Text(10 + f) : kOffline[f]);
            if (f == 2) {
                out.Add("Presence", known ? rows.Int(9) : 0);
            }
        }
        out.Add("PictureID", rows.Text(7));
        out.Add("Blocked", rows.Int(2) ? "true" : "false");
        out.Add("AID", rows.Text(8));
        out.Add("PK", c.PairKey(owner_aid, rows.Text(8)));
        out.Close("CT");
        if (rows.Int(22) == 1) {
            out.Open("IAB");
            out.Add("AID", rows.Text(8));
            out.Close("IAB");
        }
    }
}

// Each row of the query as one element, its columns as the children of these names in order; the
// telephone account's two last children are fixed.
void WriteRows(Connection& c, Writer& out, Query query, int64_t owner, std::string_view element,
               std::initializer_list<std::string_view> children) {
    Use rows(c, query);
    rows.Bind(1, owner);
    while (rows.Step()) {
        out.Open(element);
        int column = 0;
        for (const std::string_view child : children) {
            if (child == "AR") {
                out.Add(child, "true");
            } else if (child == "STUNPORT") {
                out.Add(child, -1);
            } else {
                out.Add(child, rows.Text(column++));
            }
        }
        out.Close(element);
    }
}

// The answer's sections after the profile, as the service writes them.
void WriteLists(Connection& c, Writer& out, int64_t owner, std::string_view owner_aid) {
    WriteContacts(c, out, owner, owner_aid);
    WriteRequests(c, out, kSent, "IR", owner);
    WriteRequests(c, out, kReceived, "RR", owner);
    {
        Use rows(c, kOffline);
        rows.Bind(1, owner);
        while (rows.Step()) {
            out.Open("OM");
            out.Add("MID", rows.Int(0));
            static constexpr std::string_view kNames[] = {"DATA", "TIM", "FNM",
                                                          "LNM",  "DNM", "LGN"};
            for (int f = 0; f < 6; ++f) {
                out.Add(kNames[f], rows.Text(1 + f));
            }
            out.Close("OM");
        }
    }
    out.Open("SMSp");
    out.Add("PID", 1);
    out.Add("PN", "Loop Mobile");
    out.Close("SMSp");
    {
        Use sms(c, kSms);
        sms.Bind(1, owner);
        if (sms.Step()) {
            out.Open("SMSi");
            out.Add("SPID", sms.Text(0));
            out.Add("CN", sms.Text(1));
            out.Add("ALW", sms.Int(2) ? "true" : "false");
            out.Add("OP", sms.Text(3));
            out.Close("SMSi");
        }
    }
    WriteRows(c, out, kTelephone, owner, "PSTN",
              {"IP", "PORT", "DOMAIN", "USR", "PWD", "AR", "STUNPORT"});
    WriteRows(c, out, kProviders, owner, "PRV", {"APID", "PID", "UN", "PW", "COS"});
    WriteRows(c, out, kProviderContacts, owner, "OCTS", {"PID", "CID", "CT", "GID"});
    {
        Use rows(c, kPortfolios);
        rows.Bind(1, owner);
        while (rows.Step()) {
            out.Open("SQ");
            out.Add("PID", rows.Int(0));
            out.Add("PN", rows.Text(1));
            out.Add("STK", rows.Text(2));
            out.Close("SQ");
        }
    }
    {
        Use rows(c, kVoicemails);
        rows.Bind(1, owner);
        while (rows.Step()) {
            out.Open("VM");
            out.Add("VID", rows.Int(0));
            out.Add("VTM", rows.Text(1));
            out.Add("VS", rows.Int(2) ? "true" : "false");
            out.Add("VSJ", rows.Text(3));
            out.Add("VF", rows.Text(4));
            out.Close("VM");
        }
    }
    {
        // The benchmark's accounts have no address book: an entry is written in brief.
        Use rows(c, kAddressBook);
        rows.Bind(1, owner);
        while (rows.Step()) {
            out.Open("AB");
            out.Add("ABID", rows.Int(0));
            out.Add("F", rows.Text(1));
            out.Close("AB");
        }
    }
    {
        int64_t counts[3] = {0, 0, 0};
        Use rows(c, kCallCounts);
        rows.Bind(1, owner);
        while (rows.Step()) {
            if (rows.Int(0) >= 0 && rows.Int(0) <= 2) {
                counts[rows.Int(0)] = rows.Int(1);
            }
        }
        out.Open("CA");
        out.Add("OUTG", counts[0]);
        out.Add("INCM", counts[1]);
        out.Add("MISS", counts[2]);
        out.Close("CA");
    }
    {
        Use rows(c, kFeeds);
        rows.Bind(1, owner);
        while (rows.Step()) {
            out.Open("RSS");
            out.Add("FID", rows.Int(0));
            out.Add("URL", rows.Text(1));
            out.Close("RSS");
        }
    }
    {
        Use picture(c, kPicture);
        picture.Bind(1, owner);
        if (picture.Step()) {
            out.Open("MCP");
            out.Add("PID", picture.Int(0));
            out.Add("D", picture.Text(1));
            out.Close("MCP");
        }
    }
    Use rows(c, kContactPictures);
    rows.Bind(1, owner);
    while (rows.Step()) {
        out.Open("CCP");
        out.Add("PID", rows.Int(0));
        out.Add("AID", rows.Text(1));
        out.Close("CCP");
    }
}

// The sign-in's answer, or an empty text for a refusal.
std::string SignIn(Connection& c, std::string_view body) {
    std::array<std::string, 16> f;
    if (!ReadFields(body, f)) {
        return {};
    }
    Writer out;
    out.text.reserve(65536);
    out.text += "<?xml version=\"1.0\" encoding=\"utf-8\"?><string xmlns=\"";
    out.text += g_namespace;
    out.text += "\">";
    out.Open("torvex");

    std::unique_lock writing(g_writers);
    if (!Use(c, kBegin).Done()) {
        return {};
    }
    // id, login, password_md5, aid, first_name, last_name, display_name, email, gender,
    // picture_id, group_limit
    std::array<std::string, 11> account;
    int64_t id = 0;
    {
        Use row(c, kAccount);
        row.Bind(1, f[0]);
        if (!row.Step()) {
            Use(c, kCommit).Done();
            return {};
        }
        id = row.Int(0);
        for (int column = 1; column < 11; ++column) {
            account[column] = row.Text(column);
        }
    }
    if (strcasecmp(account[2].c_str(), f[1].c_str()) != 0) {
        Use(c, kCommit).Done();
        return {};
    }
    {
        Use earlier(c, kEarlier);
        earlier.Bind(1, id);
        earlier.Step();
    }
    const std::string sid = NewSid();
    {
        Use replace(c, kReplace);
        replace.Bind(1, id).Bind(2, sid).Bind(3, f[5] == "true" ? 4 : 1).Bind(4, 1);
        for (int i = 2; i < 16; ++i) {
            if (i != 5) {
                replace.Bind(i < 5 ? i + 3 : i + 2, f[i]);
            }
        }
        replace.Done();
    }
    Use(c, kCommit).Done();
    c.CheckpointWhenDue();
    writing.unlock();
    Use(c, kBeginRead).Done();

    int64_t contact_count = 0;
    {
        Use contacts(c, kContactCount);
        contacts.Bind(1, id);
        contact_count = contacts.Step() ? contacts.Int(0) : 0;
    }
    out.Open("PF");
    out.Add("AID", account[3]);
    out.Add("SID", sid);
    out.Add("FirstName", account[4]);
    out.Add("LastName", account[5]);
    out.Add("NumberOfGroups", account[10]);
    out.Add("NumberOfContacts", contact_count);
    out.Add("LoginID", account[1]);
    out.Add("Email", account[7]);
    out.Add("DisplayName", account[6]);
    out.Add("Gender", account[8]);
    out.Add("PictureID", account[9]);
    out.Close("PF");
    {
        Use groups(c, kGroups);
        groups.Bind(1, id);
        while (groups.Step()) {
            out.Open("GP");
            out.Add("GID", groups.Int(0));
            out.Add("GroupName", groups.Text(1));
            out.Close("GP");
        }
    }
    out.Open("SK");
    out.Add("K", c.NoticeKey(sid));
    out.Add("T", static_cast<int64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::system_clock::now().time_since_epoch())
                                          .count()));
    out.Close("SK");
    WriteLists(c, out, id, account[3]);
    Use(c, kCommit).Done();
    out.Close("torvex");
    out.text += "</string>";
    return std::move(out.text);
}

struct Pending {
    std::string body;
};

void FreeBody(void* body) {
    delete static_cast<std::string*>(body);
}

MHD_Result Send(MHD_Connection* connection, unsigned status, std::string text) {
    auto* body = new std::string(std::move(text));
    MHD_Response* response = MHD_create_response_from_buffer_with_free_callback_cls(
        body->size(), body->data(), &FreeBody, body);
    if (!response) {
        delete body;
        return MHD_NO;
    }
    MHD_add_response_header(response, "Content-Type", "text/xml; charset=utf-8");
    MHD_add_response_header(response, "Connection", "close");
    const MHD_Result result = MHD_queue_response(connection, status, response);
    MHD_destroy_response(response);
    return result;
}

MHD_Result Access(void*, MHD_Connection* connection, const char* url, const char*, const char*,
                  const char* upload_data, size_t* upload_data_size, void** context) {
    auto* pending = static_cast<Pending*>(*context);
    if (!pending) {
        *context = new Pending;
        return MHD_YES;
    }
    if (*upload_data_size != 0) {
        if (pending->body.size() < (1u << 16)) {
            pending->body.append(upload_data, *upload_data_size);
        }
        *upload_data_size = 0;
        return MHD_YES;
    }
    if (std::strcmp(url, "/hello") == 0) {
        return Send(connection, 200, "hello");
    }
    Connection* c = ThisThreadsConnection();
    if (std::strcmp(url, "/ws/signin") != 0 || !c) {
        return Send(connection, 404, "");
    }
    return Send(connection, 200, SignIn(*c, pending->body));
}

void Completed(void*, MHD_Connection*, void** context, MHD_RequestTerminationCode) {
    delete static_cast<Pending*>(*context);
    *context = nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    // As the service: SQLite does not count its memory under a lock of the whole process.
    sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    std::string listen = "127.77.250.1:18081";
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string_view option = argv[i];
        if (option == "--data") {
            g_path = std::string(argv[i + 1]) + "/service.db";
        } else if (option == "--listen") {
            listen = argv[i + 1];
        } else if (option == "--namespace") {
            g_namespace = argv[i + 1];
        }
    }
    const size_t colon = listen.find(':');
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(std::atoi(listen.c_str() + colon + 1)));
    if (g_path.empty() || colon == std::string::npos ||
        inet_pton(AF_INET, listen.substr(0, colon).c_str(), &address.sin_addr) != 1) {
        std::fprintf(stderr,
                     "usage: torvex_service_floor --data DIR --listen ADDR:PORT "
                     "--namespace NS\n");
        return 2;
    }
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);
    // As many threads as the service's web server.
    MHD_Daemon* daemon = MHD_start_daemon(
        MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_POLL, 0, nullptr, nullptr, &Access, nullptr,
        MHD_OPTION_NOTIFY_COMPLETED, &Completed, nullptr, MHD_OPTION_THREAD_POOL_SIZE, 4u,
        MHD_OPTION_CONNECTION_LIMIT, 3600u, MHD_OPTION_SOCK_ADDR, &address,
        MHD_OPTION_LISTENING_ADDRESS_REUSE, 1u, MHD_OPTION_END);
    if (!daemon) {
        std::fprintf(stderr, "torvex_service_floor: cannot listen on %s\n", listen.c_str());
        return 1;
    }
    std::printf("torvex_service_floor: serving http://%s\n", listen.c_str());
    std::fflush(stdout);
    int received = 0;
    sigwait(&stop, &received);
    MHD_stop_daemon(daemon);
    return 0;
}
