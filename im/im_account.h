#pragma once

#include <cstdint>

namespace torvex {

// TODO(scaffold): one other IM network the user is signed in to, whose address the plug-in passes
// back as lParam of every "QCS/" service. Its own issue builds the account and the handlers;
// until then no account exists, so the handlers have nothing to report to and answer 0.
class ImAccount {
public:
    static intptr_t OnGetAttribute(uintptr_t, intptr_t) { return 0; }
    static intptr_t OnSignin(uintptr_t, intptr_t) { return 0; }
    static intptr_t OnSignout(uintptr_t, intptr_t) { return 0; }
    static intptr_t OnNewGroup(uintptr_t, intptr_t) { return 0; }
    static intptr_t OnAddContact(uintptr_t, intptr_t) { return 0; }
    static intptr_t OnStatusChange(uintptr_t, intptr_t) { return 0; }
    static intptr_t OnMailNotify(uintptr_t, intptr_t) { return 0; }
    static intptr_t OnNewMail(uintptr_t, intptr_t) { return 0; }
    static intptr_t OnContactBlocked(uintptr_t, intptr_t) { return 0; }
    static intptr_t OnRequestPending(uintptr_t, intptr_t) { return 0; }
    static intptr_t OnMessageReceived(uintptr_t, intptr_t) { return 0; }
    static intptr_t OnNudgeReceived(uintptr_t, intptr_t) { return 0; }
    static intptr_t OnPresenceChange(uintptr_t, intptr_t) { return 0; }
    static intptr_t OnRename(uintptr_t, intptr_t) { return 0; }
    static intptr_t OnConfEvent(uintptr_t, intptr_t) { return 0; }
    static intptr_t OnConfInvite(uintptr_t, intptr_t) { return 0; }
    static intptr_t OnTerminated(uintptr_t, intptr_t) { return 0; }
};

}  // namespace torvex
