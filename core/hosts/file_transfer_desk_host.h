#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/hosts/hub_host.h"
#include "transfer/file_transfer_desk.h"

namespace torvex {

// What the file-transfer desk asks of the hub: the worker, the session's ports and their public
// mapping, the user's speed setting and received-files folder, the peer messages it sends and
// the virus scanner.
class FileTransferDeskHost final : public FileTransferDesk::Host, public HubHost {
public:
    FileTransferDeskHost(AppCore& hub, HttpRequestRegistry& requests,
                         const std::unique_ptr<PortTable>& ports,
                         const std::unique_ptr<VirusScanManager>& scanner)
        : HubHost(hub, requests), ports_(ports), scanner_(scanner) {}

    CommandWorker* Worker() const override;
    PortTable* Ports() override { return ports_.get(); }
    std::string ConnectionSpeed() const override;
    std::optional<PublicMapping> MapPublicPort(const std::string& local_ip,
                                               int32_t local_port) override;
    void SendPeerMessageTo(const ContactRecord& contact, const std::string& body) override;
    std::string ReceivedFilesFolder() const override;
    VirusScanManager* VirusScanner() override { return scanner_.get(); }

private:
    const std::unique_ptr<PortTable>& ports_;
    const std::unique_ptr<VirusScanManager>& scanner_;
};

}  // namespace torvex
