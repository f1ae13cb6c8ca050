/*
 * Downloads a radio stream with libcurl on its own thread and passes the audio to a reader through
 * a bounded buffer. Open starts the thread and waits until the answer's head is accepted or the
 * attempt fails. Header lines set the status, station details and metadata interval; body pieces
 * then go through an IcyBodyReader, which calls OnAudio and OnMeta. A full buffer holds the
 * download back and an empty one makes Read wait, both on changed_ under lock_. Cancelling is
 * final and wakes all waiters.
 */
#include "services/radio_stream.h"

#include <curl/curl.h>

#include <algorithm>
#include <utility>

#include "foundation/text_helpers.h"

namespace torvex {

namespace {

constexpr long kConnectTimeoutSeconds = 10;
constexpr long kMaxRedirects = 3;

// The code of a status line, "HTTP/1.1 200 OK" or "ICY 200 OK"; 0 when there is none.
int StatusCode(std::string_view line) {
    const std::size_t blank = line.find(' ');
    // Three characters must follow the blank: "ICY 200" has its blank at 3 and is 7 long, just
    // enough, while "ICY 20" gives 0.
    if (blank == std::string_view::npos || line.size() < blank + 4) {
        return 0;
    }
    int code = 0;
    for (const char digit : line.substr(blank + 1, 3)) {
        if (digit < '0' || digit > '9') {
            return 0;
        }
        code = code * 10 + (digit - '0');
    }
    return code;
}

}  // namespace

// libcurl's callbacks, which hand each piece to the stream they were given.
struct RadioStreamCallbacks {
    static size_t Header(char* data, size_t size, size_t count, void* user) {
        const std::string_view line(data, size * count);
        // libcurl aborts the transfer when a callback reports fewer bytes than it was given, so 0
        // is how the stream stops it.
        return static_cast<RadioStream*>(user)->OnHeaderLine(line) ? size * count : 0;
    }
    static size_t Body(char* data, size_t size, size_t count, void* user) {
        const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(data), size * count);
        return static_cast<RadioStream*>(user)->OnBody(bytes) ? size * count : 0;
    }
    // libcurl calls this even while no data arrives, so a cancelled stream ends on a silent
    // connection too; a nonzero result aborts the transfer.
    static int Progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
        auto* stream = static_cast<RadioStream*>(user);
        std::lock_guard lock(stream->lock_);
        return stream->cancelled_ ? 1 : 0;
    }
};

bool IsRadioAddress(std::string_view url) {
    const std::string lower = ToLower(url.substr(0, 8));
    return lower.starts_with("http://") || lower.starts_with("https://");
}

RadioStream::RadioStream(std::size_t buffer_bytes)
    : capacity_(std::max<std::size_t>(buffer_bytes, 1)) {}

RadioStream::~RadioStream() {
    // Cancelling must come before the join: the download thread may be waiting for room in a full
    // buffer and would otherwise never finish.
    Cancel();
    if (thread_.joinable()) {
        thread_.join();
    }
}

bool RadioStream::Open(const std::string& url) {
    if (!IsRadioAddress(url)) {
        return false;
    }
    std::unique_lock lock(lock_);
    // No state leads back to kIdle, so a stream opens at most once; another attempt needs a new
    // object.
    if (state_ != State::kIdle || cancelled_) {
        return false;
    }
    state_ = State::kConnecting;
    thread_ = std::thread(&RadioStream::Download, this, url);
    changed_.wait(lock, [this] { return state_ != State::kConnecting || cancelled_; });
    return state_ == State::kOpen && !cancelled_;
}

void RadioStream::Download(std::string url) {
    CURL* curl = curl_easy_init();
    if (curl == nullptr) {
        std::lock_guard lock(lock_);
        state_ = State::kFailed;
        changed_.notify_all();
        return;
    }
    curl_slist* headers = curl_slist_append(nullptr, "Icy-MetaData: 1");
    // SHOUTcast stations answer with this status line instead of an HTTP one.
    curl_slist* aliases = curl_slist_append(nullptr, "ICY 200 OK");
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, kMaxRedirects);
    // Only connecting is limited. A limit on the whole transfer would cut off a station that plays
    // for long.
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
    // Keeps libcurl from using signals for its timeouts, which does not suit a program with
    // several threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_HTTP200ALIASES, aliases);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, RadioStreamCallbacks::Header);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, RadioStreamCallbacks::Body);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, RadioStreamCallbacks::Progress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, this);
    const CURLcode result = curl_easy_perform(curl);
    curl_easy_cleanup(curl);
    // libcurl does not copy these lists, so they must outlive the transfer and are freed after the
    // handle.
    curl_slist_free_all(headers);
    curl_slist_free_all(aliases);

    std::lock_guard lock(lock_);
    // A stream that was playing and ends cleanly plays out what it holds.
    state_ = result == CURLE_OK && state_ == State::kOpen ? State::kEnded : State::kFailed;
    // Wakes Open when the transfer ended before a head was accepted, and a Read waiting on an
    // empty buffer.
    changed_.notify_all();
}

