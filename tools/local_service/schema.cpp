#include "tools/local_service/schema.h"

namespace torvex::local_service {
namespace {

constexpr std::string_view kVersion1 = R"sql(
CREATE TABLE accounts (
    id INTEGER PRIMARY KEY,
    login TEXT NOT NULL UNIQUE COLLATE NOCASE,
    password_md5 TEXT NOT NULL,
    aid TEXT NOT NULL UNIQUE COLLATE NOCASE,
    first_name TEXT NOT NULL DEFAULT '',
    last_name TEXT NOT NULL DEFAULT '',
    display_name TEXT NOT NULL DEFAULT '',
    email TEXT NOT NULL DEFAULT '',
    gender INTEGER NOT NULL DEFAULT 2,
    picture_id TEXT NOT NULL DEFAULT '1',
    group_limit INTEGER NOT NULL DEFAULT 20
);
CREATE TABLE groups (
    gid INTEGER PRIMARY KEY,
    owner INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
    name TEXT NOT NULL
);
CREATE TABLE contacts (
    cid INTEGER PRIMARY KEY,
    owner INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
    other INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
    gid INTEGER NOT NULL,
    blocked INTEGER NOT NULL DEFAULT 0,
    UNIQUE (owner, other)
);
CREATE TABLE requests (
    rid INTEGER PRIMARY KEY,
    sender INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
    receiver INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
    UNIQUE (sender, receiver)
);
CREATE TABLE sessions (
    account INTEGER PRIMARY KEY REFERENCES accounts(id) ON DELETE CASCADE,
    sid TEXT NOT NULL UNIQUE,
    presence INTEGER NOT NULL,
    ip TEXT NOT NULL, port TEXT NOT NULL, timezone TEXT NOT NULL, dns TEXT NOT NULL,
    gateway TEXT NOT NULL, domain TEXT NOT NULL, natip TEXT NOT NULL, nattype TEXT NOT NULL,
    natport TEXT NOT NULL, machinetype TEXT NOT NULL, hairpin TEXT NOT NULL,
    preserveport TEXT NOT NULL, version TEXT NOT NULL
);
CREATE TABLE offline_messages (
    mid INTEGER PRIMARY KEY,
    receiver INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
    sender INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
    data TEXT NOT NULL,
    time TEXT NOT NULL
);
CREATE TABLE voicemails (
    vid INTEGER PRIMARY KEY,
    receiver INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
    sender_aid TEXT NOT NULL,
    time TEXT NOT NULL,
    subject TEXT NOT NULL,
    heard INTEGER NOT NULL DEFAULT 0,
    data TEXT NOT NULL
);
CREATE TABLE pictures (
    pid INTEGER PRIMARY KEY AUTOINCREMENT,
    owner INTEGER NOT NULL UNIQUE REFERENCES accounts(id) ON DELETE CASCADE,
    data TEXT NOT NULL
);
CREATE TABLE call_logs (
    id INTEGER PRIMARY KEY,
    owner INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
    time TEXT NOT NULL, who TEXT NOT NULL, type INTEGER NOT NULL, duration TEXT NOT NULL
);
CREATE TABLE address_book (
    id INTEGER PRIMARY KEY,
    owner INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
    fields TEXT NOT NULL
);
CREATE TABLE portfolios (
    pid INTEGER PRIMARY KEY,
    owner INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
    name TEXT NOT NULL, stocks TEXT NOT NULL
);
CREATE TABLE feeds (
    fid INTEGER PRIMARY KEY,
    owner INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
    url TEXT NOT NULL
);
CREATE TABLE sms_settings (
    owner INTEGER PRIMARY KEY REFERENCES accounts(id) ON DELETE CASCADE,
    pid TEXT NOT NULL, cell TEXT NOT NULL, allow INTEGER NOT NULL, other TEXT NOT NULL
);
CREATE TABLE providers (
    pid INTEGER PRIMARY KEY,
    owner INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
    apid TEXT NOT NULL, username TEXT NOT NULL, password TEXT NOT NULL, cos TEXT NOT NULL
);
CREATE TABLE provider_contacts (
    cid INTEGER PRIMARY KEY,
    owner INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
    pid TEXT NOT NULL, contact TEXT NOT NULL, gid TEXT NOT NULL
);
CREATE TABLE stations (
    id INTEGER PRIMARY KEY,
    name TEXT NOT NULL, url TEXT NOT NULL, genre TEXT NOT NULL
);
CREATE TABLE reports (
    id INTEGER PRIMARY KEY,
    kind TEXT NOT NULL,
    account TEXT NOT NULL,
    text TEXT NOT NULL
);
CREATE INDEX contacts_by_other ON contacts(other);
CREATE INDEX requests_by_receiver ON requests(receiver);
CREATE INDEX offline_by_receiver ON offline_messages(receiver);
CREATE INDEX voicemails_by_receiver ON voicemails(receiver);
INSERT INTO stations (name, url, genre) VALUES ('Loop Jazz', '/radio/1.pls', 'Jazz'),
    ('Loop News', '/radio/2.pls', 'News');
)sql";

// The relays forward only for sessions whose public address is the one their sign-in came from.
constexpr std::string_view kVersion2 = R"sql(
ALTER TABLE sessions ADD COLUMN relay_allowed INTEGER NOT NULL DEFAULT 0;
)sql";

