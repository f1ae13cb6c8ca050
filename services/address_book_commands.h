#pragma once

#include <string>
#include <utility>

#include "commands/command_codes.h"
#include "commands/core_command.h"
#include "service/service_session.h"
#include "services/content_records.h"

namespace torvex {

// CMD_ADD_ADDRESS_ENTRY or CMD_MODIFY_ADDRESS_ENTRY: the entry as the form gave it, with the
// session it speaks for.
class AddressEntryCommand : public CoreCommand {
public:
    AddressEntryCommand(uint32_t type, ServiceSession ids, AddressBookEntry form_entry)
        : CoreCommand(type), session(std::move(ids)), entry(std::move(form_entry)) {}

    ServiceSession session;
    AddressBookEntry entry;
};

// CMD_DELETE_ADDRESS_ENTRY.
class DeleteAddressEntryCommand : public CoreCommand {
public:
    DeleteAddressEntryCommand(ServiceSession ids, std::string entry_id)
        : CoreCommand(CMD_DELETE_ADDRESS_ENTRY), session(std::move(ids)), id(std::move(entry_id)) {}

    ServiceSession session;
    std::string id;
};

// The form bodies, fields in the service's order, values percent-encoded: an addition names the
// account, a change the entry, in the second field.
std::string AddAddressEntryForm(const AddressEntryCommand& command);
std::string ModifyAddressEntryForm(const AddressEntryCommand& command);
std::string DeleteAddressEntryForm(const DeleteAddressEntryCommand& command);

// What a form may change of an entry: the link, the names and the 25 fields of the blocks. The
// id, the linked login and the home block's company and title stay empty.
AddressBookEntry FormFieldsOf(const AddressBookEntry& entry);

}  // namespace torvex
