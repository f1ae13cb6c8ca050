// The virus scanner and the received-files folder.

#include <memory>

#include "core/app_core.h"
#include "platform/scanner.h"
#include "transfer/received_files_folder.h"
#include "transfer/signature_update.h"
#include "transfer/virus_scan_manager.h"

namespace torvex {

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
