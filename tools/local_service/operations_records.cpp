/*
 * Answers the requests that keep an account's records: call log, address book, portfolios, feeds
 * and providers with their contacts, along with the station list and the usage and call reports. A
 * handler checks its fields, and for an existing row its owner, before it writes, and returns the
 * answer's text or nullopt when it refuses. At sign-in, WriteSignInRecords and
 * WriteSignInAddressBook read portfolios, providers and address entries back into the answer. An
 * address entry is stored as one packed text, whose field order its writer and its readers share.
 */
#include <array>
#include <initializer_list>

#include "foundation/text_helpers.h"
#include "tools/local_service/operations.h"

namespace torvex::local_service {
namespace {

// The address-book fields after "cid": the request's key, the element of the answers to 47-49,
// and the element of the sign-in answer.
struct AddressField {
    std::string_view key;
    // The two element columns must not be mixed up, since they reuse names: "HC" is HomeCity here
    // but HomeCell in the sign-in answer, where HomeCity is "AHC".
    std::string_view answer;
    std::string_view sign_in;
};

// The order of the rows is the storage format: PackEntry writes values in it and UnpackEntry finds
// them by position alone. Moving or inserting a row would give entries already stored the wrong
// names.
constexpr AddressField kAddressFields[] = {
    {"FirstName", "F", "FN"},     {"LastName", "L", "LN"},        {"NickName", "N", "NN"},
    {"HomePhone", "HP", "HP"},    {"HomeCell", "HM", "HC"},       {"HomeFax", "HF", "HF"},
    {"WorkPhone", "WP", "WP"},    {"WorkCell", "WM", "WC"},       {"WorkFax", "WF", "WF"},
    {"HomeStreet", "HS", "AHS"},  {"HomeCity", "HC", "AHC"},      {"HomeState", "HST", "AHST"},
    {"HomeZip", "HZ", "AHZ"},     {"HomeCountry", "HCY", "AHCY"}, {"HomeEmail", "HE", "AHE"},
    {"HomeWebsite", "HW", "AHW"}, {"WorkStreet", "WS", "AWS"},    {"WorkCity", "WC", "AWC"},
    {"WorkState", "WST", "AWST"}, {"WorkZip", "WZ", "AWZ"},       {"WorkCountry", "WCY", "AWCY"},
    {"WorkEmail", "WE", "AWE"},   {"WorkWebsite", "WW", "AWW"},   {"WorkName", "WNM", "AWN"},
    {"WorkTitle", "WTT", "AWT"},
};
// 25 at present. An unpacked entry has one value more, the CID at index 0, so the field at index i
// has its value at i + 1.
constexpr std::size_t kAddressCount = std::size(kAddressFields);

// Phone contacts are numbered from here on, apart from the users' contacts.
constexpr int64_t kFirstProviderContactId = 1000000;

// The sign-in answer lists these in its own order.
constexpr std::string_view kSignInOrder[] = {
    "NN",  "FN",   "LN",   "CID", "HP",  "WP",   "HC",   "WC",  "HF",  "WF",  "AHS", "AWS", "AHC",
    "AWC", "AHST", "AWST", "AHZ", "AWZ", "AHCY", "AWCY", "AHW", "AWW", "AHE", "AWE", "AWN", "AWT"};

// An entry kept as one text: the CID, then the 25 fields, separated by a unit separator that no
// value may hold.
constexpr char kSeparator = '\x1f';

// Callers run EntryIsClean first, because a separator inside a value could not be told from one
// between values.
std::string PackEntry(const Call& call) {
    std::string packed = call.Field("cid");
    for (const AddressField& field : kAddressFields) {
        // The separator goes in even before an empty value, so that positions hold. CID "7" with
        // FirstName "Ann" and nothing else packs as "7", a separator, "Ann" and 24 more
        // separators.
        packed += kSeparator;
        packed += call.Field(field.key);
    }
    return packed;
}

std::vector<std::string> UnpackEntry(const std::string& packed) {
    // Sized in advance, so that a text with fewer separators still gives all 26 values, the last
    // ones empty, and callers can index without checking.
    std::vector<std::string> values(kAddressCount + 1);
    std::size_t index = 0;
    for (char c : packed) {
        if (c == kSeparator) {
            // Index 25 is the last value. A 26th separator would lead past the end of the vector,
            // so whatever follows it is dropped.
            if (++index > kAddressCount) {
                break;
            }
            continue;
        }
        values[index] += c;
    }
    return values;
}

// Looks at every field of the request, not just those that are packed. Without this check a
// FirstName of "A", separator, "B" would come back as FirstName "A" and LastName "B", with each
// later value one place on and WorkTitle lost.
bool EntryIsClean(const Call& call) {
    for (const auto& [key, value] : call.fields) {
        if (value.find(kSeparator) != std::string::npos) {
            return false;
        }
    }
    return true;
}

// Built from the packed text rather than from the request, so that adding and modifying both
// answer with what was stored. The entry's number is "id" here but "ABID" in the sign-in answer.
std::string AddressAnswer(const Call& call, int64_t id, const std::string& packed) {
    const auto values = UnpackEntry(packed);
    AnswerDocument doc = call.Answer();
    doc.Open("AB").Add("id", id).Add("CID", values[0]);
    for (std::size_t i = 0; i < kAddressCount; ++i) {
        doc.Add(kAddressFields[i].answer, values[i + 1]);
    }
    return doc.Close("AB").Text();
}

// The owner's row of a table keyed by `column`; true when it exists.
bool Owns(Database& db, std::string_view table, std::string_view column, int64_t id,
          int64_t owner) {
    // SQL parameters stand for values, not for names of tables or columns, so these two are joined
    // into the text. Callers must pass literals, as they do here, and never text from a request.
    Statement query = db.Prepare("SELECT 1 FROM " + std::string(table) + " WHERE " +
                                 std::string(column) + " = ? AND owner = ?");
    query.BindAll(id, owner);
    // A row of another account gives the same false as a row that does not exist.
    return query.Step();
}

// One call-log row of (id, time, who, type, duration).
void WriteCallLog(AnswerDocument& doc, const Statement& row) {
    // Reads columns by position, so both queries that feed it, in AddCallLog and GetCallLogs, must
    // select id, time, who, type and duration in this order.
    doc.Open("CLOG")
        .Add("ID", row.Int(0))
        .Add("M", row.View(1))
        .Add("W", row.View(2))
        .Add("T", row.Int(3))
        .Add("D", row.View(4))
        .Close("CLOG");
}

// Compares the whole text: "01", "true" and an empty text are all refused.
bool ValidFlag(const std::string& text) {
    return text == "0" || text == "1";
}

}  // namespace

void WriteSignInAddressBook(AnswerDocument& doc, Database& db, int64_t owner) {
    Statement query = db.Prepare("SELECT id, fields FROM address_book WHERE owner = ? ORDER BY id");
    query.Bind(1, owner);
    while (query.Step()) {
        const auto values = UnpackEntry(query.Text(1));
        doc.Open("AB").Add("ABID", query.Int(0));
        for (std::string_view name : kSignInOrder) {
            // The CID has no row in kAddressFields, so the search below would not find it; it is
            // the first value of the packed text.
            if (name == "CID") {
                doc.Add("CID", values[0]);
                continue;
            }
            // Finds the value's position by its sign-in name, since kSignInOrder differs from the
            // stored order. "NN" comes first in the answer, yet it is the third field and so
            // values[3].
            for (std::size_t i = 0; i < kAddressCount; ++i) {
                if (kAddressFields[i].sign_in == name) {
                    doc.Add(name, values[i + 1]);
                }
            }
        }
        doc.Close("AB");
    }
}

namespace {

// Each row of the query as one element, its columns as the children of these names, in order.
void WriteRows(AnswerDocument& doc, Statement& rows, std::string_view element,
               std::initializer_list<std::string_view> children) {
    // The number of children decides how many columns are read. The query must select at least
    // that many, in the same order, as a mismatch would put values under the wrong names.
    while (rows.Step()) {
        doc.Open(element);
        int column = 0;
        for (std::string_view child : children) {
            doc.Add(child, rows.View(column++));
        }
        doc.Close(element);
    }
}

// The account's telephone account: the one a test gave, else its account at the service's
// provider. It registers at sign-in, with the STUN server of the configuration.
void WriteSignInTelephone(AnswerDocument& doc, const Call& call, const Account& account) {
    Statement given = call.db.Prepare(
        "SELECT ip, port, domain, usr, pwd FROM telephone_accounts WHERE owner = ?");
    given.Bind(1, account.id);
    const auto write = [&doc](std::string_view ip, std::string_view port, std::string_view domain,
                              std::string_view user, std::string_view password) {
        doc.Open("PSTN")
            .Add("IP", ip)
            .Add("PORT", port)
            .Add("DOMAIN", domain)
            .Add("USR", user)
            .Add("PWD", password)
            .Add("AR", "true")
            .Add("STUNPORT", -1)
            .Close("PSTN");
    };
    // A stored row wins over the provider. With neither of them, no PSTN element is written.
    if (given.Step()) {
        write(given.View(0), given.View(1), given.View(2), given.View(3), given.View(4));
    } else if (const TelephoneProvider* provider = call.telephone) {
        // The provider's host serves as both address and domain, and the password is derived from
        // the provider and the login, so nothing has to be stored for the account.
        write(provider->host, std::to_string(provider->port), provider->host, account.login,
              TelephonePassword(*provider, account.login));
    }
}

// The provider accounts and their contacts, which the service keeps between sessions.
void WriteSignInProviders(AnswerDocument& doc, Database& db, int64_t owner) {
    // Accounts are written before their contacts; the PID in an OCTS element names the PRV element
    // it belongs to.
    Statement providers = db.Prepare(
        "SELECT apid, pid, username, password, cos FROM providers WHERE owner = ? ORDER BY pid");
    providers.Bind(1, owner);
    WriteRows(doc, providers, "PRV", {"APID", "PID", "UN", "PW", "COS"});
    Statement contacts = db.Prepare(
        "SELECT pid, cid, contact, gid FROM provider_contacts WHERE owner = ? ORDER BY cid");
    contacts.Bind(1, owner);
    WriteRows(doc, contacts, "OCTS", {"PID", "CID", "CT", "GID"});
}

}  // namespace

// SignIn calls this after it has committed and while it goes on reading, so everything here must
// stay a read.
void WriteSignInRecords(AnswerDocument& doc, const Call& call, const Account& account) {
    Database& db = call.db;
    const int64_t owner = account.id;
    doc.Open("SMSp").Add("PID", 1).Add("PN", "Loop Mobile").Close("SMSp");
    Statement sms = db.Prepare("SELECT pid, cell, allow, other FROM sms_settings WHERE owner = ?");
    sms.Bind(1, owner);
    // An account without SMS settings gets no SMSi element, while the SMSp element above is
    // written for every account.
    if (sms.Step()) {
        doc.Open("SMSi")
            .Add("SPID", sms.View(0))
            .Add("CN", sms.View(1))
            .Add("ALW", sms.Int(2) ? "true" : "false")
            .Add("OP", sms.View(3))
            .Close("SMSi");
    }
    WriteSignInTelephone(doc, call, account);
    WriteSignInProviders(doc, db, owner);
    Statement portfolios =
        db.Prepare("SELECT pid, name, stocks FROM portfolios WHERE owner = ? ORDER BY pid");
    portfolios.Bind(1, owner);
    while (portfolios.Step()) {
        doc.Open("SQ")
            .Add("PID", portfolios.Int(0))
            .Add("PN", portfolios.View(1))
            .Add("STK", portfolios.View(2))
            .Close("SQ");
    }
}

std::optional<std::string> AddCallLog(Call& call) {
    const std::string& type = call.Field("type");
    // This check also guards the std::stoll below, which throws on text that is not a number.
    if (type != "0" && type != "1" && type != "2") {
        return std::nullopt;
    }
    call.db
        .Prepare("INSERT INTO call_logs (owner, time, who, type, duration) VALUES (?, ?, ?, ?, ?)")
        .BindAll(call.self->id, call.Field("time"), call.Field("who"), std::stoll(type),
                 call.Field("duration"))
        .Run();
    // The new row is read back so that WriteCallLog gives it the same form as in the full list.
    Statement row =
        call.db.Prepare("SELECT id, time, who, type, duration FROM call_logs WHERE id = ?");
    // Must follow the insert directly: another insert on this connection would change the number.
    row.Bind(1, call.db.LastInsertId());
    row.Step();
    AnswerDocument doc = call.Answer();
    WriteCallLog(doc, row);
    return doc.Text();
}

// Rows come in the order of their ids. An empty log gives a plain answer without CLOG elements,
// not a refusal.
std::optional<std::string> GetCallLogs(Call& call) {
    Statement rows = call.db.Prepare(
        "SELECT id, time, who, type, duration FROM call_logs WHERE owner = ? ORDER BY id");
    rows.Bind(1, call.self->id);
    AnswerDocument doc = call.Answer();
    while (rows.Step()) {
        WriteCallLog(doc, rows);
    }
    return doc.Text();
}

std::optional<std::string> DeleteCallLogs(Call& call) {
    call.db.Prepare("DELETE FROM call_logs WHERE owner = ?").Bind(1, call.self->id).Run();
    return call.Answer().Text();
}

std::optional<std::string> DeleteCallLog(Call& call) {
    const auto id = IdField(call, "callid");
    // The delete below goes by id alone, so this check is what keeps one account from removing
    // another's row.
    if (!id || !Owns(call.db, "call_logs", "id", *id, call.self->id)) {
        return std::nullopt;
    }
    call.db.Prepare("DELETE FROM call_logs WHERE id = ?").Bind(1, *id).Run();
    return call.Answer().Open("CLOG").Add("ID", *id).Close("CLOG").Text();
}

std::optional<std::string> ReportUsage(Call& call) {
    LogReport(call.db, "usage", call.self->login, call.Field("usageminutes"));
    return call.Answer().Text();
}

std::optional<std::string> ReportCallBegin(Call& call) {
    // The call's id, target and direction are joined by spaces into one text. ReportCallEnd logs
    // the same WID and CallID fields, by which the two reports can be matched.
    LogReport(call.db, "callbegin", call.Field("WID"),
              call.Field("CallID") + " " + call.Field("Target") + " " + call.Field("Direction"));
    return call.Answer().Text();
}

std::optional<std::string> ReportCallEnd(Call& call) {
    LogReport(call.db, "callend", call.Field("WID"), call.Field("CallID"));
    return call.Answer().Text();
}

std::optional<std::string> AddAddressEntry(Call& call) {
    if (!EntryIsClean(call)) {
        return std::nullopt;
    }
    const std::string packed = PackEntry(call);
    call.db.Prepare("INSERT INTO address_book (owner, fields) VALUES (?, ?)")
        .BindAll(call.self->id, packed)
        .Run();
    return AddressAnswer(call, call.db.LastInsertId(), packed);
}

std::optional<std::string> ModifyAddressEntry(Call& call) {
    const auto id = IdField(call, "abid");
    // The order matters: *id may be read only once it is known to hold a value.
    if (!id || !EntryIsClean(call) || !Owns(call.db, "address_book", "id", *id, call.self->id)) {
        return std::nullopt;
    }
    const std::string packed = PackEntry(call);
    // The stored text is replaced whole, so nothing of the earlier entry remains; a request has to
    // carry the unchanged fields too.
    call.db.Prepare("UPDATE address_book SET fields = ? WHERE id = ?").BindAll(packed, *id).Run();
    return AddressAnswer(call, *id, packed);
}

std::optional<std::string> DeleteAddressEntry(Call& call) {
    const auto id = IdField(call, "abid");
    if (!id || !Owns(call.db, "address_book", "id", *id, call.self->id)) {
        return std::nullopt;
    }
    call.db.Prepare("DELETE FROM address_book WHERE id = ?").Bind(1, *id).Run();
    return call.Answer().Open("AB").Add("id", *id).Close("AB").Text();
}

std::optional<std::string> CreatePortfolio(Call& call) {
    call.db.Prepare("INSERT INTO portfolios (owner, name, stocks) VALUES (?, ?, ?)")
        .BindAll(call.self->id, call.Field("portfolioname"), call.Field("stocks"))
        .Run();
    // The answer repeats the request's name and stocks. The stocks are one text that is neither
    // parsed nor checked here.
    return call.Answer()
        .Open("PTF")
        .Add("PID", call.db.LastInsertId())
        .Add("PN", call.Field("portfolioname"))
        .Add("STK", call.Field("stocks"))
        .Close("PTF")
        .Text();
}

std::optional<std::string> ChangePortfolio(Call& call) {
    const auto pid = IdField(call, "pid");
    if (!pid || !Owns(call.db, "portfolios", "pid", *pid, call.self->id)) {
        return std::nullopt;
    }
    call.db.Prepare("UPDATE portfolios SET name = ?, stocks = ? WHERE pid = ?")
        .BindAll(call.Field("portfolioname"), call.Field("stocks"), *pid)
        .Run();
    return call.Answer()
        .Open("PTF")
        .Add("PID", *pid)
        .Add("PN", call.Field("portfolioname"))
        .Add("STK", call.Field("stocks"))
        .Close("PTF")
        .Text();
}

std::optional<std::string> DeletePortfolio(Call& call) {
    std::vector<std::string> ids;
    SplitString(ids, call.Field("pids").c_str(), ',');
    std::size_t deleted = 0;
    for (const std::string& text : ids) {
        // Commas at the end or in a row give empty pieces: "3,,5," names just 3 and 5.
        if (text.empty()) {
            continue;
        }
        // IsDecimal comes first so that std::stoll is given digits only.
        if (!IsDecimal(text) ||
            !Owns(call.db, "portfolios", "pid", std::stoll(text), call.self->id)) {
            return std::nullopt;
        }
        call.db.Prepare("DELETE FROM portfolios WHERE pid = ?").Bind(1, std::stoll(text)).Run();
        ++deleted;
    }
    // An empty list, or one of commas alone, is refused.
    if (deleted == 0) {
        return std::nullopt;
    }
    // PID repeats the list as the request wrote it, commas included, with the name and stocks left
    // empty.
    return call.Answer()
        .Open("PTF")
        .Add("PID", call.Field("pids"))
        .Add("PN", "")
        .Add("STK", "")
        .Close("PTF")
        .Text();
}

std::optional<std::string> AddFeed(Call& call) {
    const std::string& url = call.Field("feedurl");
    if (url.empty()) {
        return std::nullopt;
    }
    call.db.Prepare("INSERT INTO feeds (owner, url) VALUES (?, ?)")
        .BindAll(call.self->id, url)
        .Run();
    // The elements here are "id" and "Feed", whereas SignIn lists the same feeds with "FID" and
    // "URL".
    return call.Answer()
        .Open("RSS")
        .Add("id", call.db.LastInsertId())
        .Add("Feed", url)
        .Close("RSS")
        .Text();
}

std::optional<std::string> DeleteFeed(Call& call) {
    const auto fid = IdField(call, "fid");
    if (!fid || !Owns(call.db, "feeds", "fid", *fid, call.self->id)) {
        return std::nullopt;
    }
    call.db.Prepare("DELETE FROM feeds WHERE fid = ?").Bind(1, *fid).Run();
    return call.Answer().Open("RSS").Add("id", *fid).Close("RSS").Text();
}

std::optional<std::string> GetStations(Call& call) {
    Statement rows = call.db.Prepare("SELECT id, name, url, genre FROM stations ORDER BY id");
    AnswerDocument doc = call.Answer();
    while (rows.Step()) {
        std::string url = rows.Text(2);
        // A stored path is completed with the service's base address, with nothing put between the
        // two; any other URL goes out as stored.
        if (url.starts_with('/')) {
            url = call.base_address + url;
        }
        doc.Open("MUS")
            .Add("ID", rows.Int(0))
            .Add("ST", rows.View(1))
            .Add("URL", url)
            .Add("GR", rows.View(3))
            .Close("MUS");
    }
    return doc.Text();
}

std::optional<std::string> AddProvider(Call& call) {
    // Only the flag and the username are checked; the other fields are stored as they come.
    if (!ValidFlag(call.Field("CoS")) || call.Field("username").empty()) {
        return std::nullopt;
    }
    call.db
        .Prepare(
            "INSERT INTO providers (owner, apid, username, password, cos) VALUES (?, ?, ?, ?, ?)")
        .BindAll(call.self->id, call.Field("apid"), call.Field("username"), call.Field("password"),
                 call.Field("CoS"))
        .Run();
    return call.Answer()
        .Open("PRV")
        .Add("APID", call.Field("apid"))
        .Add("PID", call.db.LastInsertId())
        .Add("UN", call.Field("username"))
        .Add("PW", call.Field("password"))
        .Add("COS", call.Field("CoS"))
        .Close("PRV")
        .Text();
}

std::optional<std::string> ModifyProvider(Call& call) {
    const auto pid = IdField(call, "pid");
    if (!pid || !ValidFlag(call.Field("CoS")) ||
        !Owns(call.db, "providers", "pid", *pid, call.self->id)) {
        return std::nullopt;
    }
    // The apid stays as AddProvider stored it, and the answer leaves it out.
    call.db.Prepare("UPDATE providers SET username = ?, password = ?, cos = ? WHERE pid = ?")
        .BindAll(call.Field("username"), call.Field("password"), call.Field("CoS"), *pid)
        .Run();
    return call.Answer()
        .Open("PRV")
        .Add("PID", *pid)
        .Add("UN", call.Field("username"))
        .Add("PW", call.Field("password"))
        .Add("COS", call.Field("CoS"))
        .Close("PRV")
        .Text();
}

std::optional<std::string> DeleteProvider(Call& call) {
    const auto pid = IdField(call, "pid");
    if (!pid || !Owns(call.db, "providers", "pid", *pid, call.self->id)) {
        return std::nullopt;
    }
    call.db.Prepare("DELETE FROM providers WHERE pid = ?").Bind(1, *pid).Run();
    // WriteSignInProviders selects contacts by owner alone, so contacts left behind would still be
    // listed without their provider. The pid is bound as text, the form in which AddSipContact
    // stores it.
    call.db.Prepare("DELETE FROM provider_contacts WHERE pid = ? AND owner = ?")
        .BindAll(std::to_string(*pid), call.self->id)
        .Run();
    return call.Answer().Open("PRV").Add("PID", *pid).Close("PRV").Text();
}

// The contact's number is one more than the highest in the whole table, over all accounts. In an
// empty table MAX gives NULL and COALESCE falls back to 1000000, so the first contact is 1000001
// and the next 1000002.
std::optional<std::string> AddSipContact(Call& call) {
    const auto pid = IdField(call, "pid");
    if (!pid || call.Field("contact").empty() ||
        !Owns(call.db, "providers", "pid", *pid, call.self->id)) {
        return std::nullopt;
    }
    // Their ids come from a range of their own: the client finds a contact by its id, whether
    // it is a user's or a phone contact.
    call.db
        .Prepare(
            "INSERT INTO provider_contacts (cid, owner, pid, contact, gid) VALUES ((SELECT "
            "COALESCE(MAX(cid), ?) + 1 FROM provider_contacts), ?, ?, ?, ?)")
        .BindAll(kFirstProviderContactId, call.self->id, std::to_string(*pid),
                 call.Field("contact"), call.Field("gid"))
        .Run();
    return call.Answer()
        .Open("OCTS")
        .Add("PID", *pid)
        .Add("CID", call.db.LastInsertId())
        .Add("CT", call.Field("contact"))
        .Add("GID", call.Field("gid"))
        .Close("OCTS")
        .Text();
}

std::optional<std::string> DeleteSipContact(Call& call) {
    const auto cid = IdField(call, "cid");
    // Here the contact's own row is checked for its owner, so the request needs no provider id and
    // the answer gives only the CID.
    if (!cid || !Owns(call.db, "provider_contacts", "cid", *cid, call.self->id)) {
        return std::nullopt;
    }
    call.db.Prepare("DELETE FROM provider_contacts WHERE cid = ?").Bind(1, *cid).Run();
    return call.Answer().Open("OCTS").Add("CID", *cid).Close("OCTS").Text();
}

}  // namespace torvex::local_service
