#pragma once

#include <cstdint>
#include <string>

#include "presence/contact_book.h"

namespace torvex {

class AppCore;

// What the contact book asks of the hub: the signed-in user's login and group limit, and the
// folder of the contacts' pictures.
class ContactBookHost final : public ContactBook::Host {
public:
    explicit ContactBookHost(AppCore& hub) : hub_(hub) {}

    std::string OwnLogin() const override;
    int32_t GroupLimit() const override;
    std::string PicturesFolder() const override;

private:
    AppCore& hub_;
};

}  // namespace torvex
