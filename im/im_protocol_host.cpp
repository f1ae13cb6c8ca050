/*
 * Brings the plug-in registry up and down and offers it the functions through which plug-ins
 * report to the accounts. A successful Start must come before Stop, which uses the registry
 * without testing it.
 */
#include "im/im_protocol_host.h"

#include <array>

#include "im/im_account.h"
#include "im/plugin_link.h"

namespace torvex {
namespace {

// The handlers are plain function pointers, so the ImAccount functions must be static and receive
// no object, just the two arguments.
struct HostService {
    const char* name;
    intptr_t (*handler)(uintptr_t, intptr_t);
};

// In the order of registration.
constexpr std::array<HostService, 18> kHostServices = {{
    {"QCS/Get/Attribute", &ImAccount::OnGetAttribute},
    {"QCS/Signin", &ImAccount::OnSignin},
    {"QCS/Signout", &ImAccount::OnSignout},
    {"QCS/New/Group", &ImAccount::OnNewGroup},
    {"QCS/Add/Contact", &ImAccount::OnAddContact},
    {"QCS/Status/Change", &ImAccount::OnStatusChange},
    {"QCS/Mail/Notify", &ImAccount::OnMailNotify},
    {"QCS/New/Mail", &ImAccount::OnNewMail},
    {"QCS/Contact/Blocked", &ImAccount::OnContactBlocked},
    {"QCS/Request/Pending", &ImAccount::OnRequestPending},
    {"QCS/Message/Received", &ImAccount::OnMessageReceived},
    {"QCS/Nudge/Received", &ImAccount::OnNudgeReceived},
    {"QCS/Presence/Change", &ImAccount::OnPresenceChange},
    {"QCS/Rename", &ImAccount::OnRename},
    {"QCS/Conf/Event", &ImAccount::OnConfEvent},
    {"QCS/Conf/Invite", &ImAccount::OnConfInvite},
    {"QCS/Search/Result", &ImAccount::OnSearchResult},
    {"QCS/Terminated", &ImAccount::OnTerminated},
}};

}  // namespace

bool ImProtocolHost::Start() {
    if (!BindPluginRegistry(registry_)) {
        return false;
    }
    // A failed Init undoes the binding, so a false result leaves neither the registry bound nor
    // the net library started.
    if (!registry_->Init()) {
        UnbindPluginRegistry(registry_.get());
        return false;
    }
    net_library_.Start(*registry_);
    RegisterHostServices();
    return true;
}

// Runs against the order of Start: the net library was started with the registry and is stopped
// before the registry shuts down, and unbinding comes last.
void ImProtocolHost::Stop() {
    net_library_.Stop();
    registry_->Shutdown();
    UnbindPluginRegistry(registry_.get());
}

void ImProtocolHost::RegisterHostServices() {
    for (const HostService& service : kHostServices) {
        registry_->RegisterService(service.name, service.handler);
    }
}

}  // namespace torvex
