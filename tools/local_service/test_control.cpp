#include "tools/local_service/test_control.h"

#include "foundation/make_uuid.h"
#include "foundation/text_helpers.h"
#include "tools/local_service/form_fields.h"
#include "tools/local_service/service_data.h"

namespace torvex::local_service {
namespace {

HttpAnswer Text(std::string body) {
    return HttpAnswer{200, "text/plain", std::move(body)};
}

HttpAnswer Refused() {
    return HttpAnswer{400, "text/plain", "refused\n"};
}

std::string QueryValue(const HttpCall& call, std::string_view key) {
    auto found = call.query.find(key);
    return found == call.query.end() ? std::string() : found->second;
}

}  // namespace

HttpAnswer TestControl::Handle(const HttpCall& call) {
    const std::string_view what = call.path.substr(call.path.rfind('/') + 1);
    if (what == "reset") {
        Transaction transaction(db_);
        db_.Exec("DELETE FROM accounts; DELETE FROM reports;");
        transaction.Commit();
        demands_.clear();
        requests_.clear();
        return Text("ok\n");
    }
    if (what == "account") {
        static constexpr FieldSpec kFields[] = {
            {"login"}, {"password"}, {"first"}, {"last"}, {"aid"}};
        const auto fields = MatchFields(call.body, kFields, false);
        if (!fields) {
            return Refused();
        }
        Account account;
        account.login = fields->at("login");
        account.password_md5 = PasswordDigest(fields->at("password"));
        account.aid = fields->at("aid");
        if (account.aid.empty()) {
            char uuid[UuidGenerator::kTextSize];
            MakeUuid(uuid);
            account.aid = ToUpper(uuid);
        }
        account.first_name = fields->at("first");
        account.last_name = fields->at("last");
        account.display_name = account.first_name;
        account.email = account.login + "@example.test";
        // Any id up to a UUID's length, so that tests can give an account one that its
        // contacts' programs cannot use.
        if (account.login.empty() || account.aid.size() > 36) {
            return Refused();
        }
        Transaction transaction(db_);
        try {
            CreateAccount(db_, account);
        } catch (const DatabaseError&) {
            return Refused();
        }
        transaction.Commit();
        return Text(account.aid);
    }
    if (what == "link") {
        static constexpr FieldSpec kFields[] = {{"a"}, {"b"}};
        const auto fields = MatchFields(call.body, kFields, false);
        const auto a = fields ? AccountByLogin(db_, fields->at("a")) : std::nullopt;
        const auto b = fields ? AccountByLogin(db_, fields->at("b")) : std::nullopt;
        if (!a || !b || a->id == b->id) {
            return Refused();
        }
        Transaction transaction(db_);
        LinkContacts(db_, a->id, b->id);
        transaction.Commit();
        return Text("ok\n");
    }
    if (what == "telephone") {
        static constexpr FieldSpec kFields[] = {{"login"},  {"ip"},  {"port"},
                                                {"domain"}, {"usr"}, {"pwd"}};
        const auto fields = MatchFields(call.body, kFields, false);
        const auto account = fields ? AccountByLogin(db_, fields->at("login")) : std::nullopt;
        const std::string port = fields ? fields->at("port") : std::string();
        if (!account || port.empty() || port.size() > 5 || !IsAllDigits(port)) {
            return Refused();
        }
        Transaction transaction(db_);
        db_.Prepare(
               "INSERT OR REPLACE INTO telephone_accounts (owner, ip, port, domain, usr, pwd) "
               "VALUES (?, ?, ?, ?, ?, ?)")
            .BindAll(account->id, fields->at("ip"), std::stoll(port), fields->at("domain"),
                     fields->at("usr"), fields->at("pwd"))
            .Run();
        transaction.Commit();
        return Text("ok\n");
    }
    if (what == "queue") {
        static constexpr FieldSpec kFields[] = {{"operation"}, {"answer"}};
        const auto fields = MatchFields(call.body, kFields, false);
        if (!fields) {
            return Refused();
        }
        demands_[fields->at("operation")].push_back(fields->at("answer"));
        return Text("ok\n");
    }
    if (what == "requests") {
        std::string lines;
        if (auto found = requests_.find(QueryValue(call, "operation")); found != requests_.end()) {
            for (const std::string& body : found->second) {
                lines += body + "\n";
            }
        }
        return Text(lines);
    }
    if (what == "reports") {
        Statement rows =
            db_.Prepare("SELECT account, text FROM reports WHERE kind = ? ORDER BY id");
        rows.Bind(1, QueryValue(call, "kind"));
        std::string lines;
        while (rows.Step()) {
            lines += rows.Text(0) + " " + rows.Text(1) + "\n";
        }
        return Text(lines);
    }
    const auto account = AccountByLogin(db_, QueryValue(call, "login"));
    if (what == "session" && account) {
        const SessionFacts facts = FactsOf(db_, account->id);
        return Text(std::to_string(facts.presence) + " " + facts.sid);
    }
    if (what == "aid" && account) {
        return Text(account->aid);
    }
    if (what == "counts" && account) {
        std::string counts;
        for (const char* query : {"SELECT COUNT(*) FROM contacts WHERE owner = ?1",
                                  "SELECT COUNT(*) FROM requests WHERE sender = ?1",
                                  "SELECT COUNT(*) FROM requests WHERE receiver = ?1",
                                  "SELECT COUNT(*) FROM offline_messages WHERE receiver = ?1",
                                  "SELECT COUNT(*) FROM voicemails WHERE receiver = ?1",
                                  "SELECT COUNT(*) FROM pictures WHERE owner = ?1",
                                  "SELECT COUNT(*) FROM call_logs WHERE owner = ?1",
                                  "SELECT COUNT(*) FROM address_book WHERE owner = ?1",
                                  "SELECT COUNT(*) FROM groups WHERE owner = ?1"}) {
            Statement count = db_.Prepare(query);
            count.Bind(1, account->id);
            count.Step();
            counts += (counts.empty() ? "" : " ") + std::to_string(count.Int(0));
        }
        return Text(counts);
    }
    return HttpAnswer{404, "text/plain", ""};
}

}  // namespace torvex::local_service
