#pragma once

#include <cstdint>
#include <string>

#include "presence/contact_book.h"

namespace torvex::test {

// The owner of a contact book as tests set it up.
class FakeContactBookHost : public ContactBook::Host {
public:
    std::string OwnLogin() const override { return own_login; }
    int32_t GroupLimit() const override { return group_limit; }
    std::string PicturesFolder() const override { return pictures_folder; }

    std::string own_login;
    int32_t group_limit = -1;
    std::string pictures_folder;
};

}  // namespace torvex::test
