#include "calls/call_table.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "calls/media_manager.h"
#include "platform/file_registry.h"
#include "tests/support/temp_folder.h"

namespace torvex {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Keeps what the table asked of its core as one journal.
class JournalHost : public CallTable::Host {
public:
    MediaManager* Media() const override {
        journal.push_back(media ? "media" : "no media");
        return media.get();
    }

    testing::TempFolder folder;
    platform::FileRegistry registry{folder.Path() / "registry"};
    std::unique_ptr<MediaManager> media;
    mutable std::vector<std::string> journal;
};

TEST(CallTableTest, TheVolumesAreTheSessionsMediaManagersAndMissingWithoutOne) {
    JournalHost host;
    CallTable table(host);
    table.SetSpeakerVolume(20);
    EXPECT_EQ(table.SpeakerVolume(), -1);

    host.media = std::make_unique<MediaManager>(nullptr, host.registry);
    table.SetSpeakerVolume(20);
    table.SetMicVolume(30);
    EXPECT_EQ(table.SpeakerVolume(), 20);
    EXPECT_EQ(table.MicVolume(), 30);

    EXPECT_THAT(host.journal,
                ElementsAre("no media", "no media", "media", "media", "media", "media"));
}

TEST(CallTableTest, TheStartForgetsTheDialledNumbersAndTheResetTheWholeSession) {
    JournalHost host;
    CallTable table(host);
    const auto fill = [&table] {
        table.AddLastNumbers({"1", "2"});
        table.AddCallReportIds({"w1"});
        table.AddMediaRelayPort("127.77.5.1", 4000);
        table.SetBusy(true);
        ASSERT_TRUE(
            table.ParseAddCallLogResponse("<torvex><CLOG><ID>5</ID><T>2</T></CLOG></torvex>"));
    };
    fill();
    table.Start();
    EXPECT_THAT(table.LastNumbers(), IsEmpty());
    EXPECT_THAT(table.CallReportIds(), ElementsAre("w1"));
    EXPECT_TRUE(table.IsBusy());
    EXPECT_EQ(table.Counters().missed, 1);

    fill();
    table.Reset();
    EXPECT_THAT(table.LastNumbers(), IsEmpty());
    EXPECT_THAT(table.CallReportIds(), IsEmpty());
    EXPECT_THAT(table.MediaRelayPorts(), IsEmpty());
    EXPECT_FALSE(table.IsBusy());
    EXPECT_EQ(table.Counters().missed, 0);
    // Neither asks anything of the core.
    EXPECT_THAT(host.journal, IsEmpty());
}

}  // namespace
}  // namespace torvex
