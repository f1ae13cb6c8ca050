#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/blowfish.h"
#include "foundation/thread_base.h"
#include "platform/unique_fd.h"
#include "transfer/xfer_engine_owner.h"
#include "transfer/xfer_pacer.h"
#include "transfer/xfer_socket.h"

namespace torvex {

enum XferSenderStatus : int32_t {
    XFER_SENDER_CREATED = 1,
    XFER_SENDER_REGISTERING = 2,
    XFER_SENDER_SENDING = 3,
    XFER_SENDER_FAILED = 4,  // or stopped
    XFER_SENDER_DONE = 5,
};

enum XferHostStatus : int32_t {
    XFER_HOST_ADDED = 1,
    XFER_HOST_REGISTERED = 2,
    XFER_HOST_ABORTED = 3,
    XFER_HOST_TIMED_OUT = 4,
    XFER_HOST_NEVER_REGISTERED = 5,
    XFER_HOST_FINISHED = 6,
};

// Registration marks of a host.
enum XferHostMark : int32_t {
    XFER_MARK_UNREGISTERED = -3,
    XFER_MARK_TIMED_OUT = -2,
    XFER_MARK_ABORTED = -1,
    XFER_MARK_IN_PROGRESS = 0,
    XFER_MARK_FINISHED = 1,
};

// One receiver of the file. The owner's thread writes a record completely before the host count
// grows; after that only the engine's thread changes it, and the status is read from anywhere.
struct XferHost {
    int32_t mark = XFER_MARK_UNREGISTERED;
    uint32_t endpoint = 0;
    XferAddress address;  // its port follows the host's source port
    std::string address_text;
    std::atomic<int32_t> status{XFER_HOST_ADDED};
};

// The last component of a path: what follows the last "/" once trailing ones are dropped; "." for
// no path at all. It is the name that the announce carries.
std::string PathBaseName(const std::string& path);

// The sending engine of a file transfer: on a thread of its own it announces the file to its hosts,
// sends it to those that registered in a paced first pass, then sends again what their status
// bitmaps report missing until every host has the whole file. It reports by events 0 to 5; every
// end but a stop reports 2 (sent), or a failure: 3 or 4 for a host as it happens, else 1.
//
// The owner's thread calls the constructor, SetKey, AddHost and Start before the thread runs,
// AddHost also during the registration, and GetBytesDone, GetStatus, GetHostStatus and Stop
// while it runs.
class UdpFileSender : public ThreadBase {
public:
    static constexpr int32_t kMaxHosts = 100;

    UdpFileSender(std::string path, std::string local_ip, uint32_t local_port,
                  uint32_t own_endpoint, XferEngineOwner* owner, int32_t speed_class,
                  XferTiming timing = {});
    ~UdpFileSender() override;

    // No text: packets travel in clear.
    void SetKey(const std::string& key);
    // The host's speed class becomes the engine's. False for a 101st host or an address that is
    // not a dotted IPv4 text.
    bool AddHost(const std::string& ip, uint32_t port, uint32_t endpoint, int32_t speed_class);

    // Opens and binds the socket, reads the file's size, makes the transaction id and starts the
    // thread; false (and event 1) when any of that fails.
    bool Start() override;
    // Ends a running thread within one wait or paced packet and joins it.
    void Stop();

    // The data bytes of the first pass sent so far.
    uint32_t GetBytesDone() const { return bytes_sent_.load(); }
    int32_t GetStatus() const { return status_.load(); }
    // XFER_HOST_TIMED_OUT when there is no such host.
    int32_t GetHostStatus(const std::string& ip, uint32_t endpoint) const;
    // The bound port, once started: the one chosen when the local port was 0.
    uint16_t LocalPort() const { return socket_.LocalPort(); }

protected:
    void Run() override;

private:
    enum class ReadResult { kPacket, kDropped, kWrongLength, kFailed };
    struct Incoming {
        UdpXferPacket packet;
        XferHost* host = nullptr;
        XferAddress source;
    };

    // Engine thread: the registration, the data phase and their steps.
    void Register();
    void HandleRegistrationPacket(const Incoming& in, bool& all_registered);
    // To every host; counts the sends that failed.
    void SendAnnounce(int32_t& failed_sends);
    void KeepAliveCheck();

    bool SendData();
    std::optional<uint32_t> FirstPass(XferPacer& pacer);
    std::optional<uint32_t> ResendPass(uint32_t pass, XferPacer& pacer);
    bool SendBlock(uint32_t block, uint32_t pass, XferPacer& pacer);
    uint32_t StatusWait(uint32_t section, uint32_t pass, XferPacer& pacer);
    void HandleStatusPacket(const Incoming& in, uint32_t section, uint32_t pass,
                            std::vector<int32_t>& answered);
    bool WithinBudget();
    bool IsSectionEnd(uint32_t block) const;
    bool AnyHostRegistered() const;
    void SettleHosts();
    ReadResult ReadPacket(Incoming& in);
    bool SendTo(UdpXferPacket packet, const XferAddress& to);
    void SendAbort(const XferAddress& to, std::string_view reason);
    void MarkAborted(XferHost& host);
    void ReportFailure();

    // Engine thread, or the owner's when Start fails.
    void Report(int32_t code);

    int32_t HostCount() const { return host_count_.load(std::memory_order_acquire); }

    XferEngineOwner* const owner_;
    const XferTiming timing_;
    const std::string path_;
    const std::string local_ip_;
    const uint32_t local_port_;
    const uint32_t own_endpoint_;
    std::atomic<int32_t> speed_;
    std::unique_ptr<Blowfish> cipher_;
    XferSocket socket_;
    bool started_ = false;

    std::array<XferHost, kMaxHosts> hosts_;
    std::atomic<int32_t> host_count_{0};
    std::atomic<int32_t> status_{XFER_SENDER_CREATED};
    std::atomic<uint32_t> bytes_sent_{0};

    // Set by Start, then the thread's own.
    uint32_t tx_id_ = 0;
    uint64_t size_ = 0;
    uint32_t blocks_ = 0;
    uint32_t sections_ = 0;
    std::chrono::microseconds gap_{0};
    std::vector<uint8_t> resend_;  // 1 per block to send again
    platform::UniqueFd file_;
    XferClock::time_point keep_alive_deadline_;
    XferClock::time_point data_start_;
    std::chrono::seconds budget_{0};
    bool host_event_sent_ = false;
};

}  // namespace torvex