// Contact requests are counted per sender, over a while.
constexpr std::string_view kVersion3 = R"sql(
CREATE TABLE request_attempts (
    sender INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
    at INTEGER NOT NULL
);
CREATE INDEX request_attempts_by_sender ON request_attempts(sender, at);
)sql";

// A sign-in reads every table by its owner: without an index each read scans the table.
constexpr std::string_view kVersion4 = R"sql(
CREATE INDEX groups_by_owner ON groups(owner);
CREATE INDEX call_logs_by_owner ON call_logs(owner, type);
CREATE INDEX address_book_by_owner ON address_book(owner);
CREATE INDEX portfolios_by_owner ON portfolios(owner);
CREATE INDEX feeds_by_owner ON feeds(owner);
CREATE INDEX providers_by_owner ON providers(owner);
CREATE INDEX provider_contacts_by_owner ON provider_contacts(owner);
CREATE INDEX offline_by_sender ON offline_messages(sender);
)sql";

// A telephone account at a provider's registrar, which tests give an account: the sign-in answer's
// PSTN element.
constexpr std::string_view kVersion5 = R"sql(
CREATE TABLE telephone_accounts (
    owner INTEGER PRIMARY KEY REFERENCES accounts(id) ON DELETE CASCADE,
    ip TEXT NOT NULL, port INTEGER NOT NULL, domain TEXT NOT NULL,
    usr TEXT NOT NULL, pwd TEXT NOT NULL
);
)sql";

// The service's own secret, made once with the database: linked accounts' pair keys are made
// from it, so that only the service and the two accounts know each one.
constexpr std::string_view kVersion6 = R"sql(
CREATE TABLE service_keys (
    name TEXT PRIMARY KEY,
    value TEXT NOT NULL
);
INSERT INTO service_keys (name, value) VALUES ('pair', hex(randomblob(32)));
)sql";

// The service numbers the notices it sends each session, which the session takes each once.
constexpr std::string_view kVersion7 = R"sql(
ALTER TABLE sessions ADD COLUMN notice_number INTEGER NOT NULL DEFAULT 0;
)sql";

// Whether the account's copy seals what it sends its contacts, as its last sign-in said.
constexpr std::string_view kVersion8 = R"sql(
ALTER TABLE accounts ADD COLUMN seals INTEGER NOT NULL DEFAULT 0;
)sql";

constexpr std::string_view kSteps[] = {kVersion1, kVersion2, kVersion3, kVersion4,
                                       kVersion5, kVersion6, kVersion7, kVersion8};

}  // namespace

std::span<const std::string_view> SchemaSteps() {
    return kSteps;
}

}  // namespace torvex::local_service
