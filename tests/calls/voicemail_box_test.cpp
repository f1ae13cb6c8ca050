/*
 * Checks the voice-mail list, the files its recordings are stored in and the request bodies sent
 * to the service. Each box takes ownership of a host that writes what it is asked into a journal,
 * while the test keeps a reference to read it. Storing a recording links the parts: the data goes
 * to the file named after the id, the entry becomes heard and an event asks for it to be shown.
 * The name and form functions are checked by exact text.
 */
#include "calls/voicemail_box.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "service/message_events.h"
#include "tests/support/recording_host.h"
#include "tests/support/temp_folder.h"

namespace torvex {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Keeps what the box asked of its core as one journal; no worker runs.
class JournalHost : public VoicemailBox::Host, public test::RecordingHost {
public:
    // Both fields are inherited, and a constructor's initialiser list cannot name those, so they
    // are assigned in the body.
    JournalHost() {
        worker_runs = false;
        session = {};
    }

    const std::string& VoicemailFolder() const override { return voicemail_folder; }
    const std::string& TempFolder() const override { return temp_folder; }
    void AnnounceVoicemail(const std::string& aid, const std::string& id, const std::string& time,
                           const std::string& subject) override {
        Note("announce " + aid + " " + id + " " + time + " " + subject);
    }
    // The tests here neither play nor request anything, so a null player and empty overrides are
    // enough.
    AudioPlayer* Player() override { return nullptr; }
    void PauseVoiceCommandsForCall() override {}
    void ResumeVoiceCommands() override {}
    std::unique_ptr<ContactRecord> CopyContactByCid(std::string_view /*cid*/,
                                                    bool /*lock*/) override {
        return nullptr;
    }
    void SendServiceRequest(WebRequestType /*type*/, std::string /*body*/) override {}

