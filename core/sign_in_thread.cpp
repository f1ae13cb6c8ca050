/*
 * Carries a sign-in form to the core on a separate thread. Either constructor ends with a request
 * held by value, so the form's field map may go before Run reads the login.
 */
#include "core/sign_in_thread.h"

#include <utility>

#include "core/app_core.h"

namespace torvex {
namespace {

SignInRequest RequestOfFields(const std::map<std::string, std::string>& fields) {
    // Looks up with find because the map is const; a missing key gives an empty string.
    auto field = [&fields](const char* key) {
        auto found = fields.find(key);
        return found == fields.end() ? std::string() : found->second;
    };
    // The comparison is exact, so "True" or "1" signs in visibly.
    return SignInRequest(field("uname"), field("password"), field("hidden") == "true");
}

}  // namespace

SignInThread::SignInThread(AppCore& core, int32_t kind, SignInRequest request)
    : ThreadBase("sign-in"), core_(core), kind_(kind), request_(std::move(request)) {}

SignInThread::SignInThread(AppCore& core, int32_t kind,
                           const std::map<std::string, std::string>& fields)
    : SignInThread(core, kind, RequestOfFields(fields)) {}

SignInThread::~SignInThread() {
    // Run reads this object's members: it must have ended before they go.
    Join();
}

void SignInThread::Run() {
    if (kind_ == kSignIn) {
        core_.SignIn(request_.login, request_.password, request_.hidden);
    }
}

}  // namespace torvex
