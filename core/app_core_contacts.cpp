// What the contact book asks of the core.

#include <string>

#include "core/app_core.h"

namespace torvex {

std::string AppCore::OwnLogin() const {
    return own_profile_.login_id;
}

int32_t AppCore::GroupLimit() const {
    return own_profile_.number_of_groups;
}

std::string AppCore::PicturesFolder() const {
    return ContactPicturesFolder();
}

}  // namespace torvex
