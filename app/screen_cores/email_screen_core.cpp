#include "app/screen_cores/email_screen_core.h"

#include "app/screen_cores/recipient_labels.h"
#include "core/app_core.h"
#include "shell/contact_picker.h"

namespace torvex {

std::optional<std::vector<std::string>> EmailScreenCore::PickRecipients(
    platform::ChildWindow* parent) {
    return picker_.Pick(PickerPurpose::kEmail, parent);
}

std::string EmailScreenCore::AccountIdOf(const std::string& cid) {
    return AccountIdOfContact(core_, cid);
}

std::string EmailScreenCore::RecipientLabel(const std::string& aid) {
    return RecipientLabelOf(core_, aid);
}

bool EmailScreenCore::RequestSendEmail(const std::set<std::string>& to,
                                       const std::set<std::string>& cc, const std::string& subject,
                                       const std::string& message) {
    return core_.RequestSendEmail(to, cc, subject, message);
}

}  // namespace torvex
