#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "services/phone_book.h"
#include "services/ui/address_book_screen.h"
#include "shell/screen.h"

namespace torvex {

// What the phone book asks of the core besides the address book's requests. PhoneBookScreenCore
// (app/screen_cores/) answers it for the program.
class PhoneBookCore : public AddressBookCore {
public:
    virtual int32_t PhoneBookInitialGroup() = 0;
    virtual std::vector<PhoneBookRecord> CollectPhoneBookRecords(int32_t group) = 0;
    // Opens the call window and hands it the number to dial.
    virtual void CallNumber(const std::string& number) = 0;
};

// The phone book ("PHONEBOOK"): the address-book entries of one keypad letter group with their
// four numbers as links that place a call, and a small form that adds an entry or edits its
// names, numbers and linked contact. Entries' texts are escaped in the page.
class PhoneBookScreen : public Screen {
public:
    using TemplateSource = std::function<void(std::string_view name, std::string& out)>;

    // Both must outlive the screen.
    PhoneBookScreen(PhoneBookCore& core, TemplateSource templates);

    void Render() override;
    bool OnLink(const std::string& href) override;
    void OnEvent(const std::string& name, uint32_t a, uint32_t b,
                 platform::Payload& payload) override;
    void OnSubmit(const FormValues& fields) override;
    // Enter in a single-line field sends the form, as its button does.
    bool LeavesEnterToPage() const override { return true; }

    int32_t Group() const { return group_; }
    const std::string& SelectedId() const { return selected_; }

private:
    std::string Template(std::string_view name) const;
    std::string Rows() const;
    void AskToDelete(const std::string& id);

    PhoneBookCore& core_;
    TemplateSource templates_;
    std::string selected_;
    // Set by Add and Edit: the form's first field takes the keyboard when the page shows.
    bool form_opened_ = false;
    int32_t group_ = 0;
};

}  // namespace torvex
