#include "app/screen_cores/recipient_labels.h"

#include "core/app_core.h"

namespace torvex {

std::string AccountIdOfContact(AppCore& core, const std::string& cid) {
    const ContactBook::Reader contacts = core.ReadContacts();
    const ContactRecord* contact = contacts.FindContactByCid(cid);
    return contact != nullptr ? contact->aid : std::string();
}

std::string RecipientLabelOf(AppCore& core, const std::string& aid) {
    const ContactBook::Reader contacts = core.ReadContacts();
    const ContactRecord* contact = contacts.FindContactByAid(aid);
    if (contact == nullptr) {
        return {};
    }
    return contact->first_name + " " + contact->last_name + "(" + contact->login_id + "),";
}

}  // namespace torvex
