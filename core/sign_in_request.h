#pragma once

#include <string>
#include <utility>

namespace torvex {

// What the sign-in form hands to the sign-in thread: the login and the password as typed, and
// whether the user signs in hidden.
struct SignInRequest {
    SignInRequest(std::string login, std::string password, bool hidden)
        : login(std::move(login)), password(std::move(password)), hidden(hidden) {}

    std::string login;
    std::string password;
    bool hidden;
};

}  // namespace torvex
