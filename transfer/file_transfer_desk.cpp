#include "transfer/file_transfer_desk.h"

#include <algorithm>
#include <functional>
#include <utility>

#include "commands/command_table.h"
#include "commands/command_worker.h"
#include "foundation/make_uuid.h"
#include "foundation/session_key.h"
#include "foundation/text_helpers.h"
#include "presence/announced_port.h"
#include "transfer/file_command_codes.h"
#include "transfer/file_peer_messages.h"
#include "transfer/file_transfer_documents.h"
#include "transfer/transfer_commands.h"
#include "transfer/virus_scan_manager.h"

namespace torvex {
namespace {

constexpr std::size_t kMaxFidBytes = 64;

bool IsEligible(const ContactRecord& contact) {
    return contact.blocked == 0 && contact.presence != 0 && contact.reachability != 1;
}

std::string NewUuid() {
    char text[UuidGenerator::kTextSize];
    MakeUuid(text);
    return text;
}

// An id that the screen's links and the table may carry: letters, digits and "-", bounded.
bool IsPlainFid(const std::string& fid) {
    return !fid.empty() && fid.size() <= kMaxFidBytes &&
           std::all_of(fid.begin(), fid.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                      c == '-';
           });
}

}  // namespace

void FileTransferDesk::Start(std::unique_ptr<FileTransferTable> table) {
    std::lock_guard lock(lock_);
    table_ = std::move(table);
}

void FileTransferDesk::Reset() {
    std::shared_ptr<FileTransferTable> ended;
    {
        std::lock_guard lock(lock_);
        ended.swap(table_);
    }
}

std::shared_ptr<FileTransferTable> FileTransferDesk::Table() const {
    std::lock_guard lock(lock_);
    return table_;
}

// --- The user-interface thread

bool FileTransferDesk::CanStartFileTransfer() const {
    const auto table = Table();
    return table && table->HasFreeSlot();
}

void FileTransferDesk::SendFileToContacts(const std::string& path,
                                          const std::vector<std::string>& cids) {
    host_->Post(std::make_unique<SendFileCommand>(path, cids));
}

void FileTransferDesk::PostAcceptFile(const std::string& fid) {
    PostForTransfer(CMD_ACCEPT_FILE, fid);
}

void FileTransferDesk::PostRejectFile(const std::string& fid) {
    PostForTransfer(CMD_REJECT_FILE, fid);
}

void FileTransferDesk::PostCancelFile(const std::string& fid) {
    PostForTransfer(CMD_CANCEL_FILE, fid);
}

void FileTransferDesk::PostForTransfer(uint32_t type, const std::string& fid) {
    const auto table = Table();
    if (table && table->HasTransfer(fid)) {
        host_->Post(std::make_unique<FileTransferIdCommand>(type, fid));
    }
}

FileTransferProgress FileTransferDesk::GetFileTransferProgress(const std::string& fid) const {
    const auto table = Table();
    return table ? table->GetProgress(fid) : FileTransferProgress{};
}

bool FileTransferDesk::HasActiveFileTransfer() const {
    const auto table = Table();
    return table && table->HasActiveTransfer();
}

std::vector<FileTransferEntry> FileTransferDesk::GetFileTransferEntries() const {
    const auto table = Table();
    return table ? table->Entries() : std::vector<FileTransferEntry>{};
}

void FileTransferDesk::RemoveFinishedFileTransfers() {
    if (const auto table = Table()) {
        table->RemoveFinishedEntries();
    }
}

void FileTransferDesk::RemoveFileTransferEntry(const std::string& fid) {
    if (const auto table = Table()) {
        table->RemoveEntry(fid);
    }
}

bool FileTransferDesk::GetFileTransferPath(const std::string& fid, std::string& path) const {
    const auto table = Table();
    return table && table->GetFilePath(fid, path);
}

void FileTransferDesk::MarkVirusFound(const std::string& fid) {
    if (const auto table = Table()) {
        table->MarkVirusFound(fid);
    }
}

// --- The offering side

