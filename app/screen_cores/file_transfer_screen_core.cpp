/*
 * Serves the file-transfer screen from four sides: the transfer desk for the transfers themselves,
 * the core for folders and settings, the picker for contacts and the toolkit for file dialogs and
 * opening files. A transfer is named by its fid throughout, which the screen gets from the entries
 * and passes back to accept, reject, cancel or remove it. The list is not cached here, so the
 * screen must fetch the entries again to see a change.
 */
#include "app/screen_cores/file_transfer_screen_core.h"

#include "core/app_core.h"
#include "platform/file_chooser.h"
#include "platform/opener.h"
#include "platform/ui_toolkit.h"
#include "shell/contact_picker.h"
#include "shell/screen_windows.h"

namespace torvex {

FileTransferScreenCore::FileTransferScreenCore(AppCore& core, ScreenWindows& windows,
                                               ContactPicker& picker, platform::UiToolkit& toolkit)
    : core_(core),
      desks_(core.Subsystems()),
      windows_(windows),
      picker_(picker),
      toolkit_(toolkit) {}

bool FileTransferScreenCore::IsHidden() const {
    return core_.IsHidden();
}

bool FileTransferScreenCore::CanStartFileTransfer() {
    return desks_.transfers.CanStartFileTransfer();
}

void FileTransferScreenCore::SendFileToContact(const std::string& path, const std::string& cid) {
    // The desk's send takes a list of contacts, so the one receiver becomes a list of one.
    desks_.transfers.SendFileToContacts(path, {cid});
}

bool FileTransferScreenCore::HasActiveFileTransfer() {
    return desks_.transfers.HasActiveFileTransfer();
}

std::vector<FileTransferEntry> FileTransferScreenCore::GetFileTransferEntries() {
    return desks_.transfers.GetFileTransferEntries();
}

// Separate from the entries, so progress can be read for one transfer without copying the whole
// list.
FileTransferProgress FileTransferScreenCore::GetFileTransferProgress(const std::string& fid) {
    return desks_.transfers.GetFileTransferProgress(fid);
}

// Use path only when the result is true; the desk's answer is passed on unchanged.
bool FileTransferScreenCore::GetFileTransferPath(const std::string& fid, std::string& path) {
    return desks_.transfers.GetFileTransferPath(fid, path);
}

void FileTransferScreenCore::PostAcceptFile(const std::string& fid) {
    desks_.transfers.PostAcceptFile(fid);
}

void FileTransferScreenCore::PostRejectFile(const std::string& fid) {
    desks_.transfers.PostRejectFile(fid);
}

void FileTransferScreenCore::PostCancelFile(const std::string& fid) {
    desks_.transfers.PostCancelFile(fid);
}

void FileTransferScreenCore::SendUnscannedFile(const std::string& fid) {
    desks_.transfers.SendUnscannedFile(fid);
}

void FileTransferScreenCore::RemoveFileTransferEntry(const std::string& fid) {
    desks_.transfers.RemoveFileTransferEntry(fid);
}

void FileTransferScreenCore::RemoveFinishedFileTransfers() {
    desks_.transfers.RemoveFinishedFileTransfers();
}

std::string FileTransferScreenCore::ReceivedFilesFolder() {
    return core_.ReceivedFilesFolder();
}

// Read from the settings on each call, so a changed setting takes effect without rebuilding this
// object. The value is the stored text, not a measured speed.
std::string FileTransferScreenCore::ConnectionSpeed() {
    return core_.GetSettings().Slot(SettingSlot::kConnectionSpeed);
}

std::string FileTransferScreenCore::ContactName(const std::string& cid) {
    const std::unique_ptr<ContactRecord> contact = desks_.contacts.CopyContactByCid(cid);
    // The lookup gives null for a contact that is not found, and the name is then empty. Otherwise
    // the parts are joined by a space, so "Ann" and "Lee" give "Ann Lee".
    return contact ? contact->first_name + " " + contact->last_name : std::string();
}

std::optional<std::string> FileTransferScreenCore::PickContact(platform::ChildWindow* parent) {
    std::optional<std::vector<std::string>> chosen = picker_.Pick(PickerPurpose::kSendFile, parent);
    // Both tests are needed: the optional may hold nothing, and a vector that is there may still
    // be empty, for which front() is undefined.
    if (!chosen || chosen->empty()) {
        return std::nullopt;
    }
    // One file goes to one contact here, so any further choices are dropped.
    return chosen->front();
}

// The result is passed on as it comes, so the screen must handle a dialog that yields no file.
std::optional<std::string> FileTransferScreenCore::ChooseFile(platform::ChildWindow* parent,
                                                              const std::string& title) {
    return toolkit_.GetFileChooser().ChooseFileToOpen(parent, title);
}

void FileTransferScreenCore::ShowFileTransferWindow() {
    // The window is found by this key, so the text must match the one the screen is registered
    // under.
    windows_.ShowScreen("FILETRANSFER", true);
}

void FileTransferScreenCore::ShowFolder(const std::string& folder) {
    toolkit_.GetOpener().ShowFolder(folder);
}

// A separate opener call from the one used for web pages, so keep local paths on this route.
void FileTransferScreenCore::OpenOwnFile(const std::string& path) {
    toolkit_.GetOpener().OpenOwnFile(path);
}

}  // namespace torvex
