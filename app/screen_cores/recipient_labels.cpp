/*
 * Looks up one contact in the contact book and returns a piece of text built from it. Each
 * function holds a reader for its whole body, since the record pointer belongs to the book; the
 * returned string is complete before the reader is released.
 */
#include "app/screen_cores/recipient_labels.h"

#include "presence/contact_book.h"

namespace torvex {

std::string AccountIdOfContact(const ContactBook& book, const std::string& cid) {
    const ContactBook::Reader contacts = book.Read();
    const ContactRecord* contact = contacts.FindContactByCid(cid);
    return contact != nullptr ? contact->aid : std::string();
}

std::string RecipientLabelOf(const ContactBook& book, const std::string& aid) {
    const ContactBook::Reader contacts = book.Read();
    const ContactRecord* contact = contacts.FindContactByAid(aid);
    if (contact == nullptr) {
        return {};
    }
    return contact->first_name + " " + contact->last_name + "(" + contact->login_id + "),";
}

}  // namespace torvex