void FileTransferDesk::ScanAndOfferFile(const SendFileCommand& command) {
    const auto table = Table();
    if (!table) {
        host_->Post(std::make_unique<OfferFileCommand>(command.path, command.cids));
        return;
    }
    // One answer for the whole request, so that every contact gets the file the same way.
    VirusScanManager* scanner = host_->VirusScanner();
    const bool no_scanner = scanner == nullptr || scanner->IsUnavailable();
    bool unscanned = false;
    for (const std::string& cid : command.cids) {
        const std::unique_ptr<ContactRecord> contact = contacts_.CopyContactByCid(cid);
        if (!contact || !IsEligible(*contact)) {
            continue;
        }
        if (no_scanner) {
            OfferTo(command.path, cid);
            unscanned = true;
            continue;
        }
        const std::string fid = NewUuid();
        table->AddScanningEntry(contact->cid, contact->aid, fid, command.path);
        scanner->StartScan(command.path, fid, contact->cid);
    }
    host_->ReportResult(true, UnscannedReportCode(unscanned), kReportFileTransfer);
}

void FileTransferDesk::OnFileScanResult(const ScanResultCommand& command) {
    if (VirusScanManager* scanner = host_->VirusScanner()) {
        scanner->ForgetJob(command.fid);
    }
    bool unscanned = false;
    if (const auto table = Table()) {
        switch (command.result) {
            case kScanVirusFound:
                table->MarkVirusFound(command.fid);
                break;
            case kScanError:
            case kScanBeyondLimits:
                // Part of the file was never looked at: the user says whether it goes.
                table->MarkNotScanned(command.fid);
                break;
            default:
                // Clean, or no signatures could be loaded: offered under a new id.
                unscanned = command.result != kScanClean;
                table->RemoveEntry(command.fid);
                OfferTo(command.path, command.cid);
                break;
        }
    }
    host_->ReportResult(true, UnscannedReportCode(unscanned), kReportFileTransfer);
}

void FileTransferDesk::SendUnscannedFile(const std::string& fid) {
    const auto table = Table();
    const std::optional<FileTransferEntry> entry =
        table ? table->TakeEntry(fid, FTS_NOT_SCANNED) : std::nullopt;
    if (entry) {
        OfferTo(entry->path, entry->cid);
    }
}

void FileTransferDesk::OfferTo(const std::string& path, const std::string& cid) {
    host_->Post(std::make_unique<OfferFileCommand>(path, std::vector<std::string>{cid}));
}

int32_t FileTransferDesk::UnscannedReportCode(bool unscanned) {
    const bool tell = unscanned && !told_unscanned_;
    told_unscanned_ = told_unscanned_ || unscanned;
    return tell ? kReportOfferedUnscanned : 0;
}

std::optional<FileTransferDesk::Announced> FileTransferDesk::ChooseAddress(
    const ContactRecord& contact) {
    const std::optional<AnnouncedPort> port =
        AnnounceUdpPort(host_->Ports(), host_->OwnAddress(), contact.nat_ip,
                        std::bind_front(&Host::MapPublicPort, host_.get()));
    if (!port) {
        return std::nullopt;
    }
    Announced announced{*port, kFastestSpeedClass};
    if (announced.public_path) {
        announced.speed_class = SpeedClassForConnection(host_->ConnectionSpeed());
    }
    return announced;
}

void FileTransferDesk::OfferFile(const SendFileCommand& command) {
    const auto table = Table();
    for (const std::string& cid : command.cids) {
        const std::unique_ptr<ContactRecord> contact = contacts_.CopyContactByCid(cid);
        if (!table || !contact || !IsEligible(*contact) || !table->HasFreeSlot()) {
            continue;
        }
        const std::optional<Announced> announced = ChooseAddress(*contact);
        if (!announced) {
            continue;
        }
        NewFileTransfer transfer;
        transfer.fid = NewUuid();
        transfer.aid = contact->aid;
        transfer.cid = contact->cid;
        transfer.path = command.path;
        transfer.size = GetFileSize(command.path);
        transfer.direction = kTransferSending;
        transfer.key = NewSessionKey();
        transfer.local_ip = announced->local_ip;
        transfer.local_port = announced->local_port;
        transfer.public_path = announced->public_path;
        transfer.speed_class = announced->speed_class;
        transfer.worker = host_->Worker();
        FileOffer offer{host_->OwnProfile().login_id,
                        OfferedFileName(command.path),
                        transfer.size,
                        transfer.key,
                        transfer.fid,
                        announced->ip,
                        announced->port,
                        announced->speed_class};
        if (table->AddTransfer(std::move(transfer))) {
            host_->SendPeerMessageTo(*contact, WriteFileOffer(offer));
        }
    }
    host_->ReportResult(true, 0, kReportFileTransfer);
}

