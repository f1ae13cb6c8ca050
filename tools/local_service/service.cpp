#include "tools/local_service/service.h"

#include <chrono>
#include <stdexcept>
#include <thread>

#include "core/foundation/text_helpers.h"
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

Service::Service(Database& db, ServiceSettings settings, DatagramSender send_datagram,
                 SessionDirectory& sessions)
    : db_(db),
      settings_(std::move(settings)),
      send_datagram_(std::move(send_datagram)),
      sessions_(sessions) {
    const std::string base = settings_.config.Plain(kConfigServiceAddress);
    for (const Operation& operation : Operations()) {
        const std::string path = UrlPath(base + settings_.config.Plain(operation.config_name));
        paths_[std::string(operation.config_name)] = path;
        if (!routes_.emplace(path, &operation).second) {
            LogLine("service: two operations share the path " + path);
        }
    }
}

HttpAnswer Service::Handle(const HttpCall& call) {
    std::lock_guard lock(mutex_);
    try {
        if (auto route = routes_.find(call.path); route != routes_.end()) {
            return RunOperation(*route->second, call);
        }
        if (call.path.starts_with(kControlPrefix)) {
            // Tests only, and never from another host.
            if (!settings_.test_control || !IsLoopback(call.peer)) {
                return NotFound();
            }
            return RunControl(call);
        }
        if (auto page = ContentPage(call, settings_.base_address)) {
            return *page;
        }
    } catch (const DatabaseError& error) {
        LogLine(std::string("service: database: ") + error.what());
        return HttpAnswer{500, "text/plain", ""};
    }
    return NotFound();
}

HttpAnswer Service::RunOperation(const Operation& operation, const HttpCall& call) {
    if (settings_.test_control) {
        Remember(operation.config_name, call.body);
    }
    const std::string demand = NextDemand(operation.config_name);
    if (demand == "err") {
        return {200, "text/xml; charset=utf-8", Wrap(kRefusal)};
    }
    if (demand == "SessionInvalid") {
        return {200, "text/xml; charset=utf-8", Wrap(kSessionInvalid)};
    }
    if (demand == "empty") {
        return {200, "text/xml; charset=utf-8", ""};
    }
    if (demand.starts_with(kAnswerDemand)) {
        return {200, "text/xml; charset=utf-8", Wrap(demand.substr(kAnswerDemand.size()))};
    }
    if (demand.starts_with("delay:")) {
        const int ms = std::min(std::atoi(demand.c_str() + 6), 10000);
        std::this_thread::sleep_for(std::chrono::milliseconds(std::max(ms, 0)));
    }

    const auto fields = MatchFields(call.body, operation.fields, operation.trailing_separator);
    const bool plain = operation.wrapping == Wrapping::kPlain;
    auto answer = [&](std::string_view inner) {
        return HttpAnswer{200, "text/xml; charset=utf-8", plain ? std::string(inner) : Wrap(inner)};
    };
    if (!fields) {
        return answer(kRefusal);
    }

    Transaction transaction(db_);
    Call context{.db = db_,
                 .fields = *fields,
                 .self = std::nullopt,
                 .peer_address = std::string(call.peer),
                 .base_address = settings_.base_address,
                 .relay_address = settings_.relay_address,
                 .demand = demand,
                 .datagrams = {},
                 .session_changed = std::nullopt};
    if (operation.identity != Identity::kNone) {
        context.self = AccountBySid(db_, context.Field("sid"));
        if (!context.self) {
            return answer(kSessionInvalid);
        }
        if (operation.identity == Identity::kOwnAid &&
            !EqualsNoCase(context.Field("aid"), context.self->aid, 1)) {
            return answer(kRefusal);
        }
    }
    std::optional<std::string> inner;
    try {
        inner = operation.handler(context);
    } catch (const std::logic_error& error) {
        // A value no check foresaw is the request's fault, refused like any other bad value.
        LogLine(std::string("service: ") + std::string(operation.config_name) + ": " +
                error.what());
    }
    if (!inner) {
        return answer(kRefusal);
    }
    transaction.Commit();
    if (context.session_changed) {
        sessions_.Refresh(db_, *context.session_changed);
    }
    for (const OutgoingDatagram& datagram : context.datagrams) {
        send_datagram_(datagram.address, datagram.port, datagram.bytes);
    }
    return answer(*inner);
}

void Service::Remember(std::string_view operation, std::string_view body) {
    std::deque<std::string>& bodies = requests_[std::string(operation)];
    bodies.emplace_back(body);
    if (bodies.size() > kRememberedBodies) {
        bodies.pop_front();
    }
}

HttpAnswer Service::RunControl(const HttpCall& call) {
    TestControl control{db_, demands_, requests_};
    HttpAnswer answer = control.Handle(call);
    // A reset may have ended every session.
    sessions_.Load(db_);
    return answer;
}

std::string Service::Wrap(std::string_view inner) const {
    return Envelope(inner, settings_.name_space);
}

std::string Service::NextDemand(std::string_view operation) {
    auto queued = demands_.find(operation);
    if (queued == demands_.end() || queued->second.empty()) {
        return {};
    }
    std::string demand = std::move(queued->second.front());
    queued->second.pop_front();
    return demand;
}

}  // namespace torvex::local_service
