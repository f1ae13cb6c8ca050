#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "core/hosts/hub_host.h"
#include "services/address_book.h"

namespace torvex {

// What the address book asks of the hub: the configuration texts and the contacts.
class AddressBookHost final : public AddressBook::Host, public HubHost {
public:
    using HubHost::HubHost;

    std::string ConfigurationText(std::string_view name) const override;
    std::unique_ptr<ContactRecord> CopyContactByCid(std::string_view cid, bool lock) override;
};

}  // namespace torvex
