#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/subsystem_refs.h"
#include "services/ui/phone_book_screen.h"

namespace torvex {

class AppCore;
class WindowManager;
namespace platform {
class UiToolkit;
}

// The address book's and the phone book's view of the hub, of the call window and of the
// desktop's save dialog, menu and opener.
class AddressBookScreenCore : public PhoneBookCore {
public:
    // All must outlive this.
    AddressBookScreenCore(AppCore& core, WindowManager& windows, platform::UiToolkit& toolkit);

    std::vector<AddressBookEntry> AddressEntries() override;
    std::vector<ContactChoice> ContactChoices() override;
    bool RequestAddAddressEntry(const AddressBookEntry& entry) override;
    bool RequestModifyAddressEntry(const AddressBookEntry& entry) override;
    bool RequestDeleteAddressEntry(const std::string& id) override;
    std::optional<std::string> ChooseExportFile(platform::ChildWindow* owner,
                                                const std::string& title) override;
    uint32_t TrackMenu(const std::vector<platform::MenuItem>& items, int x, int y,
                       platform::ChildWindow* owner) override;
    void OpenLink(const std::string& address) override;
    int32_t PhoneBookInitialGroup() override;
    std::vector<PhoneBookRecord> CollectPhoneBookRecords(int32_t group) override;
    void CallNumber(const std::string& number) override;

private:
    SubsystemRefs desks_;
    WindowManager& windows_;
    platform::UiToolkit& toolkit_;
};

}  // namespace torvex
