/*
 * Builds the form bodies of the three address-book requests and reduces an entry to what a form
 * may change. An addition and a change share one field list and differ only in the second field,
 * so a field added to that list reaches both requests. The session id comes from the command,
 * which carries its own copy, and no state is kept between calls.
 */
#include "services/address_book_commands.h"

#include "service/form_body.h"

namespace torvex {
namespace {

// The 28 fields of an addition or a change; the second names the account or the entry.
std::string EntryForm(const AddressEntryCommand& command, std::string_view second_key,
                      const std::string& second_value) {
    const AddressBookEntry& e = command.entry;
    return FormBody()
        .Add("sid", command.session.sid)
        .Add(second_key, second_value)
        .Add("cid", e.cid)
        .Add("FirstName", e.first_name)
        .Add("LastName", e.last_name)
        .Add("NickName", e.nick_name)
        .Add("HomePhone", e.home.phone)
        .Add("HomeCell", e.home.mobile)
        .Add("HomeFax", e.home.fax)
        .Add("WorkPhone", e.work.phone)
        .Add("WorkCell", e.work.mobile)
        .Add("WorkFax", e.work.fax)
        .Add("HomeStreet", e.home.street)
        .Add("HomeCity", e.home.city)
        .Add("HomeState", e.home.state)
        .Add("HomeZip", e.home.zip)
        .Add("HomeCountry", e.home.country)
        .Add("HomeEmail", e.home.email)
        .Add("HomeWebsite", e.home.website)
        .Add("WorkStreet", e.work.street)
        .Add("WorkCity", e.work.city)
        .Add("WorkState", e.work.state)
        .Add("WorkZip", e.work.zip)
        .Add("WorkCountry", e.work.country)
        .Add("WorkEmail", e.work.email)
        .Add("WorkWebsite", e.work.website)
        .Add("WorkName", e.work.name)
        .Add("WorkTitle", e.work.title)
        .Text();
}

}  // namespace

std::string AddAddressEntryForm(const AddressEntryCommand& command) {
    return EntryForm(command, "aid", command.session.aid);
}

std::string ModifyAddressEntryForm(const AddressEntryCommand& command) {
    // The id is read from the entry itself. FormFieldsOf clears it, so an entry that went through
    // there needs its id set again before this call.
    return EntryForm(command, "abid", command.entry.id);
}

std::string DeleteAddressEntryForm(const DeleteAddressEntryCommand& command) {
    return FormBody().Add("sid", command.session.sid).Add("abid", command.id).Text();
}

AddressBookEntry FormFieldsOf(const AddressBookEntry& entry) {
    // The caller's entry stays as it is. EntryForm sends none of the linked login, home name and
    // home title, and it sends the id only for a change.
    AddressBookEntry copy = entry;
    copy.id.clear();
    copy.linked_login.clear();
    copy.home.name.clear();
    copy.home.title.clear();
    return copy;
}

}  // namespace torvex
