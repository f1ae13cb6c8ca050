#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "commands/core_command.h"
#include "foundation/contact_records.h"
#include "presence/announced_port.h"
#include "presence/contact_book.h"
#include "service/subsystem_host.h"
#include "transfer/file_transfer_table.h"

namespace torvex {

class CommandTable;
class CommandWorker;
class EndFileTransfersCommand;
class FileIdCommand;
class FileOfferedCommand;
class FilePeerAddressCommand;
class FileTransferIdCommand;
class PortTable;
class ScanResultCommand;
class SendFileCommand;
class VirusScanManager;

// The file transfers of a session: the offers a user makes and the peers' answers, the offers
// that arrive and the user's answers, and the ends of transfers from every cause, over the
// transfer table that exists from sign-in to the reset. A document about a transfer acts only
// when it comes from that transfer's contact.
//
// The handlers run on the worker; the screen's queries and posters on the user-interface thread.
// The desk looks contacts up as copies, so it never holds the contact lock while the table's is
// taken or a message is sent.
class FileTransferDesk {
public:
    // What the desk needs of the core that owns it.
    class Host : public virtual SubsystemHost {
    public:
        virtual ~Host() = default;
        // The worker the engines' ends go to; null while none runs.
        virtual CommandWorker* Worker() const = 0;
        // The session's local ports; null while no session runs.
        virtual PortTable* Ports() = 0;
        // The user's connection-speed setting ("ICOS").
        virtual std::string ConnectionSpeed() const = 0;
        // The public mapping of a local UDP port, asked of the STUN server; nothing when the
        // server cannot be used.
        virtual std::optional<PublicMapping> MapPublicPort(const std::string& local_ip,
                                                           int32_t local_port) = 0;
        // Sends a document to the contact when it may and can be reached.
        virtual void SendPeerMessageTo(const ContactRecord& contact, const std::string& body) = 0;
        // Where received files are written, made when it is missing; it ends with "/".
        virtual std::string ReceivedFilesFolder() const = 0;
        // The virus scanner of the files to be sent; null before the first sign-in.
        virtual VirusScanManager* VirusScanner() = 0;
    };

    // The book must outlive the desk.
    FileTransferDesk(std::unique_ptr<Host> host, ContactBook& contacts)
        : host_(std::move(host)), contacts_(contacts) {}

    FileTransferDesk(const FileTransferDesk&) = delete;
    FileTransferDesk& operator=(const FileTransferDesk&) = delete;

    // The sign-in hands over the session's table; the reset ends every transfer with it.
    void Start(std::unique_ptr<FileTransferTable> table);
    void Reset();

    // --- The user-interface thread ---

    // The table exists and has room for one more transfer.
    bool CanStartFileTransfer() const;
    // Posts CMD_SEND_FILE; nothing without a worker.
    void SendFileToContacts(const std::string& path, const std::vector<std::string>& cids);
    // Post CMD_ACCEPT_FILE, CMD_REJECT_FILE or CMD_CANCEL_FILE for a transfer the table holds.
    void PostAcceptFile(const std::string& fid);
    void PostRejectFile(const std::string& fid);
    void PostCancelFile(const std::string& fid);
    FileTransferProgress GetFileTransferProgress(const std::string& fid) const;
    bool HasActiveFileTransfer() const;
    std::vector<FileTransferEntry> GetFileTransferEntries() const;
    void RemoveFinishedFileTransfers();
    void RemoveFileTransferEntry(const std::string& fid);
    bool GetFileTransferPath(const std::string& fid, std::string& path) const;
    // The scan of a file to be sent found a virus.
    void MarkVirusFound(const std::string& fid);
    // The user sends a file that the scan could not look at all of: its line goes, and the file is
    // offered to the line's contact. Nothing for a line in another state.
    void SendUnscannedFile(const std::string& fid);

    // --- The worker's handlers ---

    // Installs the handlers of its commands, each bound to this object.
    void RegisterCommands(CommandTable& table);

