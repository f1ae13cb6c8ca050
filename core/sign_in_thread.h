#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "core/sign_in_request.h"
#include "foundation/thread_base.h"

namespace torvex {

class AppCore;

// Runs the sign-in of the submitted form on a thread of its own, so that the user interface goes
// on while the core finds its network facts. Its owner keeps it until the sign-in has been sent
// and joins it before the core goes: a thread left to delete itself could still be inside a core
// that the program is tearing down.
class SignInThread : public ThreadBase {
public:
    // The only kind there is; any other makes the thread do nothing.
    static constexpr int32_t kSignIn = 1;

    SignInThread(AppCore& core, int32_t kind, SignInRequest request);
    // The form's fields by name, read into a request: "uname", "password", "hidden" ("true"
    // exactly for a hidden sign-in); a missing field reads as empty.
    SignInThread(AppCore& core, int32_t kind, const std::map<std::string, std::string>& fields);
    ~SignInThread() override;

protected:
    void Run() override;

private:
    AppCore& core_;
    const int32_t kind_;
    const SignInRequest request_;
};

}  // namespace torvex
