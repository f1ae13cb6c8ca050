#include "transfer/file_transfer_session.h"

#include "commands/command_worker.h"
#include "transfer/file_command_codes.h"
#include "transfer/file_transfer_table.h"
#include "transfer/transfer_commands.h"
#include "transfer/udp_file_receiver.h"
#include "transfer/udp_file_sender.h"

namespace torvex {

FileTransferSession::FileTransferSession(FileTransfer& transfer, CommandWorker* worker,
                                         int32_t speed_class, XferTiming timing)
    : transfer_(transfer),
      worker_(worker),
      fid_(transfer.fid),
      speed_class_(speed_class),
      timing_(timing) {}

FileTransferSession::~FileTransferSession() {
    Stop();
}

void FileTransferSession::Start() {
    if (transfer_.direction == kTransferSending) {
        sender_ =
            std::make_unique<UdpFileSender>(transfer_.path, transfer_.local_ip,
                                            transfer_.local_port, 0, this, speed_class_, timing_);
        sender_->SetKey(transfer_.key);
        return;
    }
    receiver_ = std::make_unique<UdpFileReceiver>(
        transfer_.path, transfer_.local_ip, transfer_.local_port, 0, transfer_.peer_ip,
        static_cast<uint32_t>(transfer_.peer_port), 0, this, timing_);
    receiver_->SetKey(transfer_.key);
}

void FileTransferSession::AddReceiverHost(int32_t speed_class) {
    if (sender_ && transfer_.direction == kTransferSending) {
        sender_->AddHost(transfer_.peer_ip, static_cast<uint32_t>(transfer_.peer_port), 0,
                         speed_class);
    }
}

bool FileTransferSession::Run() {
    if (sender_) {
        return sender_->Start();
    }
    return receiver_ && receiver_->Start();
}

uint32_t FileTransferSession::GetBytesDone() const {
    if (sender_) {
        return sender_->GetBytesDone();
    }
    return receiver_ ? receiver_->GetBytesDone() : 0;
}

bool FileTransferSession::CreatedFile() const {
    return receiver_ && receiver_->CreatedFile();
}

void FileTransferSession::Stop() {
    if (sender_) {
        sender_->Stop();
    }
    if (receiver_) {
        receiver_->Stop();
    }
}

void FileTransferSession::OnEngineEvent(int32_t code) {
    uint32_t command = 0;
    switch (code) {
        case XFER_EVT_SENT:
        case XFER_EVT_RECEIVED:
            command = CMD_FILE_TRANSFER_DONE;
            break;
        case XFER_EVT_SETUP_FAILED:
        case XFER_EVT_HOST_TIMEOUT:
        case XFER_EVT_HOST_ABORTED:
        case XFER_EVT_RECEIVE_FAILED:
            command = CMD_FILE_TRANSFER_FAILED;
            break;
        default:
            return;
    }
    if (worker_ != nullptr) {
        worker_->Post(std::make_unique<FileTransferIdCommand>(command, fid_));
    }
}

}  // namespace torvex
