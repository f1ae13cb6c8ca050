#include "net/stun_client.h"

#include <fcntl.h>
#include <poll.h>

#include <algorithm>

#include <array>
#include <cerrno>
#include <cstring>
#include <thread>
#include <vector>

#include "net/stun_codec.h"
#include "net/stun_socket.h"
#include "platform/log.h"
#include "platform/unique_fd.h"

namespace torvex {
namespace {

using platform::UniqueFd;

constexpr std::size_t kReceiveBuffer = 2048;

// These values index kTestNumber and the answered flags, so both follow this order; kTestCount
// doubles as the result for no test.
enum Test { kI, kI2, kII, kIII, kHairpin, kTestCount };

constexpr std::array<int, kTestCount> kTestNumber = {kStunTestI, kStunTestI2, kStunTestII,
                                                     kStunTestIII, kStunTestHairpin};

// One request that went out. Entries stay after a resend, so a late answer to an earlier round
// still finds its id.
struct SentRequest {
    StunTransactionId id;
    Test test;
    int socket;
};

std::string Flag(bool value) {
    return value ? "true" : "false";
}

// One run of the tests: its two sockets, what it sent and what came back.
class NatTestRun {
public:
    // The sockets move in and close with the run. timings is kept by reference and must outlive
    // it.
    NatTestRun(const StunEndpoint& server, bool verbose, const NatTestTimings& timings, int port,
               UniqueFd first, UniqueFd second)
        : server_(server),
          verbose_(verbose),
          timings_(timings),
          port_(port),
          sockets_{std::move(first), std::move(second)},
          i2_destination_(server) {}

    // False when waiting failed. A pass ends when its time is up, whatever arrived meanwhile;
    // only an answer starts the passes again, and the limit ends the exchange in any case.
    bool Exchange(bool* preserve_port, int* mapped_port, StunEndpoint* mapped) {
        using Clock = std::chrono::steady_clock;
        const Clock::time_point end = Clock::now() + timings_.limit;
        // With the default first_wait of 0 the first turn of the loop finds the pass over and
        // sends at once.
        Clock::time_point pass_end = Clock::now() + timings_.first_wait;
        int passes = 0;
        while (passes < timings_.quiet_passes) {
            const Clock::time_point now = Clock::now();
            if (now >= end) {
                LogLine("The NAT test ends at its time limit");
                break;
            }
            if (now >= pass_end) {
                ++passes;
                SendRound();
                // Taken after SendRound, whose pauses would otherwise eat into the wait: four
                // requests at the default 10 ms gap would cost 40 ms of the 150.
                pass_end = Clock::now() + timings_.wait;
                continue;
            }
            std::array<pollfd, 2> ready = {pollfd{sockets_[0].get(), POLLIN, 0},
                                           pollfd{sockets_[1].get(), POLLIN, 0}};
            // Both ends lie ahead of now here, so rounding up gives at least 1 ms. Rounding down
            // would turn the last fraction of a millisecond into a zero timeout and make the loop
            // spin.
            const auto wait =
                std::chrono::ceil<std::chrono::milliseconds>(std::min(pass_end, end) - now);
            const int count = poll(ready.data(), ready.size(), static_cast<int>(wait.count()));
            if (count < 0) {
                // A signal is no failure; the loop recomputes the remaining time, so interruptions
                // do not lengthen the pass.
                if (errno == EINTR) {
                    continue;
                }
                LogLine("Error " + std::to_string(errno) + " " + std::strerror(errno) +
                        " in select");
                return false;
            }
            for (int index = 0; index < 2; ++index) {
                if (ready[index].revents != 0 &&
                    ReceiveAnswer(index, preserve_port, mapped_port, mapped)) {
                    // Test I's first answer supplies the mapping, so the count restarts and the
                    // follow-up tests get a full set of passes. Duplicates do not return true, so
                    // this happens once at most in a run.
                    passes = 0;
                    pass_end = Clock::now() + timings_.first_wait;
                }
            }
        }
        return true;
    }

    bool Answered(Test test) const { return answered_[test]; }
    const StunEndpoint& Mapping() const { return mapping_; }
    bool MappingSame() const { return mapping_same_; }

private:
    void Send(int socket, const StunEndpoint& destination, Test test) {
        SentRequest request{{}, test, socket};
        if (StunClient::SendTest(sockets_[socket].get(), destination, "", "", kTestNumber[test],
                                 verbose_, request.id)) {
            sent_.push_back(request);
        }
        std::this_thread::sleep_for(timings_.send_gap);
    }

