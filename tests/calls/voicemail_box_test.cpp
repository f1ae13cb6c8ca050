#include "calls/voicemail_box.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "service/message_events.h"
#include "tests/support/temp_folder.h"

namespace torvex {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Keeps what the box asked of its core as one journal.
class JournalHost : public VoicemailBox::Host {
public:
    const std::string& VoicemailFolder() const override { return voicemail_folder; }
    const std::string& TempFolder() const override { return temp_folder; }
    void AnnounceVoicemail(const std::string& aid, const std::string& id, const std::string& time,
                           const std::string& subject) override {
        journal.push_back("announce " + aid + " " + id + " " + time + " " + subject);
    }
    void Deliver(std::unique_ptr<CoreEvent> event) override {
        const auto& data = dynamic_cast<const VoicemailDataEvent&>(*event);
        journal.push_back("show " + data.id + " " + data.path);
    }

    testing::TempFolder folder;
    std::string voicemail_folder = folder.Path().string() + "/vm/";
    std::string temp_folder = folder.Path().string();
    std::vector<std::string> journal;
};

std::unique_ptr<VoicemailEntry> Entry(std::string id, uint8_t heard = 0) {
    return std::make_unique<VoicemailEntry>(VoicemailEntry{std::move(id), "", heard, "", ""});
}

std::vector<std::string> Ids(const VoicemailBox& box) {
    std::vector<std::string> ids;
    for (const VoicemailEntry& entry : box.Copy()) {
        ids.push_back(entry.id + ":" + std::to_string(entry.heard));
    }
    return ids;
}

TEST(VoicemailBoxTest, NoticesGoFirstListsInOrderAndARefreshAddsOnlyUnknownIds) {
    JournalHost host;
    VoicemailBox box(host);
    box.Append(Entry("v1"));
    box.Append(Entry("v2", 1));
    box.Prepend(Entry("v3"));
    box.PrependIfNew(Entry("v2"));
    box.PrependIfNew(Entry("v4"));

    EXPECT_THAT(Ids(box), ElementsAre("v4:0", "v3:0", "v1:0", "v2:1"));
    EXPECT_EQ(box.CountUnheard(), 3);
    box.Reset();
    EXPECT_THAT(Ids(box), IsEmpty());
    EXPECT_THAT(host.journal, IsEmpty());
}

TEST(VoicemailBoxTest, AFileThatCannotBeWrittenShowsNothingAndLeavesTheVoiceMailUnheard) {
    JournalHost host;
    VoicemailBox box(host);
    box.Append(Entry("v1"));
    // The voice-mail folder is not there yet.
    EXPECT_FALSE(box.StoreData("v1", "T2dnUw=="));
    EXPECT_EQ(box.CountUnheard(), 1);

    std::filesystem::create_directories(host.voicemail_folder);
    ASSERT_TRUE(box.StoreData("v1", "T2dnUw=="));
    EXPECT_EQ(box.CountUnheard(), 0);
    EXPECT_TRUE(std::filesystem::exists(box.FileOf("v1")));
    EXPECT_THAT(host.journal, ElementsAre("show v1 " + box.FileOf("v1")));
}

}  // namespace
}  // namespace torvex
