/*
 * Declares the adapter behind the file-transfer screen, which implements the interface that the
 * transfer UI defines. Transfers, contacts and settings come from the hub, while dialogs and the
 * opening of files come from the toolkit. It owns none of its parts and keeps no list of
 * transfers.
 */
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/subsystem_refs.h"
#include "transfer/ui/file_transfer_screen.h"

namespace torvex {

// Named only, as the class holds references to them; the source file brings in the definitions.
class AppCore;
class ContactPicker;
class ScreenWindows;
namespace platform {
class UiToolkit;
}

// The file-transfer screen's view of the hub, of the contact picker and of the desktop.
class FileTransferScreenCore : public FileTransferCore {
public:
    // All must outlive this.
    FileTransferScreenCore(AppCore& core, ScreenWindows& windows, ContactPicker& picker,
                           platform::UiToolkit& toolkit);

    // The only const method of the interface shown here, so it can be asked through a const
    // reference.
    bool IsHidden() const override;
    bool CanStartFileTransfer() override;
    void SendFileToContact(const std::string& path, const std::string& cid) override;
    bool HasActiveFileTransfer() override;
    std::vector<FileTransferEntry> GetFileTransferEntries() override;
    FileTransferProgress GetFileTransferProgress(const std::string& fid) override;
    // Gives its answer in two parts: path is an out-parameter and the result says whether it is
    // usable.
    bool GetFileTransferPath(const std::string& fid, std::string& path) override;
    void PostAcceptFile(const std::string& fid) override;
    void PostRejectFile(const std::string& fid) override;
    void PostCancelFile(const std::string& fid) override;
    void SendUnscannedFile(const std::string& fid) override;
    void RemoveFileTransferEntry(const std::string& fid) override;
    void RemoveFinishedFileTransfers() override;
    std::string ReceivedFilesFolder() override;
    std::string ConnectionSpeed() override;
    // Empty when there is no such contact.
    std::string ContactName(const std::string& cid) override;
    // nullopt when no contact was chosen, and never more than one contact.
    std::optional<std::string> PickContact(platform::ChildWindow* parent) override;
    std::optional<std::string> ChooseFile(platform::ChildWindow* parent,
                                          const std::string& title) override;
    void ShowFileTransferWindow() override;
    void ShowFolder(const std::string& folder) override;
    void OpenOwnFile(const std::string& path) override;

private:
    AppCore& core_;
    SubsystemRefs desks_;
    // The narrower window interface, where the chat and call adapters hold the WindowManager.
    ScreenWindows& windows_;
    ContactPicker& picker_;
    platform::UiToolkit& toolkit_;
};

}  // namespace torvex