    testing::TempFolder folder;
    // Both paths are built from `folder`, which must therefore be declared first. The closing
    // slash is needed because the file name is appended directly. The vm folder itself is not
    // created here.
    std::string voicemail_folder = folder.Path().string() + "/vm/";
    std::string temp_folder = folder.Path().string();

private:
    std::string DescribeEvent(const CoreEvent& event) const override {
        const auto& data = dynamic_cast<const VoicemailDataEvent&>(event);
        return "show " + data.id + " " + data.path;
    }
};

// The values are given by position; the third is the heard mark, 0 for unheard.
std::unique_ptr<VoicemailEntry> Entry(std::string id, uint8_t heard = 0) {
    return std::make_unique<VoicemailEntry>(VoicemailEntry{std::move(id), "", heard, "", ""});
}

std::vector<std::string> Ids(const VoicemailBox& box) {
    std::vector<std::string> ids;
    for (const VoicemailEntry& entry : box.Copy()) {
        // Writes entries as "v2:1". to_string takes the uint8_t as an int, so it prints a digit
        // and not a character.
        ids.push_back(entry.id + ":" + std::to_string(entry.heard));
    }
    return ids;
}

TEST(VoicemailBoxTest, NoticesGoFirstListsInOrderAndARefreshAddsOnlyUnknownIds) {
    std::unique_ptr<JournalHost> made_host = std::make_unique<JournalHost>();
    // Taken before the move, since made_host is null afterwards. The reference holds as long as
    // the box lives.
    JournalHost& host = *made_host;
    VoicemailBox box(std::move(made_host));
    box.Append(Entry("v1"));
    box.Append(Entry("v2", 1));
    box.Prepend(Entry("v3"));
    box.PrependIfNew(Entry("v2"));
    box.PrependIfNew(Entry("v4"));

    // Appending gives v1, v2 and the notice v3 goes before them. The second v2 is dropped and the
    // first keeps its heard mark, then v4 goes to the front. Three of the four are unheard.
    EXPECT_THAT(Ids(box), ElementsAre("v4:0", "v3:0", "v1:0", "v2:1"));
    EXPECT_EQ(box.CountUnheard(), 3);
    box.Reset();
    EXPECT_THAT(Ids(box), IsEmpty());
    EXPECT_THAT(host.journal, IsEmpty());
}

TEST(VoicemailBoxTest, AFileThatCannotBeWrittenShowsNothingAndLeavesTheVoiceMailUnheard) {
    std::unique_ptr<JournalHost> made_host = std::make_unique<JournalHost>();
    JournalHost& host = *made_host;
    VoicemailBox box(std::move(made_host));
    box.Append(Entry("v1"));
    // The voice-mail folder is not there yet.
    EXPECT_FALSE(box.StoreData("v1", "T2dnUw=="));
    EXPECT_EQ(box.CountUnheard(), 1);

    // With the folder in place the same call succeeds, so the missing folder was the only reason
    // for the failure.
    std::filesystem::create_directories(host.voicemail_folder);
    ASSERT_TRUE(box.StoreData("v1", "T2dnUw=="));
    EXPECT_EQ(box.CountUnheard(), 0);
    EXPECT_TRUE(std::filesystem::exists(box.FileOf("v1")));
    // Exactly one line: the failed attempt must not have shown anything.
    EXPECT_THAT(host.journal, ElementsAre("show v1 " + box.FileOf("v1")));
}

TEST(VoicemailBoxTest, AnIdNamesOneFileInAnyCaseAndARecordingsOggNameLosesItsEnding) {
    std::unique_ptr<JournalHost> made_host = std::make_unique<JournalHost>();
    JournalHost& host = *made_host;
    VoicemailBox box(std::move(made_host));
    EXPECT_EQ(box.FileOf("abc"), box.FileOf("ABC"));
    // The exact name matters, because recordings already in a user's folder are found again only
    // while an id leads to the same name.
    EXPECT_EQ(box.FileOf("abc"), host.voicemail_folder + "902fbdd2b1df0c4f70b4a5d23525e932.ogg");
    // Only the file name is changed: the folder "a.ogg.d" keeps its ending, while "x.ogg.wav.ogg"
    // loses both of its own. A path without the ending comes back as it was.
    const std::pair<const char*, const char*> names[] = {
        {"/tmp/x.wav.ogg", "/tmp/x.wav"},
        {"/tmp/a.ogg.d/x.wav.ogg", "/tmp/a.ogg.d/x.wav"},
        {"x.ogg.wav.ogg", "x.wav"},
        {"/tmp/x.wav", "/tmp/x.wav"},
    };
    for (const auto& [ogg, wav] : names) {
        EXPECT_EQ(RecordingOfOgg(ogg), wav) << ogg;
    }
}

TEST(VoicemailBoxTest, TheRequestBodiesKeepTheServicesOrderAndCarryNoPlus) {
    SendVoicemailCommand send;
    send.recipient_aid = "B0B";
    send.sender_aid = "A11";
    send.subject = "a&b";
    send.sid = "S1";
    VoicemailCommand fetch(CMD_GET_VOICEMAIL);
    fetch.id = "7";
    fetch.sid = "S1";
    ForwardVoicemailCommand forward;
    forward.recipient_aid = "C4";
    forward.sender_aid = "B0B";
    forward.subject = "FWD: hi";
    forward.sid = "S2";
    forward.id = "7";
    // A plus in the recording's data becomes an underscore and is then escaped, so "T2+g" is sent
    // as "T2%5fg"; line breaks and equals signs are only escaped. The fields keep a fixed order
    // whatever order the command was filled in.
    const std::pair<std::string, std::string> bodies[] = {
        {SendVoicemailForm(send, "T2+g\r\nZ+=="),
         "sid=S1&aid=B0B&senderaid=A11&vmdata=T2%5fg%0d%0aZ%5f%3d%3d&vmsubject=a%26b"},
        {VoicemailForm(fetch), "sid=S1&vmid=7"},
        {ForwardVoicemailForm(forward), "sid=S2&aid=C4&senderaid=B0B&vmsubject=FWD%3a%20hi&vmid=7"},
    };
    for (const auto& [body, expected] : bodies) {
        EXPECT_EQ(body, expected);
    }
}

}  // namespace
}  // namespace torvex
