/*
 * Forwards the address book's questions to the hub: a configuration text by its name, and a
 * contact copy by its cid.
 */
#include "core/hosts/address_book_host.h"

#include "core/app_core.h"

namespace torvex {

std::string AddressBookHost::ConfigurationText(std::string_view name) const {
    return hub_.Configuration().Plain(name);
}

std::unique_ptr<ContactRecord> AddressBookHost::CopyContactByCid(std::string_view cid, bool lock) {
    return hub_.CopyContactByCid(cid, lock);
}

}  // namespace torvex
