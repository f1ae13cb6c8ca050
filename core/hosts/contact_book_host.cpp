/*
 * Reads the login and the group limit from the hub's own profile at each call, so no copy here can
 * go stale.
 */
#include "core/hosts/contact_book_host.h"

#include "core/app_core.h"

namespace torvex {

std::string ContactBookHost::OwnLogin() const {
    return hub_.OwnProfile().login_id;
}

int32_t ContactBookHost::GroupLimit() const {
    return hub_.OwnProfile().number_of_groups;
}

std::string ContactBookHost::PicturesFolder() const {
    return hub_.ContactPicturesFolder();
}

}  // namespace torvex
