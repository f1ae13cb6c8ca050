/*
 * Takes the e-mail screen from choosing recipients to sending. The picker yields contact ids,
 * AccountIdOf turns each into an account id, RecipientLabel makes that readable, and
 * RequestSendEmail takes the finished sets.
 */
#include "app/screen_cores/email_screen_core.h"

#include "app/screen_cores/recipient_labels.h"
#include "core/app_core.h"
#include "shell/contact_picker.h"

namespace torvex {

EmailScreenCore::EmailScreenCore(AppCore& core, ContactPicker& picker)
    : desks_(core.Subsystems()), picker_(picker) {}

std::optional<std::vector<std::string>> EmailScreenCore::PickRecipients(
    platform::ChildWindow* parent) {
    // The optional is passed on whole, so the screen can tell no choice from an empty one.
    return picker_.Pick(PickerPurpose::kEmail, parent);
}

std::string EmailScreenCore::AccountIdOf(const std::string& cid) {
    return AccountIdOfContact(desks_.contacts, cid);
}

std::string EmailScreenCore::RecipientLabel(const std::string& aid) {
    return RecipientLabelOf(desks_.contacts, aid);
}

// Being sets, to and cc each hold a recipient once, however often it was picked.
bool EmailScreenCore::RequestSendEmail(const std::set<std::string>& to,
                                       const std::set<std::string>& cc, const std::string& subject,
                                       const std::string& message) {
    return desks_.address_book.Mail().RequestSend(to, cc, subject, message);
}

}  // namespace torvex
