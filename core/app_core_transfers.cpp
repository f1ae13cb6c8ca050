// The file transfers' commands, the virus scanner and the received-files folder.

#include <memory>

#include "core/app_core.h"
#include "core/command_dispatch.h"
#include "platform/scanner.h"
#include "transfer/received_files_folder.h"
#include "transfer/signature_update.h"
#include "transfer/virus_scan_manager.h"

namespace torvex {

void RegisterFileTransferCommands(CommandTable& table, AppCore& core) {
    table.Register(CMD_SEND_FILE, core, &AppCore::ScanAndOfferFile);
    table.Register(CMD_OFFER_FILE, core, &AppCore::OfferFile);
    table.Register(CMD_FILE_OFFERED, core, &AppCore::PrepareFileReceive);
    table.Register(CMD_FILE_PEER_ADDRESS, core, &AppCore::OnFileTransferUpdate);
    table.Register(CMD_FILE_REJECTED, core, &AppCore::OnFileTransferRejected);
    table.Register(CMD_CANCEL_FILE, core, &AppCore::CancelFileTransfer);
    table.Register(CMD_REJECT_FILE, core, &AppCore::RejectFileTransfer);
    table.Register(CMD_ACCEPT_FILE, core, &AppCore::AcceptFileTransfer);
    table.Register(CMD_FILE_ACCEPTED, core, &AppCore::OnFileTransferAccepted);
    table.Register(CMD_FILE_TRANSFER_DONE, core, &AppCore::OnFileTransferDone);
    table.Register(CMD_FILE_COMPLETE, core, &AppCore::OnFileTransferComplete);
    table.Register(CMD_FILE_TRANSFER_FAILED, core, &AppCore::OnFileTransferFailed);
    table.Register(CMD_END_FILE_TRANSFERS, core, &AppCore::EndFileTransfersWith);
}

bool AppCore::IsVirusScanUnavailable() {
    return !virus_scanner_ || virus_scanner_->IsUnavailable();
}

// The system's signatures are kept current by the system's own updater.
void AppCore::UpdateVirusSignatures() {
    if (HoldsSignatures(SignatureFolder())) {
        UpdateSignatures(program_folder_, SignatureFolder(),
                         configuration_.Plain(kConfigSignatureMirror), GetLocalTime());
    }
}

std::string AppCore::ReceivedFilesFolder() const {
    return PrepareReceivedFilesFolder(settings_.Slot(SettingSlot::kReceivedFolder));
}

std::string AppCore::SystemSignatureFolder() const {
    const std::string named = configuration_.Plain(kConfigSignatureDatabase);
    return named.empty() ? platform::SystemSignatureFolder() : named;
}

}  // namespace torvex
