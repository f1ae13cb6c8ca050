#include "app/screen_cores/email_screen_core.h"

#include "core/app_core.h"
#include "shell/contact_picker.h"

namespace torvex {

std::optional<std::vector<std::string>> EmailScreenCore::PickRecipients(
    platform::ChildWindow* parent) {
    return picker_.Pick(PickerPurpose::kEmail, parent);
}

std::string EmailScreenCore::AccountIdOf(const std::string& cid) {
    const ContactBook::Reader contacts = core_.ReadContacts();
    const ContactRecord* contact = contacts.FindContactByCid(cid);
    return contact != nullptr ? contact->aid : std::string();
}

std::string EmailScreenCore::RecipientLabel(const std::string& aid) {
    const ContactBook::Reader contacts = core_.ReadContacts();
    const ContactRecord* contact = contacts.FindContactByAid(aid);
    if (contact == nullptr) {
        return {};
    }
    return contact->first_name + " " + contact->last_name + "(" + contact->login_id + "),";
}

bool EmailScreenCore::RequestSendEmail(const std::set<std::string>& to,
                                       const std::set<std::string>& cc, const std::string& subject,
                                       const std::string& message) {
    return core_.RequestSendEmail(to, cc, subject, message);
}

}  // namespace torvex
