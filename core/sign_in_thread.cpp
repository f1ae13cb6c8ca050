#include "core/sign_in_thread.h"

#include <utility>

#include "core/app_core.h"

namespace torvex {

SignInThread::SignInThread(AppCore& core, int32_t kind,
                           std::map<std::string, std::string> parameters)
    : ThreadBase("sign-in"), core_(core), kind_(kind), parameters_(std::move(parameters)) {}

SignInThread::~SignInThread() {
    // Run reads this object's members: it must have ended before they go.
    Join();
}

void SignInThread::Run() {
    if (kind_ != kSignIn) {
        return;
    }
    auto field = [this](const char* key) {
        auto found = parameters_.find(key);
        return found == parameters_.end() ? std::string() : found->second;
    };
    core_.SignIn(field("uname"), field("password"), field("hidden") == "true");
}

}  // namespace torvex
