#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace torvex::test {

// A radio station on loopback: answers a request for "/station.pls" with a playlist naming its
// stream, and every other request with "ICY 200 OK", the station headers
// and the audio bytes given, over and over, with a metadata block after every metaint bytes
// carrying StreamTitle='<title>'; (empty blocks while the title is unchanged). Stopped with the
// object.
class IcyStreamServer {
public:
    struct Options {
        std::string address;  // 127.77.N.x
        std::vector<uint8_t> audio;
        std::vector<std::string> headers = {"icy-name:Jazz FM", "icy-br:128"};
        uint32_t metaint = 4096;
        std::string title = "A - B";
        int status = 200;
        // Sends the head and this many audio bytes, then nothing more (a stalled station).
        std::size_t stall_after = SIZE_MAX;
        // Audio bytes a second, as a station sends them while it broadcasts, so that a new
        // title reaches the listener within seconds; 0 sends as fast as the listener takes them.
        uint32_t bytes_per_second = 0;
    };

    explicit IcyStreamServer(Options options);
    ~IcyStreamServer();

    IcyStreamServer(const IcyStreamServer&) = delete;
    IcyStreamServer& operator=(const IcyStreamServer&) = delete;

    // "http://address:port/stream"; empty when the server could not start.
    std::string Url() const;
    // "http://address:port/station.pls", a playlist of Url(); empty when the server could not
    // start.
    std::string PlaylistUrl() const;
    // The title that the next metadata block carries.
    void SetTitle(std::string title);
    // Requests taken so far; and whether the last one asked for metadata.
    int Requests() const;
    bool AskedForMetadata() const;
    // Waits up to 10 s until the head of a connection has been sent.
    bool WaitForConnection();

private:
    void Accept();
    void Serve(int fd);

    Options options_;
    int listener_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    mutable std::mutex lock_;
    std::condition_variable changed_;
    int requests_ = 0;
    int heads_sent_ = 0;
    bool asked_for_metadata_ = false;
    std::vector<int> clients_;
    std::vector<std::thread> threads_;
    std::thread acceptor_;
};

// Encodes `seconds` of a 440 Hz tone at 44100 Hz as MP3 (128 kbit/s) with the lame encoder;
// empty when that fails.
std::vector<uint8_t> MakeToneMp3(const std::filesystem::path& folder, int seconds = 1);

}  // namespace torvex::test
