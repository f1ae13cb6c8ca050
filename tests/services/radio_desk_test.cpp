/*
 * Drives RadioDesk by hand: its host writes posts, starts, reports and statuses into one journal
 * and holds the posted commands, which the test feeds back to the desk as a worker would. A
 * station goes from list request through playlist fetch to kept stream addresses, and status
 * commands pass or drop by radio generation. Because the journal is compared whole, an extra call
 * fails a test just as a missing one does.
 */
#include "services/radio_desk.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "services/audio_player.h"
#include "tests/support/recording_host.h"

namespace torvex {
namespace {

using ::testing::ElementsAre;

constexpr char kPlaylist[] =
    "[playlist]\r\nNumberOfEntries=2\r\nFile1=http://a/1\r\nTitle1=x\r\nFile2=http://b/2";

// Keeps what the desk asked of its core as one journal, and the commands it queued so that the
// test can play the worker. The player has no output: it never starts a stream, but it knows
// which radio generation is current.
class JournalHost : public RadioDesk::Host, public test::RecordingHost {
public:
    // Wraps the setting's name in brackets, so the journal shows which settings built an address
    // and in what order.
    std::string ConfigurationText(std::string_view name) const override {
        return "<" + std::string(name) + ">";
    }
    AudioPlayer* Player() override { return player; }
    CommandWorker* Worker() const override { return nullptr; }

    AudioPlayer silent{nullptr, "Software\\torvex"};
    AudioPlayer* player = &silent;

private:
    std::string DescribeEvent(const CoreEvent& event) const override {
        const auto& status = dynamic_cast<const RadioStatusEvent&>(event);
        return "status " + std::to_string(status.status) + " " + status.texts.title;
    }
};

TEST(RadioDeskTest, APlaylistIsAskedForOnceAndOnlyForAKnownStation) {
    std::unique_ptr<JournalHost> made_host = std::make_unique<JournalHost>();
    // The desk takes ownership of the host below, so this reference is valid only while desk
    // lives.
    JournalHost& host = *made_host;
    RadioDesk desk(std::move(made_host));
    desk.RequestStationList();
    desk.SendStationListRequest(dynamic_cast<GetStationsCommand&>(*host.posted.at(0)));
    desk.AddStation({"7", "Jazz", "Jazz FM", "http://127.77.43.1/jazz.pls", {}});
    EXPECT_FALSE(desk.PlayStation("8"));
    EXPECT_TRUE(desk.PlayStation("7"));
    // Cleared after the station list request has gone out, so it can affect just the playlist
    // request, whose start line the journal still expects.
    host.starts = false;
    desk.SendPlaylistRequest(dynamic_cast<FetchStationPlaylistCommand&>(*host.posted.at(1)));
    EXPECT_FALSE(desk.OnPlaylist("no playlist", "7"));
    EXPECT_FALSE(desk.OnPlaylist(kPlaylist, "8"));
    EXPECT_TRUE(desk.OnPlaylist(kPlaylist, "7"));
    EXPECT_THAT(desk.StationStreams("7"), ElementsAre("http://a/1", "http://b/2"));
    // The kept addresses play without a second fetch.
    EXPECT_TRUE(desk.PlayStation("7"));

    EXPECT_THAT(host.journal,
                ElementsAre("post 84", "start 84 <service_address><get_stations> sid=S1", "post 83",
                            "start 83 http://127.77.43.1/jazz.pls [7]", "report 0 0 83"));
}

RadioStatusCommand Title(uint64_t generation, std::string title) {
    RadioStatusTexts texts;
    texts.title = std::move(title);
    return RadioStatusCommand(RADIO_STATUS_TITLE, generation, std::move(texts));
}

TEST(RadioDeskTest, OnlyTheCurrentStationsStatusIsShownAndNothingPlaysWithoutAPlayer) {
    std::unique_ptr<JournalHost> made_host = std::make_unique<JournalHost>();
    JournalHost& host = *made_host;
    RadioDesk desk(std::move(made_host));
    desk.AddStation({"7", "Jazz", "Jazz FM", "http://127.77.43.1/jazz.pls", {}});
    const uint64_t current = host.silent.RadioGeneration();
    // A generation the player is not on, so this title must leave no journal line.
    desk.OnStatus(Title(current + 1, "Old song"));
    desk.OnStatus(Title(current, "New song"));
    host.player = nullptr;
    EXPECT_FALSE(desk.PlayStation("7"));
    desk.OnStatus(Title(current, "Unheard"));
    // Puts the player back so that the refusal below is due to Reset and not to a missing player.
    host.player = &host.silent;
    desk.Reset();
    EXPECT_FALSE(desk.PlayStation("7"));

    EXPECT_THAT(host.journal, ElementsAre("status 4 New song"));
}

}  // namespace
}  // namespace torvex
