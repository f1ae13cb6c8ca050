/*
 * Feeds the picture desk service replies and peer notices, then compares a journal, line by line
 * and in order, with what the desk asked of its host. The host answers from its public presence
 * and folder, which a test may change between calls. A posted announcement is only written down,
 * not run, so a test that wants the sending step calls it itself. The contact book and the folder
 * on disk show the rest.
 */
#include "presence/picture_desk.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "presence/peer_document.h"
#include "presence/picture_commands.h"
#include "service/service_answer.h"
#include "tests/support/fake_contact_book_host.h"
#include "tests/support/recording_host.h"
#include "tests/support/temp_folder.h"

namespace torvex {
namespace {

using ::testing::ElementsAre;

// Keeps what the desk asked of its core as one journal.
class JournalHost : public PictureDesk::Host, public test::RecordingHost {
public:
    uint32_t OwnPresence() const override { return presence; }
    bool StartServiceOperation(int32_t type, std::string /*body*/, size_t /*path*/,
                               std::string /*tag*/) override {
        Note("request " + std::to_string(type));
        return true;
    }
    void SaveCustomPicture(const std::string& picture_id, const std::string& data) override {
        Note("own picture " + picture_id + " " + data);
    }
    void DropOwnPicture() override { Note("own picture dropped"); }
    void SendPeerMessageTo(const ContactRecord& contact, const std::string& body) override {
        std::vector<PeerElement> families;
        EXPECT_TRUE(ReadPeerDocument(body, families));
        Note("send " + contact.cid + " " + families.at(0).name);
    }
    std::string PicturesFolder() const override { return folder; }

    uint32_t presence = 1;
    std::string folder;

private:
    std::string DescribeCommand(const CoreCommand& command) const override {
        // The pointer cast gives null for any other command, which the base then describes. A
        // removal is told by its flag alone, so its id and data stay out of the line.
        const auto* change = dynamic_cast<const PictureChangeCommand*>(&command);
        return change == nullptr     ? RecordingHost::DescribeCommand(command)
               : change->remove != 0 ? "announce removal"
                                     : "announce " + change->pid + " " + change->data;
    }
};

class PictureDeskTest : public ::testing::Test {
protected:
    PictureDeskTest() {
        // The desk is already built when this body runs, so it finds the folder only by asking the
        // host when it stores a picture.
        host.folder = temp.Path().string();
        auto contact = std::make_unique<ContactRecord>();
        contact->cid = "c-ann";
        contact->aid = "AID-ANN";
        book.Write().Store().contacts.push_back(std::move(contact));
    }

    const ContactRecord& Ann() { return *book.Read().FindContactByCid("c-ann"); }

    void Peer(const std::string& family) {
        std::vector<PeerElement> families;
        ASSERT_TRUE(ReadPeerDocument("<torvex>" + family + "</torvex>", families));
        desk.OnPeerPicture(families.at(0), families.at(0).name == "DelCustomPic");
    }

    testing::TempFolder temp;
    ContactBook book{std::make_unique<test::FakeContactBookHost>()};
    // These three members must keep their order: the reference is bound before the pointer moves
    // into the desk, and it stays valid because the move leaves the host object in place.
    std::unique_ptr<JournalHost> made_host = std::make_unique<JournalHost>();
    JournalHost& host = *made_host;
    PictureDesk desk{std::move(made_host), book};
};

// The upload's answer makes the picture the user's own and announces it to the contacts, unless
// the user is hidden; a removal is announced the same way.
TEST_F(PictureDeskTest, TheOwnPictureIsKeptAndAnnouncedUnlessTheUserIsHidden) {
    EXPECT_TRUE(desk.OnUploadPictureReply("<torvex><CP><PID>41</PID></CP></torvex>", "__8= x"));
    host.presence = 4;
    EXPECT_TRUE(desk.OnUploadPictureReply("<torvex><CP><PID>42</PID></CP></torvex>", "__8="));
    EXPECT_FALSE(desk.OnDeletePictureReply("<torvex><err/></torvex>"));
    host.presence = 1;
    EXPECT_TRUE(desk.OnDeletePictureReply("<torvex/>"));
    PictureChangeCommand removal("", "", 1);
    desk.OnSendPictureChange(removal);

    // The announcement carries the data as it came; the user's own copy has each underscore turned
    // into a plus and the space into a newline, so "__8= x" is kept as "++8=\nx". Picture 42 has
    // no announcement because presence was 4, and the error answer leaves no line.
    EXPECT_THAT(host.journal, ElementsAre("announce 41 __8= x", "own picture 41 ++8=\nx",
                                          "own picture 42 ++8=", "own picture dropped",
                                          "announce removal", "send c-ann DelCustomPic"));
}

// A contact's announced picture becomes its file; one that cannot be stored leaves the picture
// it had, and the user interface hears either way.
TEST_F(PictureDeskTest, APeersPictureIsStoredOrTheOldOneStays) {
    // The account id matches in lower case although the book holds "AID-ANN".
    Peer("<SetCustomPic><AID>aid-ann</AID><PID>7</PID><D>__8=</D></SetCustomPic>");
    // A copy, because the removal below clears the record's path and the file is looked for
    // afterwards.
    const std::string stored = Ann().picture_path;
    EXPECT_EQ(stored, host.folder + "/7");
    EXPECT_TRUE(std::filesystem::exists(stored));

    // The id "../8" is refused: the path still ends in "/7" and the second report starts with 0.
    Peer("<SetCustomPic><AID>AID-ANN</AID><PID>../8</PID><D>__8=</D></SetCustomPic>");
    EXPECT_EQ(Ann().picture_path, stored);
    Peer("<DelCustomPic><AID>AID-ANN</AID></DelCustomPic>");
    EXPECT_TRUE(Ann().picture_path.empty());
    EXPECT_FALSE(std::filesystem::exists(stored));

    EXPECT_THAT(host.journal, ElementsAre("report 1 0 71", "report 0 0 71", "report 1 0 71"));
}

}  // namespace
}  // namespace torvex
