#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "foundation/blowfish.h"
#include "tests/support/loopback_networks.h"
#include "transfer/udp_xfer_packet.h"
#include "transfer/xfer_engine_owner.h"
#include "transfer/xfer_socket.h"

namespace torvex::test {

// How long a test waits for something that should happen at once; only a failing test waits so
// long.
inline constexpr std::chrono::seconds kPatience{60};

// Fast protocol timing for tests: waits and time-outs ten times shorter, pacing a thousand.
inline constexpr XferTiming kFastTiming{1000.0, 10.0};

// Addresses of one test: 127.77.N.x with N drawn once, so that tests in parallel keep apart.
class TestNet {
public:
    TestNet() : net_(std::to_string(DrawTestNetwork())) {}
    std::string Host(int x) const { return "127.77." + net_ + "." + std::to_string(x); }

private:
    std::string net_;
};

// The events an engine sent, in order, with a wait for the next one.
class RecordingOwner : public XferEngineOwner {
public:
    void OnEngineEvent(int32_t code) override {
        std::lock_guard lock(mutex_);
        events_.push_back(code);
        changed_.notify_all();
    }

    bool WaitFor(int32_t code) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, kPatience, [&] {
            return std::find(events_.begin(), events_.end(), code) != events_.end();
        });
    }

    bool Has(int32_t code) const {
        std::lock_guard lock(mutex_);
        return std::find(events_.begin(), events_.end(), code) != events_.end();
    }

    std::vector<int32_t> Events() const {
        std::lock_guard lock(mutex_);
        return events_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<int32_t> events_;
};

// The other side of an engine, played by the test, packet by packet.
class XferTestPeer {
public:
    explicit XferTestPeer(const std::string& ip, const std::string& key = "", uint16_t port = 0)
        : cipher_(MakeXferCipher(key)) {
        open_ = socket_.Open(*XferAddress::Parse(ip, port));
    }

    bool IsOpen() const { return open_; }
    uint16_t Port() const { return socket_.LocalPort(); }

    bool Send(const UdpXferPacket& packet, const std::string& ip, uint16_t port) {
        return socket_.Send(packet, cipher_.get(), *XferAddress::Parse(ip, port));
    }

    // The next packet other than a keep-alive, with where it came from.
    std::optional<UdpXferPacket> Next(XferAddress* source = nullptr,
                                      std::chrono::milliseconds within = kPatience) {
        const auto deadline = XferClock::now() + within;
        while (socket_.Wait(deadline) == XferSocket::WaitResult::kDatagram) {
            XferWire wire;
            XferAddress from;
            int error = 0;
            const auto length = socket_.Receive(wire, from, error);
            const auto packet =
                length ? DecodeXferPacket(std::span(wire.data(), *length), cipher_.get())
                       : std::nullopt;
            if (packet && packet->magic == kXferMagic) {
                if (source != nullptr) {
                    *source = from;
                }
                return packet;
            }
        }
        return std::nullopt;
    }

    // The next packet of the function; others are skipped.
    std::optional<UdpXferPacket> Expect(uint32_t function, XferAddress* source = nullptr) {
        while (auto packet = Next(source)) {
            if (packet->function == function) {
                return packet;
            }
        }
        return std::nullopt;
    }

private:
    std::unique_ptr<Blowfish> cipher_;
    XferSocket socket_;
    bool open_ = false;
};

// A file of pseudo-random bytes.
inline void WriteTestFile(const std::filesystem::path& path, std::size_t size, uint32_t seed = 1) {
    std::mt19937_64 random(seed);
    std::vector<uint64_t> words(size / 8 + 1);
    std::generate(words.begin(), words.end(), std::ref(random));
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(words.data()), static_cast<std::streamsize>(size));
}

inline std::vector<char> ReadTestFile(const std::filesystem::path& path) {
    std::error_code error;
    std::vector<char> bytes(std::filesystem::file_size(path, error));
    std::ifstream(path, std::ios::binary)
        .read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

}  // namespace torvex::test
