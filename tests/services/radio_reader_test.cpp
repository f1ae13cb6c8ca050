/*
 * Plays radio through a real AudioPlayer from local stream servers and checks the statuses it
 * posts. These travel as commands through the CommandWorker inside StatusLog, whose dispatcher
 * copies them into a list under a lock; the test thread waits for a number of them and then reads
 * a copy. A generation number ties each status to the PlayRadio call it came from, which is how
 * the tests tell a replaced or stopped station from the current one. The player has to shut down
 * before the log's worker goes away.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <list>
#include <mutex>
#include <string>
#include <vector>

#include "commands/command_worker.h"
#include "platform/headless/file_audio_backend.h"
#include "platform/headless/scripted_audio_devices.h"
#include "services/audio_player.h"
#include "services/radio_status_command.h"
#include "services/radio_stream.h"
#include "tests/support/icy_stream_server.h"
#include "tests/support/temp_folder.h"

namespace torvex {
namespace {

// Holds copies of a command's fields, because the command itself is destroyed when Take returns.
struct Status {
    uint32_t status;
    uint64_t generation;
    RadioStatusTexts texts;
};

// The core's command queue as the radio sees it: every status it posts, in order.
class StatusLog {
public:
    StatusLog() {
        // Set before Start, so the worker has somewhere to deliver its first command.
        worker_.SetDispatcher(this, &StatusLog::Take);
        worker_.Start();
    }
    // Stops the worker while the list, lock and condition that Take uses still exist.
    ~StatusLog() { worker_.Stop(); }

    CommandWorker* Worker() { return &worker_; }

    // Waits up to 20 s for count statuses.
    bool WaitFor(std::size_t count) {
        std::unique_lock lock(lock_);
        // The count is a total since the log was made, not since the last wait. More statuses than
        // asked for also satisfy it, and a timeout returns false.
        return changed_.wait_for(lock, std::chrono::seconds(20),
                                 [&] { return statuses_.size() >= count; });
    }

    // Waits until everything posted so far has been taken.
    void Drain() {
        // A timer command serves as a marker: it queues behind the statuses already posted, so
        // once Take has counted it, they are in the list. The decrement below uses the marker up,
        // so that a later Drain waits for its own.
        worker_.Post(std::make_unique<CoreCommand>(CMD_TIMER));
        std::unique_lock lock(lock_);
        changed_.wait_for(lock, std::chrono::seconds(20), [&] { return markers_ > 0; });
        --markers_;
    }

    // Returns a copy, so callers can index and loop over it while the worker goes on appending.
    std::vector<Status> Statuses() {
        std::lock_guard lock(lock_);
        return statuses_;
    }
    std::vector<uint32_t> Codes() {
        std::vector<uint32_t> codes;
        for (const Status& status : Statuses()) {
            codes.push_back(status.status);
        }
        return codes;
    }

private:
    // Runs as the worker's dispatcher, with the log passed back as context. Whatever is not a
    // radio status counts as a Drain marker, so another kind of command on this queue would end a
    // Drain early.
    static void Take(void* context, std::unique_ptr<CoreCommand> command) {
        auto* self = static_cast<StatusLog*>(context);
        std::lock_guard lock(self->lock_);
        if (const auto* radio = dynamic_cast<RadioStatusCommand*>(command.get())) {
            self->statuses_.push_back({radio->status, radio->generation, radio->texts});
        } else {
            ++self->markers_;
        }
        self->changed_.notify_all();
    }

    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<Status> statuses_;
    int markers_ = 0;
    // Declared last, so it is built after the members Take touches and destroyed before them.
    CommandWorker worker_;
};

class RadioReaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        mp3_ = test::MakeToneMp3(folder_.Path());
        ASSERT_FALSE(mp3_.empty()) << "lame could not make the test's MP3";
        player_ = std::make_unique<AudioPlayer>(
            log_.Worker(), "root", std::make_unique<platform::FileAudioBackend>(devices_, ""));
        // The stalled stations below rely on this size: their stall_after of 4096 is a quarter of
        // it, so they get as far as connected but not to playing.
        player_->SetRadioBufferBytes(16384);
        ASSERT_TRUE(player_->Init());
    }
    void TearDown() override {
        // A failed assertion in SetUp skips the test body but still leads here, possibly before
        // the player was made.
        if (player_) {
            player_->Shutdown();
        }
    }

    // Gives a working station that serves the test tone; tests change the result, for example its
    // status or stall_after, before building a server from it.
    test::IcyStreamServer::Options Station(std::string address) {
        test::IcyStreamServer::Options options;
        options.address = std::move(address);
        options.audio = mp3_;
        return options;
    }

    // An address on which nothing listens.
    static std::string RefusingUrl() {
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        // The port stays zero, so bind picks a free one and getsockname reads it back. The socket
        // closes without ever listening, so a connection to that port is refused.
        address.sin_family = AF_INET;
        inet_pton(AF_INET, "127.77.43.2", &address.sin_addr);
        socklen_t length = sizeof address;
        bind(fd, reinterpret_cast<sockaddr*>(&address), length);
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
        close(fd);
        return "http://127.77.43.2:" + std::to_string(ntohs(address.sin_port)) + "/";
    }

    testing::TempFolder folder_;
    std::vector<uint8_t> mp3_;
    platform::ScriptedAudioDevices devices_;
    StatusLog log_;
    std::unique_ptr<AudioPlayer> player_;
};

TEST_F(RadioReaderTest, AStationIsConnectedDescribedTitledPlayedAndRetitled) {
    test::IcyStreamServer station(Station("127.77.43.1"));
    ASSERT_FALSE(station.Url().empty());
    ASSERT_TRUE(player_->PlayRadio(log_.Worker(), {station.Url()}));
    // Four statuses come without further action by the test; the fifth needs SetTitle.
    ASSERT_TRUE(log_.WaitFor(4));
    EXPECT_EQ(log_.Codes(),
              (std::vector<uint32_t>{RADIO_STATUS_CONNECTED, RADIO_STATUS_STATION_INFO,
                                     RADIO_STATUS_TITLE, RADIO_STATUS_PLAYING}));
    EXPECT_TRUE(station.AskedForMetadata());
    const std::vector<Status> statuses = log_.Statuses();
    EXPECT_EQ(statuses[1].texts.name, "Jazz FM");
    EXPECT_EQ(statuses[1].texts.bit_rate, "128");
    EXPECT_EQ(statuses[1].texts.genre, "");
    EXPECT_EQ(statuses[1].texts.url, "");
    EXPECT_EQ(statuses[2].texts.title, "A - B");
    for (const Status& status : statuses) {
        EXPECT_TRUE(player_->IsCurrentRadio(status.generation));
    }

    station.SetTitle("C - D");
    ASSERT_TRUE(log_.WaitFor(5));
    EXPECT_EQ(log_.Statuses()[4].status, RADIO_STATUS_TITLE);
    EXPECT_EQ(log_.Statuses()[4].texts.title, "C - D");
}

TEST_F(RadioReaderTest, AddressesAreTriedInOrderUntilOneOpens) {
    test::IcyStreamServer::Options missing = Station("127.77.43.3");
    missing.status = 404;
    test::IcyStreamServer not_found(missing);
    test::IcyStreamServer station(Station("127.77.43.1"));
    // The first three addresses fail in different ways: an unsupported scheme, a refused
    // connection and a 404 answer. None may post a status, so the first one logged is already the
    // good station's connected.
    ASSERT_TRUE(player_->PlayRadio(
        log_.Worker(), {"ftp://127.77.43.1/x", RefusingUrl(), not_found.Url(), station.Url()}));
    ASSERT_TRUE(log_.WaitFor(4));
    const std::vector<uint32_t> codes = log_.Codes();
    EXPECT_EQ(codes.front(), RADIO_STATUS_CONNECTED);
    EXPECT_EQ(codes.back(), RADIO_STATUS_PLAYING);
    EXPECT_EQ(not_found.Requests(), 1);
    EXPECT_EQ(station.Requests(), 1);
}

TEST_F(RadioReaderTest, NoAddressThatOpensFails) {
    for (const std::list<std::string>& urls :
         {std::list<std::string>{}, std::list<std::string>{RefusingUrl(), "file:///etc/hosts"}}) {
        // The log is shared by both rounds, so the new status sits at the old size: index 0 for
        // the empty list, then index 1. PlayRadio returns true in both, and the failure arrives
        // only as a status.
        const std::size_t before = log_.Statuses().size();
        ASSERT_TRUE(player_->PlayRadio(log_.Worker(), urls));
        ASSERT_TRUE(log_.WaitFor(before + 1));
        EXPECT_EQ(log_.Statuses()[before].status, RADIO_STATUS_FAILED);
    }
}

TEST_F(RadioReaderTest, StoppingWhileBufferingPostsNoFailure) {
    test::IcyStreamServer::Options stalled = Station("127.77.43.1");
    stalled.stall_after = 4096;
    test::IcyStreamServer station(stalled);
    ASSERT_TRUE(player_->PlayRadio(log_.Worker(), {station.Url()}));
    // Waits for connected, so that the stop meets a reader already at work.
    ASSERT_TRUE(log_.WaitFor(1));
    const uint64_t generation = log_.Statuses()[0].generation;
    player_->StopRadio();
    // Without this, a failure still in the queue would be missed by the check below.
    log_.Drain();
    EXPECT_EQ(log_.Codes(), std::vector<uint32_t>{RADIO_STATUS_CONNECTED});
    EXPECT_FALSE(player_->IsCurrentRadio(generation));
}

TEST_F(RadioReaderTest, ANewStationReplacesTheReaderOfTheOldOne) {
    test::IcyStreamServer::Options stalled = Station("127.77.43.1");
    stalled.stall_after = 4096;
    test::IcyStreamServer first(stalled);
    test::IcyStreamServer second(Station("127.77.43.3"));
    ASSERT_TRUE(player_->PlayRadio(log_.Worker(), {first.Url()}));
    ASSERT_TRUE(log_.WaitFor(1));
    const uint64_t old_generation = log_.Statuses()[0].generation;
    ASSERT_TRUE(player_->PlayRadio(log_.Worker(), {second.Url()}));
    // One status from the stalled station plus four from the new one. From index 1 on, each must
    // carry the new generation, so a late status from the old reader would fail the loop.
    ASSERT_TRUE(log_.WaitFor(5));
    EXPECT_FALSE(player_->IsCurrentRadio(old_generation));
    const std::vector<Status> statuses = log_.Statuses();
    for (std::size_t i = 1; i < statuses.size(); ++i) {
        EXPECT_TRUE(player_->IsCurrentRadio(statuses[i].generation)) << i;
        EXPECT_NE(statuses[i].status, RADIO_STATUS_FAILED);
    }
    EXPECT_FALSE(IsRadioAddress("file:///etc/passwd"));
    EXPECT_TRUE(IsRadioAddress("HTTPS://host/"));
}

}  // namespace
}  // namespace torvex