    // CMD_SEND_FILE: for each eligible contact, a scanning line and a scan of the file under a
    // new id, or CMD_OFFER_FILE to that contact alone while no scanner can be used; the first
    // time files go unscanned the report says so, for the user to be told once.
    void ScanAndOfferFile(const SendFileCommand& command);
    // CMD_SCAN_RESULT: a virus leaves the line saying so and offers nothing; a scan that failed
    // or could not look at all of the file leaves the line "not scanned", for the user to send
    // the file or not; a clean file, or one no signatures could be loaded for, is offered to the
    // contact, and its scanning line goes.
    void OnFileScanResult(const ScanResultCommand& command);

    // CMD_OFFER_FILE: one sending transfer and one FILETREQ for each eligible contact while the
    // table has room.
    void OfferFile(const SendFileCommand& command);
    // CMD_FILE_OFFERED: stores the offer and answers FILETUPDATE, or FILETREJECT when the table is
    // full or the name is no plain file name; an offer from no eligible contact gets no answer.
    void PrepareFileReceive(const FileOfferedCommand& command);
    // CMD_FILE_PEER_ADDRESS: the receiver's address for a sending transfer.
    void OnFileTransferUpdate(const FilePeerAddressCommand& command);
    // CMD_FILE_ACCEPTED: the sending engine starts.
    void OnFileTransferAccepted(const FileIdCommand& command);
    // CMD_FILE_REJECTED: either side's refusal or cancel.
    void OnFileTransferRejected(const FileIdCommand& command);
    // CMD_FILE_COMPLETE: the receiver has the whole file.
    void OnFileTransferComplete(const FileIdCommand& command);
    // CMD_ACCEPT_FILE, and CMD_REJECT_FILE or CMD_CANCEL_FILE (the same from either link): the
    // user's answers, told to the peer; nothing while the contact cannot be reached.
    void AcceptFileTransfer(const FileTransferIdCommand& command);
    void RejectFileTransfer(const FileTransferIdCommand& command);
    // CMD_FILE_TRANSFER_DONE and CMD_FILE_TRANSFER_FAILED: the engine's end.
    void OnFileTransferDone(const FileTransferIdCommand& command);
    void OnFileTransferFailed(const FileTransferIdCommand& command);
    // CMD_END_FILE_TRANSFERS: every transfer with the contact, or all for an empty AID.
    void EndFileTransfersWith(const EndFileTransfersCommand& command);

private:
    // Where this side's engine listens, what it announces to one contact, and how fast it sends.
    struct Announced : AnnouncedPort {
        int32_t speed_class = 0;
    };

    std::shared_ptr<FileTransferTable> Table() const;
    // Nothing when no port can be reserved or the public mapping cannot be learnt.
    std::optional<Announced> ChooseAddress(const ContactRecord& contact);
    void PostForTransfer(uint32_t type, const std::string& fid);
    // Posts CMD_OFFER_FILE of the file to that contact alone.
    void OfferTo(const std::string& path, const std::string& cid);
    // The report's code when files went unscanned: kReportOfferedUnscanned the first time, for
    // the user to be told once. The worker's alone.
    int32_t UnscannedReportCode(bool unscanned);
    // Sends the document to the held transfer's contact when it may be reached; false otherwise.
    bool TellPeer(const FileTransferTable& table, const std::string& fid, const std::string& body);
    // The document comes from the contact of a held transfer of that direction.
    static bool FromPeer(const FileTransferTable& table, const std::string& fid,
                         const std::string& sender_cid, int32_t direction);
    void EndAndReport(const std::string& fid, int32_t final_state);

    std::unique_ptr<Host> host_;
    ContactBook& contacts_;
    mutable std::mutex lock_;  // guards the pointer alone
    std::shared_ptr<FileTransferTable> table_;
    // The user was told that files go unscanned. The worker's alone.
    bool told_unscanned_ = false;
};

}  // namespace torvex
