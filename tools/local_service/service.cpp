/*
 * Routes each HTTP call to an operation, the test-control paths or a content page, and turns a
 * database failure into an empty 500. The constructor fills the route table that Handle afterwards
 * only reads, so threads share it without a lock. RunOperation takes a queued demand, matches the
 * fields, checks the session, runs the handler and commits; only then does it refresh the session
 * directory and send datagrams. Queued demands and remembered bodies change while requests run,
 * under control_mutex_.
 */
#include "tools/local_service/service.h"

#include <chrono>
#include <stdexcept>
#include <thread>

#include "foundation/text_helpers.h"
#include "platform/log.h"
#include "tools/local_service/content_pages.h"
#include "tools/local_service/test_control.h"

namespace torvex::local_service {
namespace {

constexpr std::string_view kControlPrefix = "/_control/";
// How many bodies of each operation the test-control paths can show.
constexpr std::size_t kRememberedBodies = 16;

HttpAnswer NotFound() {
    return HttpAnswer{404, "text/plain", ""};
}

}  // namespace

std::string UrlPath(std::string_view url) {
    const std::size_t scheme = url.find("://");
    std::size_t start = scheme == std::string_view::npos ? 0 : url.find('/', scheme + 3);
    if (start == std::string_view::npos) {
        return "/";
    }
    std::string_view path = url.substr(start);
    path = path.substr(0, path.find('?'));
    return path.empty() ? "/" : std::string(path);
}

bool IsLoopback(std::string_view address) {
    return address.starts_with("127.");
}

// Routes keep pointers to the elements of Operations(), so those must outlive the service, as must
// the connection pool and the session directory, held by reference.
Service::Service(ConnectionPool& connections, ServiceSettings settings,
                 DatagramSender send_datagram, SessionDirectory& sessions)
    : connections_(connections),
      settings_(std::move(settings)),
      send_datagram_(std::move(send_datagram)),
      sessions_(sessions) {
    // Reads settings_, not the parameter, which has been moved from by now.
    const std::string base = settings_.config.Plain(kConfigServiceAddress);
    for (const Operation& operation : Operations()) {
        const std::string path = UrlPath(base + settings_.config.Plain(operation.config_name));
        paths_[std::string(operation.config_name)] = path;
        // On a shared path emplace keeps the first operation, which then answers for both; paths_
        // still lists the second.
        if (!routes_.emplace(path, &operation).second) {
            LogLine("service: two operations share the path " + path);
        }
    }
}

// Operation paths are tried first, then the control prefix, then content pages; what none of them
// takes ends as 404.
HttpAnswer Service::Handle(const HttpCall& call) {
    try {
        if (auto route = routes_.find(call.path); route != routes_.end()) {
            return RunOperation(connections_.ForThisThread(), *route->second, call);
        }
        if (call.path.starts_with(kControlPrefix)) {
            // Tests only, and never from another host.
            if (!settings_.test_control || !IsLoopback(call.peer)) {
                return NotFound();
            }
            return RunControl(connections_.ForThisThread(), call);
        }
        if (auto page = ContentPage(call, settings_.base_address)) {
            if (settings_.test_control) {
                Remember(call.path, call.body);
            }
            return *page;
        }
    } catch (const DatabaseError& error) {
        // The cause goes to the log only; the caller gets an empty body.
        LogLine(std::string("service: database: ") + error.what());
        return HttpAnswer{500, "text/plain", ""};
    }
    return NotFound();
}

HttpAnswer Service::RunOperation(Database& db, const Operation& operation, const HttpCall& call) {
    // Remembered before any check, so the tests also see bodies that are refused.
    if (settings_.test_control) {
        Remember(operation.config_name, call.body);
    }
    const std::optional<std::string_view> envelope =
        operation.wrapping == Wrapping::kPlain
            ? std::nullopt
            : std::optional<std::string_view>(settings_.name_space);
    auto answer = [&](std::string body) {
        return HttpAnswer{200, "text/xml; charset=utf-8", std::move(body)};
    };
    auto wrapped = [&](std::string_view inner) {
        return answer(envelope ? Envelope(inner, *envelope) : std::string(inner));
    };
    // Taken once per call, even if nothing below knows it; the handler gets it too, through the
    // context.
    const std::string demand = NextDemand(operation.config_name);
    if (demand == "err") {
        return wrapped(kRefusal);
    }
    if (demand == "SessionInvalid") {
        return wrapped(kSessionInvalid);
    }
    if (demand == "empty") {
        return answer("");
    }
    if (demand.starts_with(kAnswerDemand)) {
        return wrapped(std::string_view(demand).substr(kAnswerDemand.size()));
    }
    if (demand.starts_with("delay:")) {
        // "delay:250" waits 250 ms and then runs normally; 99999 is cut to 10000 and a negative
        // number to 0. The 6 skips "delay:".
        const int ms = std::min(std::atoi(demand.c_str() + 6), 10000);
        std::this_thread::sleep_for(std::chrono::milliseconds(std::max(ms, 0)));
    }

    const auto fields = MatchFields(call.body, operation.fields, operation.trailing_separator);
    if (!fields) {
        return wrapped(kRefusal);
    }

    // Opened before the session lookup, so the check and the handler's work share one transaction.
    // The refusals below return without committing.
    Transaction transaction(db);
    Call context{.db = db,
                 .fields = *fields,
                 .self = std::nullopt,
                 .peer_address = std::string(call.peer),
                 .base_address = settings_.base_address,
                 .relay_address = settings_.relay_address,
                 .demand = demand,
                 .datagrams = {},
                 .session_changed = std::nullopt,
                 .sessions = sessions_,
                 .transaction = transaction,
                 .envelope = envelope,
                 .pair_secret = settings_.pair_secret,
                 .telephone = settings_.telephone ? &*settings_.telephone : nullptr};
    if (operation.identity != Identity::kNone) {
        context.self = AccountBySid(db, context.Field("sid"));
        if (!context.self) {
            return wrapped(kSessionInvalid);
        }
        if (operation.identity == Identity::kOwnAid &&
            !EqualsNoCase(context.Field("aid"), context.self->aid, 1)) {
            return wrapped(kRefusal);
        }
    }
    std::optional<std::string> body;
    try {
        body = operation.handler(context);
    } catch (const std::logic_error& error) {
        // A value no check foresaw is the request's fault, refused like any other bad value.
        LogLine(std::string("service: ") + std::string(operation.config_name) + ": " +
                error.what());
    }
    // Reached when the handler returns nothing and also after a caught logic_error, which leaves
    // body unset.
    if (!body) {
        return wrapped(kRefusal);
    }
    // Must precede the refresh and the datagrams, or others could hear of changes that were never
    // stored.
    transaction.Commit();
    if (context.session_changed) {
        sessions_.Refresh(db, *context.session_changed);
    }
    for (const OutgoingDatagram& datagram : context.datagrams) {
        send_datagram_(datagram.address, datagram.port, datagram.bytes);
    }
    // Sent as it is: the handler has the envelope in its context and does its own wrapping.
    return answer(std::move(*body));
}

// The key is a configuration name for operations and the URL path for content pages. The 17th body
// pushes out the oldest.
void Service::Remember(std::string_view operation, std::string_view body) {
    std::lock_guard lock(control_mutex_);
    std::deque<std::string>& bodies = requests_[std::string(operation)];
    bodies.emplace_back(body);
    if (bodies.size() > kRememberedBodies) {
        bodies.pop_front();
    }
}

// Holds control_mutex_ throughout, because TestControl works on demands_ and requests_ by
// reference. Remember and NextDemand lock the same non-recursive mutex, so calling either from
// here would deadlock.
HttpAnswer Service::RunControl(Database& db, const HttpCall& call) {
    std::lock_guard lock(control_mutex_);
    TestControl control{db, demands_, requests_};
    HttpAnswer answer = control.Handle(call);
    // A reset may have ended every session.
    sessions_.Load(db);
    return answer;
}

// Takes demands in the order they were queued, each for one request; an empty result means none is
// waiting.
std::string Service::NextDemand(std::string_view operation) {
    // Only the test-control paths queue demands: without them no request waits for the lock.
    if (!settings_.test_control) {
        return {};
    }
    std::lock_guard lock(control_mutex_);
    auto queued = demands_.find(operation);
    if (queued == demands_.end() || queued->second.empty()) {
        return {};
    }
    std::string demand = std::move(queued->second.front());
    queued->second.pop_front();
    return demand;
}

}  // namespace torvex::local_service
