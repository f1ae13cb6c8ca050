#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "platform/audio_backend.h"
#include "services/icy_metadata.h"

namespace torvex {

// One internet radio stream: an HTTP(S) request with "Icy-MetaData: 1", read on a thread of its
// own into a bounded buffer that the player drains. The station's ICY headers and the metadata
// texts inside the body are taken out; only the audio reaches the buffer. While the buffer is
// full the download waits, so the station is read at the pace the player plays it.
class RadioStream : public platform::AudioByteSource {
public:
    static constexpr std::size_t kDefaultBufferBytes = 64 * 1024;
    // Called with each metadata text that differs from the one before.
    using MetaHandler = std::function<void(std::string_view meta)>;

    explicit RadioStream(std::size_t buffer_bytes = kDefaultBufferBytes);
    ~RadioStream() override;

    RadioStream(const RadioStream&) = delete;
    RadioStream& operator=(const RadioStream&) = delete;

    // Connects and waits for the answer's head. False for an address that is not http or https,
    // a connection that fails, an answer other than 200, or a Cancel meanwhile.
    bool Open(const std::string& url);

    // Percent of the buffer that holds audio not yet played; nothing once the download failed or
    // the stream was cancelled. 100 once the station has ended the stream.
    std::optional<uint32_t> Fill() const;
    // The station's ICY headers; nothing when the answer had none.
    std::optional<IcyStationInfo> StationInfo() const;
    // Hands the current metadata text (when there is one) and each later change to handler.
    void StartMetaSync(MetaHandler handler);

    std::size_t Read(std::span<uint8_t> out) override;
    void Cancel() override;

private:
    friend struct RadioStreamCallbacks;

    // The download thread; url is copied into it.
    void Download(std::string url);
    // From the download thread.
    // False ends the transfer: an answer other than 200 (redirections are followed).
    bool OnHeaderLine(std::string_view line);
    bool OnHeadEnd();
    bool OnBody(std::span<const uint8_t> bytes);
    void OnAudio(std::span<const uint8_t> bytes);
    void OnMeta(std::string_view meta);

    const std::size_t capacity_;
    mutable std::mutex lock_;
    std::condition_variable changed_;
    enum class State { kIdle, kConnecting, kOpen, kEnded, kFailed } state_ = State::kIdle;
    bool cancelled_ = false;
    std::deque<uint8_t> buffer_;
    uint64_t downloaded_ = 0;
    uint64_t played_ = 0;
    std::optional<IcyStationInfo> station_;
    uint32_t meta_interval_ = 0;
    int response_code_ = 0;
    std::unique_ptr<IcyBodyReader> body_;
    std::string meta_;
    // Serialises the handler's calls: the first text from StartMetaSync, the rest from the
    // download thread.
    std::mutex meta_handler_lock_;
    MetaHandler meta_handler_;
    std::thread thread_;
};

// True for an address the radio may open: http or https.
bool IsRadioAddress(std::string_view url);

}  // namespace torvex
