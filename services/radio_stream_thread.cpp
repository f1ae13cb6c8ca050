/*
 * Takes one radio station from a list of addresses to playing sound, on a thread of its own. Run
 * hands the first stream that opens to the player, polls its fill level, then posts the station's
 * headers and starts playback. The thread and Stop share opening_ under opening_lock_, so a
 * connection in progress can be cancelled from outside. Post drops a status once the thread is
 * stopping.
 */
#include "services/radio_stream_thread.h"

#include <optional>
#include <utility>

#include "commands/command_worker.h"
#include "services/audio_player.h"
#include "services/radio_stream.h"

namespace torvex {

RadioStreamThread::RadioStreamThread(AudioPlayer& player, CommandWorker* owner,
                                     std::list<std::string> urls, uint64_t generation)
    : ThreadBase("radio stream reader"),
      player_(player),
      owner_(owner),
      urls_(std::move(urls)),
      generation_(generation) {
    started_ = Start();
}

// Joins here because Run uses members of this class, which are gone by the time the base
// destructor runs.
RadioStreamThread::~RadioStreamThread() {
    Stop();
    Join();
}

void RadioStreamThread::Stop() {
    // Must precede the lock: OpenFirst checks IsStopping under that lock, so it either sees the
    // stop or has already left its stream in opening_ to be cancelled.
    Shutdown();
    std::lock_guard lock(opening_lock_);
    if (opening_) {
        opening_->Cancel();
    }
}

void RadioStreamThread::Post(uint32_t status, RadioStatusTexts texts) {
    if (owner_ != nullptr && !IsStopping()) {
        owner_->Post(std::make_unique<RadioStatusCommand>(status, generation_, std::move(texts)));
    }
}

std::shared_ptr<RadioStream> RadioStreamThread::OpenFirst() {
    for (const std::string& url : urls_) {
        auto stream = std::make_shared<RadioStream>(player_.RadioBufferBytes());
        {
            std::lock_guard lock(opening_lock_);
            if (IsStopping()) {
                return nullptr;
            }
            opening_ = stream;
        }
        // Runs without the lock, since Stop needs it to cancel this very call.
        const bool opened = stream->Open(url);
        {
            std::lock_guard lock(opening_lock_);
            opening_.reset();
        }
        if (opened) {
            return stream;
        }
    }
    return nullptr;
}

bool RadioStreamThread::WaitBuffered() {
    while (!IsStopping()) {
        const std::optional<uint32_t> fill = player_.RadioFill(generation_);
        if (!fill) {
            return false;
        }
        if (*fill >= kPlayAtFillPercent) {
            return true;
        }
        // Waits on the stop event instead of sleeping, so a stop need not sit out the interval.
        StopEvent().Wait(kPollMs);
    }
    return false;
}

void RadioStreamThread::Run() {
    std::shared_ptr<RadioStream> stream = OpenFirst();
    if (IsStopping()) {
        return;
    }
    if (!stream || !player_.SetRadioStream(generation_, stream)) {
        Post(RADIO_STATUS_FAILED);
        return;
    }
    Post(RADIO_STATUS_CONNECTED);
    if (!WaitBuffered()) {
        Post(RADIO_STATUS_FAILED);
        return;
    }
    if (const std::optional<IcyStationInfo> info = stream->StationInfo()) {
        RadioStatusTexts texts;
        texts.name = info->name;
        texts.genre = info->genre;
        texts.url = info->url;
        texts.bit_rate = info->bit_rate;
        Post(RADIO_STATUS_STATION_INFO, std::move(texts));
    }
    player_.StartMetaSync(generation_);
    player_.PlayRadioStream(generation_);
    Post(RADIO_STATUS_PLAYING);
}

}  // namespace torvex
