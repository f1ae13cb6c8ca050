#pragma once

#include <cstdint>

namespace torvex {

// TODO(scaffold): one other IM network the user is signed in to, whose address the plug-in passes
// back as lParam of every "QCS/" service. Its own issue builds the account and the handlers;
// until then no account exists, so the handlers have nothing to report to and answer 0.
class ImAccount {
public:
    static std::intptr_t OnGetAttribute(std::uintptr_t, std::intptr_t) { return 0; }
    static std::intptr_t OnSignin(std::uintptr_t, std::intptr_t) { return 0; }
    static std::intptr_t OnSignout(std::uintptr_t, std::intptr_t) { return 0; }
    static std::intptr_t OnNewGroup(std::uintptr_t, std::intptr_t) { return 0; }
    static std::intptr_t OnAddContact(std::uintptr_t, std::intptr_t) { return 0; }
    static std::intptr_t OnStatusChange(std::uintptr_t, std::intptr_t) { return 0; }
    static std::intptr_t OnMailNotify(std::uintptr_t, std::intptr_t) { return 0; }
    static std::intptr_t OnNewMail(std::uintptr_t, std::intptr_t) { return 0; }
    static std::intptr_t OnContactBlocked(std::uintptr_t, std::intptr_t) { return 0; }
    static std::intptr_t OnRequestPending(std::uintptr_t, std::intptr_t) { return 0; }
    static std::intptr_t OnMessageReceived(std::uintptr_t, std::intptr_t) { return 0; }
    static std::intptr_t OnNudgeReceived(std::uintptr_t, std::intptr_t) { return 0; }
    static std::intptr_t OnPresenceChange(std::uintptr_t, std::intptr_t) { return 0; }
    static std::intptr_t OnRename(std::uintptr_t, std::intptr_t) { return 0; }
    static std::intptr_t OnConfEvent(std::uintptr_t, std::intptr_t) { return 0; }
    static std::intptr_t OnConfInvite(std::uintptr_t, std::intptr_t) { return 0; }
    static std::intptr_t OnTerminated(std::uintptr_t, std::intptr_t) { return 0; }
};

}  // namespace torvex
