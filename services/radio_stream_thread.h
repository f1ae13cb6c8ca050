#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>

#include "foundation/thread_base.h"
#include "services/radio_status_command.h"

namespace torvex {

class AudioPlayer;
class CommandWorker;
class RadioStream;

// Opens a station: tries its addresses in order, waits until the stream is buffered, reports the
// station's headers and title, starts playing and ends. Each step is posted to the owner queue as
// a RadioStatusCommand of its generation. Stop ends it promptly at any step; a stopped reader
// posts nothing more.
class RadioStreamThread : public ThreadBase {
public:
    static constexpr uint32_t kPlayAtFillPercent = 75;
    static constexpr uint32_t kPollMs = 50;

    // Starts the thread.
    RadioStreamThread(AudioPlayer& player, CommandWorker* owner, std::list<std::string> urls,
                      uint64_t generation);
    ~RadioStreamThread() override;

    // Asks the thread to end, cancelling a connection in progress; then wait with Join.
    void Stop();
    bool Started() const { return started_; }

protected:
    void Run() override;

private:
    void Post(uint32_t status, RadioStatusTexts texts = {});
    // The first address that opens; null when none does or when stopped.
    std::shared_ptr<RadioStream> OpenFirst();
    // True once the buffer is full enough; false when the stream failed or the reader is stopped.
    bool WaitBuffered();

    AudioPlayer& player_;
    CommandWorker* owner_;
    const std::list<std::string> urls_;
    const uint64_t generation_;
    std::mutex opening_lock_;
    std::shared_ptr<RadioStream> opening_;
    bool started_ = false;
};

}  // namespace torvex
