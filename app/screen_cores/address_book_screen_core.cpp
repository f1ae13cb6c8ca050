/*
 * Passes what the address book and phone book pages ask for to the core's address book, the
 * desktop's dialogs, menu and opener, and the call window. It keeps no entries of its own: each
 * call asks the core afresh, and the Request methods return the core's answer unchanged.
 */
#include "app/screen_cores/address_book_screen_core.h"

#include "core/app_core.h"
#include "platform/file_chooser.h"
#include "platform/opener.h"
#include "platform/popup_menu.h"
#include "platform/ui_toolkit.h"
#include "shell/duplicate_string.h"
#include "shell/window_manager.h"

namespace torvex {

AddressBookScreenCore::AddressBookScreenCore(AppCore& core, WindowManager& windows,
                                             platform::UiToolkit& toolkit)
    : desks_(core.Subsystems()), windows_(windows), toolkit_(toolkit) {}

std::vector<AddressBookEntry> AddressBookScreenCore::AddressEntries() {
    return desks_.address_book.Entries();
}

std::vector<ContactChoice> AddressBookScreenCore::ContactChoices() {
    std::vector<ContactChoice> choices;
    // The reader stays in scope through the whole loop because the contacts are reached through
    // its store. The choices follow the store's order, and the list is empty when there are no
    // contacts.
    const ContactBook::Reader contacts = desks_.contacts.Read();
    for (const auto& contact : contacts.Store().contacts) {
        choices.push_back({contact->cid, contact->login_id});
    }
    return choices;
}

bool AddressBookScreenCore::RequestAddAddressEntry(const AddressBookEntry& entry) {
    return desks_.address_book.RequestAdd(entry);
}

bool AddressBookScreenCore::RequestModifyAddressEntry(const AddressBookEntry& entry) {
    return desks_.address_book.RequestModify(entry);
}

bool AddressBookScreenCore::RequestDeleteAddressEntry(const std::string& id) {
    return desks_.address_book.RequestDelete(id);
}

std::optional<std::string> AddressBookScreenCore::ChooseExportFile(platform::ChildWindow* owner,
                                                                   const std::string& title) {
    // The suggested name ends in .txt, while the only filter, "*", hides no file. The result is
    // just the dialog's answer; nothing is written here.
    return toolkit_.GetFileChooser().ChooseFileToSave(owner, title, "Address Book.txt", "txt",
                                                      {"All Files (*.*)", {"*"}});
}

uint32_t AddressBookScreenCore::TrackMenu(const std::vector<platform::MenuItem>& items, int x,
                                          int y, platform::ChildWindow* owner) {
    return toolkit_.GetPopupMenu().Track(items, {x, y}, owner);
}

void AddressBookScreenCore::OpenLink(const std::string& address) {
    toolkit_.GetOpener().Open(address);
}

int32_t AddressBookScreenCore::PhoneBookInitialGroup() {
    return desks_.address_book.PhoneBookInitialGroup();
}

std::vector<PhoneBookRecord> AddressBookScreenCore::CollectPhoneBookRecords(int32_t group) {
    return desks_.address_book.CollectPhoneBookRecords(group);
}

void AddressBookScreenCore::CallNumber(const std::string& number) {
    // The call window is shown first so that its page is there to receive the CALLPSTN notice with
    // the number. The payload gets a duplicate because number is only a reference to the caller's
    // string.
    windows_.ShowScreen("CALL", true);
    windows_.Notify("CALLPSTN", 0, 0, platform::Payload(DuplicateString(number)));
}

}  // namespace torvex