void FileTransferDesk::OnFileTransferUpdate(const FilePeerAddressCommand& command) {
    const auto table = Table();
    if (!table || !FromPeer(*table, command.fid, command.sender_cid, kTransferSending) ||
        !IsPortNumber(command.port)) {
        return;
    }
    // Data goes only to the contact's own computer.
    const std::unique_ptr<ContactRecord> contact = contacts_.CopyContactByCid(command.sender_cid);
    if (contact && (command.ip == contact->ip || command.ip == contact->nat_ip)) {
        const int32_t speed_class = std::clamp(command.speed, 0, kFastestSpeedClass);
        table->SetReceiverAddress(command.fid, command.ip, command.port, speed_class);
    }
}

void FileTransferDesk::OnFileTransferAccepted(const FileIdCommand& command) {
    const auto table = Table();
    if (table && FromPeer(*table, command.fid, command.sender_cid, kTransferSending)) {
        table->StartTransfer(command.fid);
    }
    host_->ReportResult(true, 0, kReportFileTransfer);
}

// --- The answering side

void FileTransferDesk::PrepareFileReceive(const FileOfferedCommand& command) {
    const auto table = Table();
    const std::unique_ptr<ContactRecord> contact = contacts_.CopyContactByLogin(command.login_id);
    if (!table || !contact || !IsEligible(*contact) || contact->cid != command.sender_cid ||
        !IsPlainFid(command.fid)) {
        return;
    }
    // The sender's engine must be the contact's own computer.
    if ((command.ip != contact->ip && command.ip != contact->nat_ip) ||
        !IsPortNumber(command.port)) {
        return;
    }
    const std::optional<std::string> name = PlainReceivedName(command.file);
    if (!name) {
        host_->SendPeerMessageTo(*contact, WriteFileReject(command.fid));
        return;
    }
    const std::optional<Announced> announced = ChooseAddress(*contact);
    if (!announced) {
        return;
    }
    const int32_t speed_class =
        std::clamp(std::min(announced->speed_class, command.speed), 0, kFastestSpeedClass);
    NewFileTransfer transfer;
    transfer.fid = command.fid;
    transfer.aid = contact->aid;
    transfer.cid = contact->cid;
    transfer.path = host_->ReceivedFilesFolder() + *name;
    transfer.size = command.bytes;
    transfer.direction = kTransferReceiving;
    transfer.key = ToUpper(command.key);
    transfer.local_ip = announced->local_ip;
    transfer.local_port = announced->local_port;
    transfer.peer_ip = command.ip;
    transfer.peer_port = command.port;
    transfer.public_path = announced->public_path;
    transfer.speed_class = speed_class;
    transfer.worker = host_->Worker();
    if (!table->AddTransfer(std::move(transfer))) {
        host_->SendPeerMessageTo(*contact, WriteFileReject(command.fid));
        return;
    }
    host_->SendPeerMessageTo(
        *contact, WriteFileUpdate(command.fid, announced->ip, announced->port, speed_class));
    host_->ReportResult(true, 0, kReportFileTransfer);
}

bool FileTransferDesk::TellPeer(const FileTransferTable& table, const std::string& fid,
                                const std::string& body) {
    const std::optional<std::pair<std::string, int32_t>> peer = table.PeerOf(fid);
    const std::unique_ptr<ContactRecord> contact =
        peer ? contacts_.CopyContactByCid(peer->first) : nullptr;
    if (!contact || !IsEligible(*contact)) {
        return false;
    }
    host_->SendPeerMessageTo(*contact, body);
    return true;
}

void FileTransferDesk::AcceptFileTransfer(const FileTransferIdCommand& command) {
    // The sender hears of the acceptance before the receiving engine starts.
    const auto table = Table();
    if (table && TellPeer(*table, command.fid, WriteFileAccept(command.fid))) {
        table->StartTransfer(command.fid);
        host_->ReportResult(true, 0, kReportFileTransfer);
    }
}

