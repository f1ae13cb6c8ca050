/*
 * Checks how the core fetches a station's playlist, keeps its stream addresses and passes radio
 * statuses on. The fixture initialises a core and then points its worker and its event sink at two
 * static functions that store what arrives. One mutex guards both lists and the marker count.
 * CommandCount posts a marker behind the waiting commands, so tests can count them without
 * guessing at a delay.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/app_core.h"
#include "core/web_answer_table.h"
#include "services/radio_status_command.h"
#include "tests/support/fake_core_environment.h"

namespace torvex {
namespace {

// A signed-in core whose worker hands every command to the test instead of the core.
class AppCoreRadioTest : public ::testing::Test {
protected:
    void SetUp() override {
        StunResult nat;
        nat.mapped_address = "203.0.113.5";
        env.nat_answers = {nat};
        int32_t error = 0;
        ASSERT_TRUE(core.Initialise("alice", error));
        // From here on commands reach Take and not the core, so a posted playlist fetch is kept
        // and never carried out.
        core.Worker()->SetDispatcher(this, &AppCoreRadioTest::Take);
        core.SetEventSink(this, &AppCoreRadioTest::Keep);
    }
    void TearDown() override {
        // The worker must stop while the mutex and the lists still exist, since Take uses them.
        core.StopCommandWorker();
        core.Reset();
    }

    static void Take(void* context, std::unique_ptr<CoreCommand> command) {
        auto* self = static_cast<AppCoreRadioTest*>(context);
        std::lock_guard lock(self->mutex);
        // Timer commands are the markers from CommandCount; they are counted and not stored, so
        // they do not distort the number of commands.
        if (command->GetType() == CMD_TIMER) {
            ++self->markers;
        } else {
            self->commands.push_back(std::move(command));
        }
        self->changed.notify_all();
    }
    static void Keep(void* context, std::unique_ptr<CoreEvent> event) {
        auto* self = static_cast<AppCoreRadioTest*>(context);
        std::lock_guard lock(self->mutex);
        self->events.push_back(std::move(event));
    }
    // Everything posted so far, once the worker has taken it.
    std::size_t CommandCount() {
        core.Worker()->Post(std::make_unique<CoreCommand>(CMD_TIMER));
        std::unique_lock lock(mutex);
        // The condition also holds for a marker that arrived before the wait began. The time limit
        // keeps a stuck worker from hanging the test.
        changed.wait_for(lock, std::chrono::seconds(20), [&] { return markers > 0; });
        // Uses the marker up, so the next call waits for its own.
        --markers;
        return commands.size();
    }

    test::FakeCoreEnvironment env;
    AppCore core{env};
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::unique_ptr<CoreCommand>> commands;
    std::vector<std::unique_ptr<CoreEvent>> events;
    int markers = 0;
};

TEST_F(AppCoreRadioTest, APlaylistIsFetchedOnceAndItsAddressesKept) {
    core.AddRadioStation({"7", "Jazz", "Jazz FM", "http://127.77.43.1/jazz.pls", {}});
    // An unknown station is refused and posts nothing, so the count of one below belongs to
    // station 7.
    EXPECT_FALSE(core.PlayStation("8"));
    ASSERT_TRUE(core.PlayStation("7"));
    ASSERT_EQ(CommandCount(), 1u);
    const auto* fetch = dynamic_cast<FetchStationPlaylistCommand*>(commands[0].get());
    ASSERT_NE(fetch, nullptr);
    EXPECT_EQ(fetch->station_id, "7");
    EXPECT_EQ(fetch->playlist_url, "http://127.77.43.1/jazz.pls");

    const std::string playlist =
        "[playlist]\r\nNumberOfEntries=2\r\nFile1=http://a/1\r\n"
        "Title1=x\r\nFile2=http://b/2";
    // Neither a page that is no playlist nor a valid playlist for an unknown station leaves any
    // addresses behind.
    EXPECT_FALSE(core.OnStationPlaylist("<html>Not found</html>", "7"));
    EXPECT_FALSE(core.OnStationPlaylist(playlist, "9"));
    EXPECT_TRUE(core.StationStreams("7").empty());
    // The playlist's answer reaches the station its request was tagged with.
    WebAnswerTable readers;
    RegisterContentAnswerReaders(readers, core);
    const WebAnswerTable::Reader* reader = readers.Find(WEB_FETCH_STATION_PLAYLIST);
    ASSERT_NE(reader, nullptr);
    const std::string url = fetch->playlist_url;
    const std::string tag = fetch->station_id;
    int32_t value = 0;
    ASSERT_TRUE((*reader)(WebAnswer{playlist, url, tag, {}, {}}, value));
    // The second address is found although the text ends without a line break, and the Title1 line
    // is passed over.
    EXPECT_EQ(core.StationStreams("7"), (std::list<std::string>{"http://a/1", "http://b/2"}));

    EXPECT_TRUE(core.PlayStation("7"));
    // The count is still one: the second play uses the addresses already kept and posts no new
    // fetch.
    EXPECT_EQ(CommandCount(), 1u);
}

TEST_F(AppCoreRadioTest, StatusesOfTheCurrentStationReachTheUserInterfaceOnly) {
    RadioStatusTexts texts;
    texts.name = "Jazz FM";
    texts.bit_rate = "128";
    core.OnRadioStatus(RadioStatusCommand(RADIO_STATUS_STATION_INFO, 0, texts));
    // No station has been played, so the status with 0 passes, while the one with 99 does not
    // match and is dropped.
    core.OnRadioStatus(RadioStatusCommand(RADIO_STATUS_FAILED, 99));
    std::lock_guard lock(mutex);
    // There is no wait before this check, so the event must have reached the sink by the time
    // OnRadioStatus returns.
    ASSERT_EQ(events.size(), 1u);
    const auto* shown = dynamic_cast<RadioStatusEvent*>(events[0].get());
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->GetType(), CEV_RADIO_STATUS);
    EXPECT_EQ(shown->status, RADIO_STATUS_STATION_INFO);
    EXPECT_EQ(shown->texts.name, "Jazz FM");
    EXPECT_EQ(shown->texts.bit_rate, "128");
}

}  // namespace
}  // namespace torvex
