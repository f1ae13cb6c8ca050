#include "shell/toast_page.h"

#include <array>
#include <charconv>
#include <memory>

#include "core/core_for_shell.h"
#include "foundation/html_escape.h"
#include "foundation/message_strings.h"
#include "foundation/text_helpers.h"
#include "shell/page_fill.h"

namespace torvex {
namespace {

constexpr std::array<const char*, 4> kNetworkIcons = {"Y.gif", "M.gif", "G.gif", "A.gif"};
constexpr int32_t kFirstReasonString = 10320;  // reasons 1 to 3

std::string NetworkIcon(char digit, std::string_view working_folder) {
    std::string path = std::string(working_folder) + "/Images/IM/";
    const int network = digit - '0';
    if (network >= 1 && network <= static_cast<int>(kNetworkIcons.size())) {
        path += kNetworkIcons[static_cast<size_t>(network - 1)];
    }
    return path;
}

// The name goes in last, so that placeholders within it stay the contact's own text.
std::string ContactPage(uintptr_t kind, const std::string& key, CoreForShell& core,
                        const ToastTemplates& templates, std::string_view working_folder) {
    const std::unique_ptr<ContactRecord> contact = kind == kContactOnlineToast
                                                       ? core.CopyContactByCid(key, true)
                                                       : core.CopyContactByLogin(key);
    if (contact == nullptr) {
        return {};
    }
    const std::string name = contact->first_name + " " + contact->last_name;
    std::string page;
    templates(kind == kContactOnlineToast ? "TOASTSIGNIN.HTM" : "TOASTVOICEMAIL.HTM", page);
    if (contact->picture_path.empty()) {
        ReplaceAll(page, ":IMAGE:", StockPicture(contact->picture_id));
        ReplaceAll(page, ":IMAGES:", std::string(working_folder) + "/Images");
    } else {
        ReplaceAll(page, ":IMAGE:", HtmlEscape(contact->picture_path, true));
    }
    ReplaceAll(page, ":NAME:", HtmlEscape(name, false));
    return page;
}

}  // namespace

std::string ToastPage(uintptr_t kind, const std::string& text, CoreForShell& core,
                      const ToastTemplates& templates, std::string_view working_folder) {
    switch (kind) {
        case kContactOnlineToast:
        case kNewVoicemailToast:
            return ContactPage(kind, text, core, templates, working_folder);
        case kNetworkContactToast: {
            if (text.empty()) {
                return {};
            }
            std::string page;
            templates("IMTOASTSIGNIN.HTM", page);
            ReplaceAll(page, ":IMAGE:", HtmlEscape(NetworkIcon(text[0], working_folder), true));
            ReplaceAll(page, ":NAME:", HtmlEscape(std::string_view(text).substr(1), false));
            return page;
        }
        case kNetworkSignedOutToast: {
            if (text.empty()) {
                return {};
            }
            int64_t reason = 0;
            std::from_chars(text.data() + 1, text.data() + text.size(), reason);
            if (reason <= 0) {
                return {};
            }
            std::string page;
            templates("IMTOASTSIGNOUT.HTM", page);
            ReplaceAll(page, ":IMAGE:", HtmlEscape(NetworkIcon(text[0], working_folder), true));
            ReplaceAll(page, ":REASON:",
                       reason <= 3
                           ? GetString(kFirstReasonString + static_cast<int32_t>(reason - 1))
                           : std::string());
            return page;
        }
        default:
            return {};
    }
}

}  // namespace torvex
