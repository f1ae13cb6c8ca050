#include <string>

#include "core/app_core.h"

namespace torvex {

bool AppCore::UnlinkAddressEntries(const std::string& /*cid*/) {
    // TODO(scaffold): the address book's issue unlinks its entries from the contact here.
    return false;
}

}  // namespace torvex
