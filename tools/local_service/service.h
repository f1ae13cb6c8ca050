#pragma once

#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/configuration_texts.h"
#include "tools/local_service/database.h"
#include "tools/local_service/operations.h"
#include "tools/local_service/session_directory.h"

namespace torvex::local_service {

struct HttpAnswer {
    int status = 200;
    std::string content_type = "text/xml; charset=utf-8";
    std::string body;
};

// What one request brings in.
struct HttpCall {
    std::string_view method;
    std::string_view path;
    // The query's arguments, decoded.
    const std::map<std::string, std::string, std::less<>>& query;
    std::string_view body;
    // Dotted IPv4 of the requesting host.
    std::string_view peer;
};

// Texts kept for the tests by operation (configuration name), oldest first.
using RequestLog = std::map<std::string, std::deque<std::string>, std::less<>>;

struct ServiceSettings {
    // The operations' paths (and the service address they follow) as the clients have them.
    ConfigurationTexts config;
    std::string name_space;
    // "http://host:port" where this service listens.
    std::string base_address;
    // The dotted address of its SIP relay.
    std::string relay_address;
    bool test_control = false;
    // The database's secret for the pair keys (PairSecret).
    std::string pair_secret;
    // Every account has an account at this telephone provider, when there is one.
    std::optional<TelephoneProvider> telephone;
};

// The web side of the local service: finds the operation a path names, reads its fields, checks
// the session, runs it in one transaction and wraps its answer; once it is committed, sends the
// operation's datagrams and tells the relays of a session opened or ended. Requests run side by
// side, each thread on its own connection to the database.
class Service {
public:
    Service(ConnectionPool& connections, ServiceSettings settings, DatagramSender send_datagram,
            SessionDirectory& sessions);

    // Called from any thread.
    HttpAnswer Handle(const HttpCall& call);

    // The URL path each operation answers on, by configuration name.
    const std::map<std::string, std::string>& Paths() const { return paths_; }

private:
    HttpAnswer RunOperation(Database& db, const Operation& operation, const HttpCall& call);
    HttpAnswer RunControl(Database& db, const HttpCall& call);
    void Remember(std::string_view operation, std::string_view body);
    std::string NextDemand(std::string_view operation);

    ConnectionPool& connections_;
    ServiceSettings settings_;
    DatagramSender send_datagram_;
    SessionDirectory& sessions_;
    std::map<std::string, std::string> paths_;
    std::map<std::string, const Operation*, std::less<>> routes_;
    // Guards the test-control state below.
    std::mutex control_mutex_;
    RequestLog demands_;
    // The last bodies each operation received, by configuration name, for the test-control paths.
    RequestLog requests_;
};

// The path part of a URL ("/" when it has none), without query.
std::string UrlPath(std::string_view url);

// True for a dotted address in 127.0.0.0/8.
bool IsLoopback(std::string_view address);

}  // namespace torvex::local_service
