#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "foundation/blowfish.h"
#include "foundation/thread_base.h"
#include "platform/unique_fd.h"
#include "transfer/xfer_engine_owner.h"
#include "transfer/xfer_pacer.h"
#include "transfer/xfer_socket.h"

namespace torvex {

enum XferReceiverStatus : int32_t {
    XFER_RECEIVER_CREATED = 1,
    XFER_RECEIVER_WAITING = 2,  // for the announce
    XFER_RECEIVER_ANNOUNCED = 3,
    XFER_RECEIVER_FAILED = 4,  // or stopped
    XFER_RECEIVER_DONE = 5,
};

enum XferReceiverPhase : int32_t {
    XFER_PHASE_NONE = 0,
    XFER_PHASE_CONFIRM = 1,  // registered, waiting for the confirmation
    XFER_PHASE_DATA = 2,
    XFER_PHASE_COMPLETION = 3,  // the whole file is here, waiting for XFER_COMPLETE
};

// The receiving engine of a file transfer: on a thread of its own it takes the announce of its one
// sender, registers, writes the blocks to the path its owner gave it (never to a name from the
// announce), answers the sender's status requests and reports by events 6 (first data), 7
// (failed) and 8 (received). Every end but a stop reports 7 or 8. The owner deletes the file of a
// transfer that does not end received.
//
// The owner's thread calls the constructor, SetKey and Start before the thread runs and
// GetBytesDone, GetStatus and Stop while it runs.
class UdpFileReceiver : public ThreadBase {
public:
    UdpFileReceiver(std::string path, std::string own_ip, uint32_t own_port, uint32_t own_endpoint,
                    std::string sender_ip, uint32_t sender_port, uint32_t sender_endpoint,
                    XferEngineOwner* owner, XferTiming timing = {});
    ~UdpFileReceiver() override;

    // No text: packets travel in clear.
    void SetKey(const std::string& key);

    // Opens and binds the socket and starts the thread; false (and event 7) when that fails.
    bool Start() override;
    // Ends a running thread within one wait and joins it; the status stays as it was.
    void Stop();

    uint32_t GetBytesDone() const { return bytes_received_.load(); }
    int32_t GetStatus() const { return status_.load(); }
    // The engine created the file at its path: only then is a partial file its own to delete.
    bool CreatedFile() const { return created_file_.load(); }
    // The bound port, once started: the one chosen when the own port was 0.
    uint16_t LocalPort() const { return socket_.LocalPort(); }

protected:
    void Run() override;

private:
    // Engine thread: the loop's steps.
    void OnTimeout();
    void OnCompletionTimeout();
    void OnDatagram();
    void TakeAnnounce(const UdpXferPacket& packet, const XferAddress& source);
    void Register();
    void OnConfirmPhase(const UdpXferPacket& packet);
    void EnterDataPhase();
    void OnDataPhase(const UdpXferPacket& packet);
    void OnCompletionPhase(const UdpXferPacket& packet);
    void OnData(const UdpXferPacket& packet);
    void ReplyStatus(uint32_t pass, uint32_t section);
    void SendFinalStatus();

    bool HasRoomFor(uint64_t size) const;
    // A datagram that does not leave counts as lost on the way.
    void SendToSender(UdpXferPacket packet);
    void AbortAnnounce(std::string_view reason);
    void Fail();
    void Finish();
    void CleanUp();

    // Engine thread, or the owner's when Start fails.
    void Report(int32_t code);

    XferEngineOwner* const owner_;
    const XferTiming timing_;
    const std::string path_;
    const std::string own_ip_;
    const uint32_t own_port_;
    const uint32_t own_endpoint_;
    const std::string sender_ip_;
    const uint32_t sender_port_;
    const uint32_t sender_endpoint_;
    std::unique_ptr<Blowfish> cipher_;
    XferSocket socket_;
    bool started_ = false;

    std::atomic<int32_t> status_{XFER_RECEIVER_CREATED};
    std::atomic<uint32_t> bytes_received_{0};
    std::atomic<bool> created_file_{false};

    // The thread's own.
    XferAddress sender_;  // its port follows the sender's source port
    XferAddress reply_;   // where the announce came from
    uint32_t tx_id_ = 0;
    uint64_t size_ = 0;
    uint32_t blocks_ = 0;
    uint32_t sections_ = 0;
    platform::UniqueFd file_;
    std::vector<uint8_t> missing_;  // 1 per block still missing
    uint32_t missing_count_ = 0;
    XferReceiverPhase phase_ = XFER_PHASE_NONE;
    XferClock::time_point deadline_;
    int32_t timeouts_ = 0;
    bool receiving_reported_ = false;
    // The status request left unanswered because only the section's last block was missing; when
    // it comes again, that block is taken for lost.
    std::optional<std::pair<uint32_t, uint32_t>> silent_request_;
};

}  // namespace torvex
