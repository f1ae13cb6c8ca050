// torvex-service: the local stand-in for the remote service, so that clients sign in and reach
// each other on one machine or one network.
//
//   torvex-service [--data DIR] [--listen ADDR[:PORT]] [--config FILE] [--test-control]
//                  [--tls-cert PEM --tls-key PEM] [--relay-as-stun]
//                  [--max-connections N] [--max-per-address N] [--deadline SECONDS]
//                  [--telephone ADDR:PORT --telephone-secret FILE]
//   torvex-service [--data DIR] add-account LOGIN PASSWORD [--name "First Last"]
//   torvex-service [--data DIR] list-accounts
//   torvex-service [--data DIR] delete-account LOGIN
#include <arpa/inet.h>
#include <malloc.h>
#include <signal.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/configuration_texts.h"
#include "foundation/make_uuid.h"
#include "foundation/text_helpers.h"
#include "net/sip_relay.h"
#include "platform/registry.h"
#include "service/http_request.h"
#include "tools/local_service/content_pages.h"
#include "tools/local_service/radio_stations.h"
#include "tools/local_service/service.h"
#include "tools/local_service/udp_relays.h"
#include "tools/local_service/web_server.h"

namespace torvex::local_service {
namespace {

constexpr uint16_t kDefaultHttpPort = 18080;
// The exit status when another program holds an address the service would serve on: whoever
// started it may try another address.
constexpr int kExitAddressInUse = 3;
// The partner's https address, for the credit script.
constexpr uint16_t kHttpsPort = 18443;

// What the command line asks for. ParseOptions and its helpers are the only writers; the functions
// after them read it as const, so a value set here holds for the whole run.
struct Options {
    // Stays empty only until ParseOptions ends, which then fills in the "service" folder under
    // TorvexHome().
    std::string data;
    std::string listen = "127.77.0.1";
    uint16_t port = kDefaultHttpPort;
    std::string config;
    // PEM files for https; without them the service has no https side.
    std::string tls_cert;
    // Given together with tls_cert or not at all: ParseOptions refuses one without the other, so
    // Serve tests the certificate alone.
    std::string tls_key;
    bool test_control = false;
    // Forward relayed datagrams as from this host's STUN port (root only).
    bool relay_as_stun = false;
    // Serve hands the same limits to both the http and the https server.
    ConnectionLimits limits;
    // The telephone provider every account has an account at; its secret is read from a file.
    std::string telephone;
    // Required whenever telephone is set, and refused without it. LoadTelephone reads only the
    // first line of the file.
    std::string telephone_secret_file;
    // The words that are not options, in their order: the command's name, then its arguments.
    // Empty means the program is to serve.
    std::vector<std::string> command;
    // Read by add-account alone; when it is empty, the login takes its place.
    std::string name;
};

// Returns the exit status for a wrong command line, so that a caller can print the text and leave
// in one statement.
int Usage() {
    std::fprintf(stderr,
                 "usage: torvex-service [--data DIR] [--listen ADDR[:PORT]] [--config FILE] "
                 "[--test-control]\n"
                 "                      [--tls-cert PEM --tls-key PEM] [--relay-as-stun]\n"
                 "                      [--max-connections N] [--max-per-address N] "
                 "[--deadline SECONDS]\n"
                 "                      [--telephone ADDR:PORT --telephone-secret FILE]\n"
                 "       torvex-service [--data DIR] add-account LOGIN PASSWORD "
                 "[--name \"First Last\"]\n"
                 "       torvex-service [--data DIR] list-accounts\n"
                 "       torvex-service [--data DIR] delete-account LOGIN\n");
    return 2;
}

bool ParseListen(const std::string& text, Options& options) {
    const std::size_t colon = text.find(':');
    options.listen = text.substr(0, colon);
    if (colon == std::string::npos) {
        return true;
    }
    const std::string port = text.substr(colon + 1);
    // The order matters: the length and digit tests come first, so std::stoi sees at most 99999
    // and can neither throw nor overflow. Port 0 is refused, as is anything above 65535, which the
    // cast to uint16_t would otherwise wrap.
    if (port.empty() || port.size() > 5 || !IsAllDigits(port) || std::stoi(port) == 0 ||
        std::stoi(port) > 65535) {
        return false;
    }
    options.port = static_cast<uint16_t>(std::stoi(port));
    return true;
}

// A count from 1 to the bound; false for anything else.
bool ParseCount(const std::string& text, std::size_t bound, std::size_t& count) {
    // At most six digits reach std::stoul, so it cannot throw. Leading zeros count towards the
    // six: "000900" passes as 900, "0000900" does not. The count is left untouched on failure.
    if (text.empty() || text.size() > 6 || !IsAllDigits(text) || std::stoul(text) == 0 ||
        std::stoul(text) > bound) {
        return false;
    }
    count = std::stoul(text);
    return true;
}

// Handles the three numeric limits that ParseOptions passes on. Whatever is not one of the two
// connection options is taken to be --deadline, so a further option needs its own branch here.
bool ParseLimit(const std::string& option, const std::string& value, ConnectionLimits& limits) {
    // Each connection is a socket: the total stays well within a process's usual 1,024.
    constexpr std::size_t kMostConnections = 900;
    constexpr std::size_t kMostDeadlineSeconds = 3600;
    if (option == "--max-connections") {
        return ParseCount(value, kMostConnections, limits.total);
    }
    if (option == "--max-per-address") {
        return ParseCount(value, kMostConnections, limits.per_address);
    }
    // ParseCount writes a plain number, which becomes a duration only once it is known to lie
    // between 1 and 3600; a refused value leaves the deadline as it was.
    std::size_t seconds = 0;
    if (!ParseCount(value, kMostDeadlineSeconds, seconds)) {
        return false;
    }
    limits.deadline = std::chrono::seconds(seconds);
    return true;
}

// Walks the arguments once, so options may stand before, between or after the words of the
// command. A repeated option overwrites the earlier value. False means that the usage text should
// be shown.
bool ParseOptions(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        // Every branch that takes a value tests this before reading argv[++i]. A value option at
        // the very end therefore matches none of them and falls to the "--" branch below, which
        // refuses it.
        const bool has_value = i + 1 < argc;
        if (argument == "--data" && has_value) {
            options.data = argv[++i];
        } else if (argument == "--listen" && has_value) {
            if (!ParseListen(argv[++i], options)) {
                return false;
            }
        } else if (argument == "--config" && has_value) {
            options.config = argv[++i];
        } else if (argument == "--tls-cert" && has_value) {
            options.tls_cert = argv[++i];
        } else if (argument == "--tls-key" && has_value) {
            options.tls_key = argv[++i];
        } else if (argument == "--telephone" && has_value) {
            options.telephone = argv[++i];
        } else if (argument == "--telephone-secret" && has_value) {
            options.telephone_secret_file = argv[++i];
        } else if (argument == "--name" && has_value) {
            options.name = argv[++i];
        } else if ((argument == "--max-connections" || argument == "--max-per-address" ||
                    argument == "--deadline") &&
                   has_value) {
            if (!ParseLimit(argument, argv[++i], options.limits)) {
                return false;
            }
        } else if (argument == "--test-control") {
            options.test_control = true;
        } else if (argument == "--relay-as-stun") {
            options.relay_as_stun = true;
        } else if (argument.starts_with("--")) {
            return false;
        } else {
            options.command.push_back(argument);
        }
    }
    if (options.data.empty()) {
        options.data = (platform::TorvexHome() / "service").string();
    }
    // Each pair is both empty or both set. For example, --tls-cert without --tls-key compares
    // false with true and is refused.
    return options.tls_cert.empty() == options.tls_key.empty() &&
           options.telephone.empty() == options.telephone_secret_file.empty();
}

// The provider of --telephone: a dotted address, a port, and a secret of 16 to 128 letters and
// digits on the first line of its file. Nothing when there is none; false when it is not so.
bool LoadTelephone(const Options& options, std::optional<TelephoneProvider>& provider) {
    if (options.telephone.empty()) {
        return true;
    }
    const std::size_t colon = options.telephone.find(':');
    const std::string host = options.telephone.substr(0, colon);
    const std::string port = colon == std::string::npos ? "" : options.telephone.substr(colon + 1);
    in_addr address{};
    if (inet_pton(AF_INET, host.c_str(), &address) != 1 || port.empty() || port.size() > 5 ||
        !IsAllDigits(port) || std::stoi(port) == 0 || std::stoi(port) > 65535) {
        return false;
    }
    std::ifstream file(options.telephone_secret_file);
    // Stays empty when the file cannot be read, so the length test below covers that case too. A
    // carriage return left by a CRLF line end is not a letter or digit, so such a file is refused.
    std::string secret;
    std::getline(file, secret);
    if (secret.size() < 16 || secret.size() > 128 ||
        !std::all_of(secret.begin(), secret.end(), [](char c) { return std::isalnum(c) != 0; })) {
        return false;
    }
    provider = TelephoneProvider{host, std::stoi(port), secret};
    return true;
}

// The single place that names the database file: the connection opened in Run and the pool in
// Serve must reach the same one.
std::string DatabasePath(const Options& options) {
    return options.data + "/service.db";
}

// Creates the data folder with its parents when needed and sets it to owner-only access on every
// run, also when it already existed. The error_code forms are used because they do not throw
// std::filesystem::filesystem_error, which Run does not catch.
std::unique_ptr<Database> OpenDatabase(const Options& options) {
    std::error_code error;
    std::filesystem::create_directories(options.data, error);
    std::filesystem::permissions(options.data, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace, error);
    return std::make_unique<Database>(DatabasePath(options));
}

// Relies on Run having checked that the command has exactly three words, so indexes 1 and 2 exist.
// On success it prints the login and the new aid; otherwise it returns 1 without reaching Commit.
int AddAccount(Database& db, const Options& options) {
    Account account;
    account.login = options.command[1];
    account.password_md5 = PasswordDigest(options.command[2]);
    char uuid[UuidGenerator::kTextSize];
    MakeUuid(uuid);
    account.aid = ToUpper(uuid);
    // With no --name the login itself is split into the first and last name. The display name is
    // then taken from the first name, so this must come before it.
    SplitAtSpace(options.name.empty() ? account.login : options.name, account.first_name,
                 account.last_name);
    account.display_name = account.first_name;
    account.email = account.login + "@example.test";
    if (account.login.empty() || account.login.size() > 64) {
        std::fprintf(stderr, "torvex-service: a login has 1 to 64 characters\n");
        return 1;
    }
    Transaction transaction(db);
    try {
        CreateAccount(db, account);
    } catch (const DatabaseError&) {
        std::fprintf(stderr, "torvex-service: the login %s is taken\n", account.login.c_str());
        return 1;
    }
    transaction.Commit();
    std::printf("%s %s\n", account.login.c_str(), account.aid.c_str());
    return 0;
}

// The LEFT JOIN keeps accounts that have no session row, and COALESCE shows their presence as 0
// instead of NULL.
int ListAccounts(Database& db) {
    Statement rows = db.Prepare(
        "SELECT a.login, a.aid, a.first_name, a.last_name, COALESCE(s.presence, 0) FROM accounts "
        "a LEFT JOIN sessions s ON s.account = a.id ORDER BY a.login");
    while (rows.Step()) {
        std::printf("%s %s %s %s presence %lld\n", rows.Text(0).c_str(), rows.Text(1).c_str(),
                    rows.Text(2).c_str(), rows.Text(3).c_str(),
                    static_cast<long long>(rows.Int(4)));
    }
    return 0;
}

int DeleteAccount(Database& db, const Options& options) {
    Transaction transaction(db);
    db.Prepare("DELETE FROM accounts WHERE login = ?").Bind(1, options.command[1]).Run();
    // Taken right after the delete, before Commit, so that it tells about this statement. No
    // change means no account had the login, which is reported as status 1.
    const bool deleted = db.Changes() > 0;
    transaction.Commit();
    if (!deleted) {
        std::fprintf(stderr, "torvex-service: no account %s\n", options.command[1].c_str());
        return 1;
    }
    return 0;
}

// The built-in texts are the base, and the file given with --config is applied over them. Without
// that option they are returned as they are.
ConfigurationTexts LoadConfig(const Options& options) {
    ConfigurationTexts texts = ConfigurationTexts::BuiltIn();
    if (options.config.empty()) {
        return texts;
    }
    std::ifstream file(options.config, std::ios::binary);
    std::ostringstream content;
    content << file.rdbuf();
    texts.ApplyText(content.str());
    return texts;
}

// The STUN server's second address: the listening address with 1 added to its last byte.
std::string AlternateAddress(const std::string& address) {
    const std::size_t dot = address.rfind('.');
    const int last = std::atoi(address.c_str() + dot + 1);
    return address.substr(0, dot + 1) + std::to_string((last + 1) % 256);
}

// Starts the UDP servers, then the service with its web servers and the radio, waits for a stop
// signal and shuts down. Objects are declared so that what a later one refers to comes earlier:
// locals are destroyed in reverse, so the relays outlive the service that calls them, and the
// service outlives the web server that calls it.
int Serve(Database& db, const Options& options) {
    if (options.test_control && !IsLoopback(options.listen)) {
        std::fprintf(stderr, "torvex-service: --test-control only on a loopback address\n");
        return 2;
    }
    // Stopped by SIGTERM or SIGINT, taken in this thread only.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGTERM);
    sigaddset(&stop_signals, SIGINT);
    // Must come before any thread is started: new threads inherit the mask. A thread with these
    // signals unblocked could receive one, and its default action would end the process without
    // the stops below.
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
    // Writing to a connection the peer has closed then fails with EPIPE instead of ending the
    // whole process.
    signal(SIGPIPE, SIG_IGN);
    // Each answer's buffers come and go by the tens of kilobytes on every web thread: the heap
    // keeps them rather than handing them back to the system and faulting them in again.
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
    // Requests below 16 MiB come from the heap rather than from a mapping of their own, which
    // would be unmapped again at each free.
    mallopt(M_MMAP_THRESHOLD, 16 << 20);

    // One directory is given to both the relays and the service. It is filled from the database
    // before either starts.
    SessionDirectory sessions;
    sessions.Load(db);
    RelayServers relays{
        std::string(kDefaultRelayKey), sessions,
        options.relay_as_stun ? RelayServers::Source::kStunPort : RelayServers::Source::kRelayPort};
    StunServer stun;
    const std::string alternate = AlternateAddress(options.listen);
    if (!relays.Start(options.listen) || !stun.Start(options.listen, alternate)) {
        // errno is read before fprintf, which may change it. The second server is started only if
        // the first succeeded, so the value comes from the one that failed. An address in use
        // takes precedence over the hint about root in the message.
        const bool in_use = errno == EADDRINUSE;
        std::fprintf(stderr, "torvex-service: cannot bind the UDP ports on %s and %s%s\n",
                     options.listen.c_str(), alternate.c_str(),
                     in_use                  ? ": another program holds one"
                     : options.relay_as_stun ? " or open a raw socket (needs root)"
                                             : "");
        return in_use ? kExitAddressInUse : 1;
    }
    std::optional<TelephoneProvider> telephone;
    if (!LoadTelephone(options, telephone)) {
        std::fprintf(stderr,
                     "torvex-service: --telephone takes ADDRESS:PORT and --telephone-secret a file "
                     "whose first line has 16 to 128 letters and digits\n");
        return 2;
    }
    ServiceSettings settings{LoadConfig(options),
                             std::string(kServiceNamespace),
                             "http://" + options.listen + ":" + std::to_string(options.port),
                             options.listen,
                             options.test_control,
                             PairSecret(db),
                             std::move(telephone)};
    // The web server's threads each work on a connection of their own.
    ConnectionPool connections(DatabasePath(options));
    Service service(
        connections, std::move(settings),
        [&relays](const std::string& address, int port, const std::string& bytes) {
            relays.SendFromService(address, port, bytes);
        },
        sessions);
    WebServer web(options.limits);
    if (!web.Start(options.listen, options.port,
                   [&service](const HttpCall& call) { return service.Handle(call); })) {
        const bool in_use = errno == EADDRINUSE;
        std::fprintf(stderr, "torvex-service: cannot listen on %s:%u%s\n", options.listen.c_str(),
                     options.port, in_use ? ": another program holds it" : "");
        return in_use ? kExitAddressInUse : 1;
    }
    // Gets its own handler, BalancePage, instead of the service, and is started only when a
    // certificate was given.
    WebServer secure(options.limits);
    if (!options.tls_cert.empty() && !secure.StartTls(options.listen, kHttpsPort, &BalancePage,
                                                      options.tls_cert, options.tls_key)) {
        std::fprintf(stderr, "torvex-service: cannot serve https on %s:%u with %s and %s\n",
                     options.listen.c_str(), kHttpsPort, options.tls_cert.c_str(),
                     options.tls_key.c_str());
        return 1;
    }
    // The built-in stations broadcast what the build made for them; without it they are silent.
    RadioServer radio(LoadStations(TORVEX_STATION_FOLDER));
    if (!radio.Start(options.listen, kRadioPort)) {
        std::fprintf(stderr, "torvex-service: cannot broadcast the stations on %s:%u\n",
                     options.listen.c_str(), kRadioPort);
        return 1;
    }
    std::printf("torvex-service: serving http://%s:%u\n", options.listen.c_str(), options.port);
    // Printed only once every server has started, and flushed because stdout is buffered in blocks
    // when it is a pipe or file: a program waiting for this line would otherwise not see it while
    // the service sits in sigwait.
    std::fflush(stdout);
    int received = 0;
    sigwait(&stop_signals, &received);
    // The reverse of the starting order, while the service and the relays still exist.
    radio.Stop();
    secure.Stop();
    web.Stop();
    return 0;
}

// Exit statuses: 0 for success, 1 for a failure, 2 for a command line or option that is refused,
// and 3 when an address is already in use.
int Run(int argc, char** argv) {
    StopSqliteMemoryCount();
    Options options;
    if (!ParseOptions(argc, argv, options)) {
        return Usage();
    }
    const auto& command = options.command;
    const bool serve = command.empty();
    // Checked before the database is opened, so a mistyped command creates no data folder. The
    // exact sizes are also what lets AddAccount and DeleteAccount index the command without tests
    // of their own.
    if (!serve && !((command[0] == "add-account" && command.size() == 3) ||
                    (command[0] == "list-accounts" && command.size() == 1) ||
                    (command[0] == "delete-account" && command.size() == 2))) {
        return Usage();
    }
    try {
        auto db = OpenDatabase(options);
        if (serve) {
            return Serve(*db, options);
        }
        if (command[0] == "add-account") {
            return AddAccount(*db, options);
        }
        if (command[0] == "list-accounts") {
            return ListAccounts(*db);
        }
        // Only delete-account is left here, since the check above let no other command through.
        return DeleteAccount(*db, options);
    } catch (const DatabaseError& error) {
        std::fprintf(stderr, "torvex-service: %s\n", error.what());
        return 1;
    }
}

}  // namespace
}  // namespace torvex::local_service

int main(int argc, char** argv) {
    return torvex::local_service::Run(argc, argv);
}
