#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/child_window.h"
#include "platform/frame.h"
#include "services/content_records.h"
#include "shell/screen.h"

namespace torvex {

// A contact the user may link an entry to.
struct ContactChoice {
    std::string cid;
    std::string login;
};

// What the address book screen asks of the core and the desktop. AddressBookScreenCore
// (app/screen_cores/) answers it for the program.
class AddressBookCore {
public:
    virtual ~AddressBookCore() = default;

    // Copies of the store's entries in id order.
    virtual std::vector<AddressBookEntry> AddressEntries() = 0;
    // The user's contacts in list order.
    virtual std::vector<ContactChoice> ContactChoices() = 0;
    virtual bool RequestAddAddressEntry(const AddressBookEntry& entry) = 0;
    virtual bool RequestModifyAddressEntry(const AddressBookEntry& entry) = 0;
    virtual bool RequestDeleteAddressEntry(const std::string& id) = 0;
    // The file the user names for the export; nullopt when cancelled.
    virtual std::optional<std::string> ChooseExportFile(platform::ChildWindow* owner,
                                                        const std::string& title) = 0;
    // Runs the menu at the screen point; the chosen command, 0 when dismissed.
    virtual uint32_t TrackMenu(const std::vector<platform::MenuItem>& items, int x, int y,
                               platform::ChildWindow* owner) = 0;
    // Hands a web address to the desktop's opener.
    virtual void OpenLink(const std::string& address) = 0;
};

// The address book ("ADDRESSBOOK"): the entries on the left; on the right the details of the
// selected one, or the form that adds or changes an entry. Changes go to the service, and the
// page is rebuilt from the store when its answer comes. Everything an entry holds is escaped in
// the page.
class AddressBookScreen : public Screen {
public:
    using TemplateSource = std::function<void(std::string_view name, std::string& out)>;

    // Both must outlive the screen.
    AddressBookScreen(AddressBookCore& core, TemplateSource templates);

    void Render() override;
    bool OnLink(const std::string& href) override;
    void OnEvent(const std::string& name, uint32_t a, uint32_t b,
                 platform::Payload& payload) override;
    void OnSubmit(const FormValues& fields) override;
    // Enter in a single-line field sends the form, as its button does.
    bool LeavesEnterToPage() const override { return true; }
    bool HasLinkMenu(const std::string& href) override;
    void ShowLinkMenu(const std::string& href, int x, int y, BaseView* view) override;

    enum class Mode : int16_t { kDetails = 0, kAdd = 1, kModify = 2 };
    Mode CurrentMode() const { return mode_; }
    const std::string& SelectedId() const { return selected_; }

    // Writes the whole book to the file the user names, and says how it went.
    void ExportAddressBook();
    // Opens the map the code names for the selected entry.
    void OpenMapLink(int32_t code);

private:
    std::string Template(std::string_view name) const;
    std::string Details(const AddressBookEntry* entry) const;
    std::string Form(const std::vector<AddressBookEntry>& entries) const;
    void AskToDelete(const std::string& id);

    AddressBookCore& core_;
    TemplateSource templates_;
    std::string selected_;
    Mode mode_ = Mode::kDetails;
    AddressBookEntry working_;
};

// Posts the entry the user filled in, as an addition or a change: 0 once posted, else the message
// to show (a name the entry lacks, or the request that could not start).
int32_t PostAddressEntry(AddressBookCore& core, const AddressBookEntry& entry);

}  // namespace torvex
