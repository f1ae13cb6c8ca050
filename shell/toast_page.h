#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace torvex {

class CoreForShell;

// The popup kinds the main window is asked to show, with the text each one carries.
enum ToastKind : uintptr_t {
    kContactOnlineToast = 0,     // the contact's CID
    kNewVoicemailToast = 1,      // the sender's login
    kNetworkContactToast = 3,    // the network digit, then the contact's name
    kNetworkSignedOutToast = 4,  // the network digit, then the reason as decimal text
};

using ToastTemplates = std::function<void(std::string_view name, std::string& out)>;

// The popup page of the kind for its text, with the pictures read from the Images folder below
// working_folder; empty when nothing is to be shown: a contact the store does not hold, a
// sign-out without a reason, an unknown kind or a missing template. Names are escaped for the
// page, since they come from the service and from other networks.
std::string ToastPage(uintptr_t kind, const std::string& text, CoreForShell& core,
                      const ToastTemplates& templates, std::string_view working_folder);

}  // namespace torvex