    void SendRound() {
        if (!answered_[kI]) {
            Send(0, server_, kI);
        }
        // A zero address means that test I's answer named no changed address; I(2) is then left
        // out and the mapping counts as unchanged.
        if (answered_[kI] && !answered_[kI2] && i2_destination_.address != 0 &&
            i2_destination_.port != 0) {
            Send(0, i2_destination_, kI2);
        }
        // Tests II and III leave from the second socket. I(2) sends from the first one to the
        // other address, which can open the NAT for replies from there and would let test II
        // succeed on a NAT that filters by address.
        if (!answered_[kII]) {
            Send(1, server_, kII);
        }
        if (!answered_[kIII]) {
            Send(1, server_, kIII);
        }
        if (answered_[kI] && !answered_[kHairpin] && mapping_.address != 0 && mapping_.port != 0) {
            Send(0, mapping_, kHairpin);
        }
    }

    // Where the answer to each test must come from: the server for test I, the changed address
    // for I(2), the other address or port that the change request asked for, and our own public
    // mapping for the hairpin, which returns our request itself.
    bool FromExpectedSource(Test test, const StunEndpoint& source) const {
        switch (test) {
            case kI:
                return source == server_;
            case kI2:
                return source == i2_destination_;
            case kII:
                // The request asked for another address alone, so the port must still be the
                // server's; test III is the reverse.
                return source.address != server_.address && source.port == server_.port;
            case kIII:
                return source.address == server_.address && source.port != server_.port;
            case kHairpin:
                return source == mapping_;
            default:
                return false;
        }
    }

    // The test that a datagram on the socket answers, or kTestCount when it answers none.
    Test Match(int socket, const StunRecord& record, const StunEndpoint& source) const {
        for (const SentRequest& request : sent_) {
            if (request.socket != socket || request.id != record.id) {
                continue;
            }
            const uint16_t expected =
                request.test == kHairpin ? kStunBindingRequest : kStunBindingResponse;
            if (record.message_type != expected || !FromExpectedSource(request.test, source)) {
                return kTestCount;
            }
            // The mapped address is read from the answers to these two tests alone; for II and III
            // arrival itself is the result.
            const bool needs_mapping = request.test == kI || request.test == kI2;
            if (needs_mapping && !record.has_mapped_address) {
                return kTestCount;
            }
            return request.test;
        }
        return kTestCount;
    }

    // True when the datagram was test I's first answer, which starts the follow-up round.
    bool ReceiveAnswer(int socket, bool* preserve_port, int* mapped_port, StunEndpoint* mapped) {
        std::array<uint8_t, kReceiveBuffer> buffer;
        std::size_t length = 0;
        StunEndpoint source;
        StunRecord record;
        if (!StunSocket::Receive(sockets_[socket].get(), buffer, length, source.address,
                                 source.port, verbose_) ||
            !StunCodec::Parse(std::span(buffer.data(), length), record, verbose_)) {
            return false;
        }
        if (verbose_) {
            LogLine("Received message of type " + std::to_string(record.message_type) +
                    "  id=" + std::to_string(record.id[0]));
        }

        const Test test = Match(socket, record, source);
        if (test == kTestCount || answered_[test]) {
            return false;
        }
        answered_[test] = true;
        if (test == kI2) {
            // mapping_ is already set, since I(2) is sent only after test I's answer. A NAT that
            // chose another mapping for the other destination makes this false.
            mapping_same_ = record.mapped_address.endpoint == mapping_;
        }
        if (test != kI) {
            return false;
        }

        mapping_ = record.mapped_address.endpoint;
        if (preserve_port != nullptr) {
            *preserve_port = mapping_.port == port_;
            if (mapped_port != nullptr) {
                *mapped_port = mapping_.port;
            }
        }
        i2_destination_.address =
            record.has_changed_address ? record.changed_address.endpoint.address : 0;
        if (mapped != nullptr) {
            *mapped = mapping_;
        }
        return true;
    }