bool RadioStream::OnHeaderLine(std::string_view line) {
    if (line == "\r\n" || line == "\n") {
        return OnHeadEnd();
    }
    std::lock_guard lock(lock_);
    if (line.starts_with("HTTP/") || line.starts_with("ICY ")) {
        // A new answer (after a redirection) starts afresh.
        response_code_ = StatusCode(line);
        station_.reset();
        meta_interval_ = 0;
        return true;
    }
    // The station details come into being with the first line that ReadIcyHeader takes, so
    // StationInfo stays empty for a server that sends none.
    if (!station_) {
        IcyStationInfo info;
        if (ReadIcyHeader(line, info)) {
            station_ = std::move(info);
            return true;
        }
    } else if (ReadIcyHeader(line, *station_)) {
        return true;
    }
    if (const std::optional<uint32_t> interval = ReadIcyMetaInterval(line)) {
        meta_interval_ = *interval;
    }
    return true;
}

bool RadioStream::OnHeadEnd() {
    std::lock_guard lock(lock_);
    // The head of a redirection is let through so that libcurl can follow it; the next status line
    // then clears what this one set.
    if (response_code_ >= 300 && response_code_ < 400) {
        return true;
    }
    if (response_code_ != 200 || cancelled_) {
        return false;
    }
    // The reader is made only now because the interval may stand in any header line, and it must
    // be known before the first body byte.
    body_ = std::make_unique<IcyBodyReader>(
        meta_interval_, [this](std::span<const uint8_t> audio) { OnAudio(audio); },
        [this](std::string_view meta) { OnMeta(meta); });
    state_ = State::kOpen;
    changed_.notify_all();
    return true;
}

bool RadioStream::OnBody(std::span<const uint8_t> bytes) {
    {
        std::lock_guard lock(lock_);
        if (cancelled_ || !body_) {
            return false;
        }
    }
    // Fed without lock_, because OnAudio and OnMeta take it themselves and would deadlock. The
    // download thread alone sets and uses body_.
    body_->Feed(bytes);
    std::lock_guard lock(lock_);
    return !cancelled_;
}

void RadioStream::OnAudio(std::span<const uint8_t> bytes) {
    while (!bytes.empty()) {
        std::unique_lock lock(lock_);
        changed_.wait(lock, [this] { return cancelled_ || buffer_.size() < capacity_; });
        if (cancelled_) {
            return;
        }
        // A piece larger than the free room goes in by parts: with capacity 10, 8 bytes held and 5
        // arriving, 2 go in now and 3 wait until Read makes room.
        const std::size_t take = std::min(capacity_ - buffer_.size(), bytes.size());
        buffer_.insert(buffer_.end(), bytes.begin(), bytes.begin() + static_cast<long>(take));
        downloaded_ += take;
        bytes = bytes.subspan(take);
        changed_.notify_all();
    }
}

void RadioStream::OnMeta(std::string_view meta) {
    // Held from the change to its delivery: a handler set meanwhile gets each title once, either
    // as the current one or from here.
    std::lock_guard handler_lock(meta_handler_lock_);
    {
        std::lock_guard lock(lock_);
        if (meta == meta_) {
            return;
        }
        meta_ = meta;
    }
    // Called without lock_, so a handler may ask for Fill or StationInfo, but not call
    // StartMetaSync, whose lock is still held here.
    if (meta_handler_) {
        meta_handler_(meta);
    }
}

std::optional<uint32_t> RadioStream::Fill() const {
    std::lock_guard lock(lock_);
    if (cancelled_ || state_ == State::kFailed || state_ == State::kIdle) {
        return std::nullopt;
    }
    if (state_ == State::kEnded) {
        // No more audio will come, so a caller waiting for a certain fill must not be held up by a
        // short remainder.
        return 100;
    }
    // What is buffered never exceeds the capacity, which is at least 1: no wrap, no zero divisor.
    return static_cast<uint32_t>((downloaded_ - played_) * 100 / capacity_);
}

std::optional<IcyStationInfo> RadioStream::StationInfo() const {
    std::lock_guard lock(lock_);
    return station_;
}

void RadioStream::StartMetaSync(MetaHandler handler) {
    // The handler lock is taken before lock_, in the same order as in OnMeta; the reverse order
    // could deadlock the two.
    std::lock_guard handler_lock(meta_handler_lock_);
    std::string current;
    {
        std::lock_guard lock(lock_);
        current = meta_;
    }
    meta_handler_ = std::move(handler);
    if (!current.empty()) {
        meta_handler_(current);
    }
}

std::size_t RadioStream::Read(std::span<uint8_t> out) {
    std::unique_lock lock(lock_);
    // After the end or a failure the remaining bytes are still handed out, and only then 0; after
    // a cancel it is 0 at once, whatever is held.
    changed_.wait(lock, [this] {
        return cancelled_ || !buffer_.empty() || state_ == State::kEnded ||
               state_ == State::kFailed;
    });
    if (cancelled_) {
        return 0;
    }
    const std::size_t take = std::min(out.size(), buffer_.size());
    std::copy_n(buffer_.begin(), take, out.begin());
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<long>(take));
    played_ += take;
    // Tells OnAudio that there is room again.
    changed_.notify_all();
    return take;
}

void RadioStream::Cancel() {
    std::lock_guard lock(lock_);
    cancelled_ = true;
    changed_.notify_all();
}

}  // namespace torvex
