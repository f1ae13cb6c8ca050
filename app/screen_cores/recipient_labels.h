#pragma once

#include <string>

namespace torvex {

class ContactBook;

// What the mail screens show and send of a chosen contact, read under the contact lock.
// The account id of the contact with that CID; empty when there is none.
std::string AccountIdOfContact(const ContactBook& contacts, const std::string& cid);
// "First Last(login)," for the contact with that account id (any case); empty when none.
std::string RecipientLabelOf(const ContactBook& contacts, const std::string& aid);

}  // namespace torvex