    const StunEndpoint server_;
    const bool verbose_;
    const NatTestTimings& timings_;
    const int port_;
    std::array<UniqueFd, 2> sockets_;
    std::array<bool, kTestCount> answered_{};
    std::vector<SentRequest> sent_;
    StunEndpoint i2_destination_;
    StunEndpoint mapping_;
    // Stays true when I(2) gets no answer, so silence alone does not yield NAT_SYMMETRIC.
    bool mapping_same_ = true;
};

}  // namespace

// test_number sets the change flags, 2 asking for another address and 3 for another port, and
// marks byte 0 of the id. id is filled in even when the send fails.
bool StunClient::SendTest(int socket, const StunEndpoint& destination, std::string_view user_name,
                          std::string_view password, int test_number, bool verbose,
                          StunTransactionId& id) {
    StunRecord request;
    StunCodec::BuildBindingRequest(request, user_name, test_number == kStunTestIII,
                                   test_number == kStunTestII, test_number);
    id = request.id;
    std::array<uint8_t, kReceiveBuffer> buffer;
    const int length = StunCodec::Encode(request, buffer, password, verbose);
    if (verbose) {
        LogLine("About to send msg of len " + std::to_string(length) + " to " +
                StunEndpointText(destination));
    }
    return length > 0 && StunSocket::Send(socket, std::span(buffer.data(), length),
                                          destination.address, destination.port, verbose);
}

int StunClient::RunNatTest(const StunEndpoint& server, bool verbose, bool* preserve_port,
                           bool* hairpin, int port, StunEndpoint* mapped, int* mapped_port,
                           const std::string& bind_address, int held_socket) const {
    if (hairpin != nullptr) {
        *hairpin = false;
    }
    if (port == 0) {
        port = StunCodec::RandomPort();
    }

    // mapped is read here as input, before the exchange overwrites it with the public mapping.
    const uint32_t interface_address = mapped != nullptr ? mapped->address : 0;
    UniqueFd first;
    UniqueFd second;
    // The pair must fit below 65536, or the second socket would take any free port.
    if (port > 0 && port < 0xFFFF) {
        // The run closes its sockets; a copy of the held one leaves the caller's open.
        first.reset(held_socket >= 0 ? fcntl(held_socket, F_DUPFD_CLOEXEC, 0)
                                     : StunSocket::Open(static_cast<uint16_t>(port),
                                                        interface_address, verbose, bind_address));
        second.reset(StunSocket::Open(static_cast<uint16_t>(port + 1), interface_address, verbose,
                                      bind_address));
    }
    if (!first.valid() || !second.valid()) {
        LogLine("Some problem opening port/interface to send on");
        return NAT_FAILURE;
    }

    NatTestRun run(server, verbose, settings_.timings, port, std::move(first), std::move(second));
    if (!run.Exchange(preserve_port, mapped_port, mapped)) {
        return NAT_FAILURE;
    }

    bool behind_nat = false;
    if (run.Answered(kI)) {
        const uint32_t address = run.Mapping().address;
        if (settings_.own_address) {
            behind_nat = !settings_.own_address(address);
        } else {
            UniqueFd probe(StunSocket::Open(0, address, false, bind_address));
            behind_nat = !probe.valid();
        }
    }
    if (verbose) {
        LogLine("test I = " + Flag(run.Answered(kI)));
        LogLine("test II = " + Flag(run.Answered(kII)));
        LogLine("test III = " + Flag(run.Answered(kIII)));
        LogLine("test I(2) = " + Flag(run.Answered(kI2)));
        LogLine("is nat  = " + Flag(behind_nat));
        LogLine("mapped IP same = " + Flag(run.MappingSame()));
    }
    if (hairpin != nullptr) {
        *hairpin = run.Answered(kHairpin);
    }

    if (!run.Answered(kI)) {
        return NAT_BLOCKED;
    }
    if (!behind_nat) {
        return run.Answered(kII) ? NAT_OPEN : NAT_SYMMETRIC_FIREWALL;
    }
    if (run.Answered(kII)) {
        return NAT_FULL_CONE;
    }
    if (!run.MappingSame()) {
        return NAT_SYMMETRIC;
    }
    return run.Answered(kIII) ? NAT_RESTRICTED : NAT_PORT_RESTRICTED;
}

}  // namespace torvex