void FileTransferDesk::RejectFileTransfer(const FileTransferIdCommand& command) {
    const auto table = Table();
    if (table && TellPeer(*table, command.fid, WriteFileReject(command.fid))) {
        EndAndReport(command.fid, FTS_REJECTED);
    }
}

// --- The ends

bool FileTransferDesk::FromPeer(const FileTransferTable& table, const std::string& fid,
                                const std::string& sender_cid, int32_t direction) {
    const std::optional<std::pair<std::string, int32_t>> peer = table.PeerOf(fid);
    return peer && !sender_cid.empty() && peer->first == sender_cid && peer->second == direction;
}

void FileTransferDesk::OnFileTransferRejected(const FileIdCommand& command) {
    const auto table = Table();
    if (!table) {
        return;
    }
    const std::optional<std::pair<std::string, int32_t>> peer = table->PeerOf(command.fid);
    if (peer && peer->first == command.sender_cid) {
        EndAndReport(command.fid, FTS_REJECTED);
    }
}

void FileTransferDesk::OnFileTransferComplete(const FileIdCommand& command) {
    // Only the receiver of a file can say that it has the whole file; a receiving transfer learns
    // its end from its own engine.
    const auto table = Table();
    if (table && FromPeer(*table, command.fid, command.sender_cid, kTransferSending)) {
        table->EndTransfer(command.fid, FTS_DONE);
    }
    host_->ReportResult(true, 0, kReportFileTransfer);
}

void FileTransferDesk::OnFileTransferDone(const FileTransferIdCommand& command) {
    EndAndReport(command.fid, FTS_DONE);
}

void FileTransferDesk::OnFileTransferFailed(const FileTransferIdCommand& command) {
    EndAndReport(command.fid, FTS_FAILED);
}

void FileTransferDesk::EndAndReport(const std::string& fid, int32_t final_state) {
    if (const auto table = Table()) {
        table->EndTransfer(fid, final_state);
    }
    host_->ReportResult(true, 0, kReportFileTransfer);
}

void FileTransferDesk::EndFileTransfersWith(const EndFileTransfersCommand& command) {
    const auto table = Table();
    if (!table) {
        return;
    }
    if (command.contact.empty()) {
        table->EndAllTransfers();
    } else {
        table->EndTransfersWith(command.contact);
    }
    host_->ReportResult(true, 1, kReportFileTransfer);
}

void FileTransferDesk::RegisterCommands(CommandTable& table) {
    table.Register(CMD_SEND_FILE, *this, &FileTransferDesk::ScanAndOfferFile);
    table.Register(CMD_SCAN_RESULT, *this, &FileTransferDesk::OnFileScanResult);
    table.Register(CMD_OFFER_FILE, *this, &FileTransferDesk::OfferFile);
    table.Register(CMD_FILE_OFFERED, *this, &FileTransferDesk::PrepareFileReceive);
    table.Register(CMD_FILE_PEER_ADDRESS, *this, &FileTransferDesk::OnFileTransferUpdate);
    table.Register(CMD_FILE_REJECTED, *this, &FileTransferDesk::OnFileTransferRejected);
    table.Register(CMD_CANCEL_FILE, *this, &FileTransferDesk::RejectFileTransfer);
    table.Register(CMD_REJECT_FILE, *this, &FileTransferDesk::RejectFileTransfer);
    table.Register(CMD_ACCEPT_FILE, *this, &FileTransferDesk::AcceptFileTransfer);
    table.Register(CMD_FILE_ACCEPTED, *this, &FileTransferDesk::OnFileTransferAccepted);
    table.Register(CMD_FILE_TRANSFER_DONE, *this, &FileTransferDesk::OnFileTransferDone);
    table.Register(CMD_FILE_COMPLETE, *this, &FileTransferDesk::OnFileTransferComplete);
    table.Register(CMD_FILE_TRANSFER_FAILED, *this, &FileTransferDesk::OnFileTransferFailed);
    table.Register(CMD_END_FILE_TRANSFERS, *this, &FileTransferDesk::EndFileTransfersWith);
}

}  // namespace torvex
