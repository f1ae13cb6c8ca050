// Alice uploads a custom picture; bob's copy hears of it by peer message and fetches it from the
// service when its file is missing.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "core/app_core.h"
#include "foundation/text_helpers.h"
#include "presence/peer_message_commands.h"
#include "presence/peer_pictures.h"
#include "service/form_body.h"
#include "service/web_operations.h"
#include "tests/local_service/local_service_process.h"
#include "tests/local_service/program_copy.h"
#include "tests/support/temp_folder.h"

namespace torvex::test {
namespace {

constexpr char kAliceAid[] = "A11CE001-7D2E-4C1B-9F3A-5B8E2D4C6A01";
constexpr char kBobAid[] = "B0B00002-3C4D-4E5F-8A6B-7C8D9E0F1A02";

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

// Bytes whose base64 holds "+" and runs over several lines.
std::string PictureBytes() {
    std::string bytes;
    for (int i = 0; i < 600; ++i) {
        bytes += static_cast<char>((i * 37 + 0xfb) & 0xff);
    }
    return bytes;
}

bool Usable(const ContactRecord& contact) {
    return contact.presence == 1 && contact.reachability == 0;
}

class CustomPicturesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(service.Start());
        ASSERT_EQ(service.AddAccount("alice", "secret1", "Alice", "Able", kAliceAid), kAliceAid);
        ASSERT_EQ(service.AddAccount("bob", "secret2", "Bob", "Baker", kBobAid), kBobAid);
        ASSERT_EQ(service.Control("link", "a=alice&b=bob"), "ok\n");
        alice.emplace(service, 11);
        bob.emplace(service, 12);
        ASSERT_TRUE(alice->SignIn("alice", "secret1"));
        ASSERT_TRUE(bob->SignIn("bob", "secret2"));
        ASSERT_TRUE(alice->ContactBecomes("bob", Usable));
        ASSERT_TRUE(bob->ContactBecomes("alice", Usable));
    }

    // Uploads the bytes as alice's picture and waits for the answer's report.
    void Upload(const std::string& bytes) {
        const std::string path = (folder.Path() / "upload").string();
        std::ofstream(path, std::ios::binary) << bytes;
        alice->core.UploadPicture(path);
        ASSERT_TRUE(alice->WaitForType(WEB_UPLOAD_PICTURE));
        EXPECT_FALSE(std::filesystem::exists(path));
    }

    LocalServiceProcess service;
    testing::TempFolder folder;
    std::optional<ProgramCopy> alice;
    std::optional<ProgramCopy> bob;
};

TEST_F(CustomPicturesTest, AnUploadedPictureReachesTheContactByteForByte) {
    const std::string bytes = PictureBytes();
    const std::string encoded = Base64Encode(bytes.data(), bytes.size());
    ASSERT_NE(encoded.find('+'), std::string::npos);
    Upload(bytes);
    EXPECT_EQ(alice->Reports().back(), (std::vector<int32_t>{1, 0, WEB_UPLOAD_PICTURE}));
    const std::string own = alice->core.OwnProfile().picture_file;
    ASSERT_FALSE(own.empty());
    EXPECT_EQ(ReadAll(own), bytes);

    // The service holds the text as it was sent: "_" for "+", a line feed after every 76.
    const std::string stored =
        service.Post("get_pictures", FormBody()
                                         .Add("sid", bob->core.OwnProfile().sid)
                                         .Add("aids", kAliceAid + std::string(","))
                                         .Text());
    const std::string d =
        stored.substr(stored.find("<D>") + 3, stored.find("</D>") - stored.find("<D>") - 3);
    EXPECT_EQ(d.find('+'), std::string::npos);
    EXPECT_NE(d.find('_'), std::string::npos);
    for (size_t line = 76; line < d.size(); line += 77) {
        EXPECT_EQ(d[line], '\n') << line;
    }

    std::string received;
    ASSERT_TRUE(bob->ContactBecomes("alice", [&received](const ContactRecord& contact) {
        if (contact.picture_path.empty()) {
            return false;
        }
        received = ReadAll(contact.picture_path);
        return true;
    }));
    EXPECT_EQ(received, bytes);
    EXPECT_TRUE(bob->WaitForType(kReportPeerPictureChanged));
}

TEST_F(CustomPicturesTest, AMissingPictureIsFetchedAndARemovalIsAnnounced) {
    const std::string bytes = PictureBytes();
    Upload(bytes);
    std::string path;
    ASSERT_TRUE(bob->ContactBecomes("alice", [&path](const ContactRecord& contact) {
        path = contact.picture_path;
        return !path.empty();
    }));
    std::filesystem::remove(path);
    bob->core.RequestCustomPictures({kAliceAid});
    ASSERT_TRUE(bob->ContactBecomes("alice", [&path](const ContactRecord& contact) {
        return contact.picture_path == path && std::filesystem::exists(path);
    }));
    EXPECT_EQ(ReadAll(path), bytes);

    alice->core.DeletePicture();
    ASSERT_TRUE(bob->ContactBecomes(
        "alice", [](const ContactRecord& contact) { return contact.picture_path.empty(); }));
    EXPECT_TRUE(alice->core.OwnProfile().picture_file.empty());
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(CustomPicturesTest, APictureBeyondTheClientsBoundIsRefusedAndItsOwnerStillSignsIn) {
    // The client's own bound for a picture; a larger one, repeated in every sign-in answer of its
    // owner, would in the end carry that answer past what the client reads.
    Upload(std::string(kMaxPictureBytes + 1, 'p'));
    const std::vector<int32_t> report = alice->Reports().back();
    EXPECT_EQ(report[0], 0);
    EXPECT_EQ(report[2], WEB_UPLOAD_PICTURE);
    EXPECT_TRUE(alice->core.OwnProfile().picture_file.empty());

    // Up to the bound a picture is taken, and its owner's sign-in answer carries it.
    const auto upload = [&](size_t bytes) {
        const std::string text = Base64Encode(std::string(bytes, 'q').data(), bytes);
        return service.Post("upload_picture", FormBody()
                                                  .Add("sid", alice->core.OwnProfile().sid)
                                                  .Add("aid", kAliceAid)
                                                  .Add("picdata", text)
                                                  .Text());
    };
    EXPECT_EQ(upload(kMaxPictureBytes + 1), "<torvex><err>x</err></torvex>");
    EXPECT_TRUE(upload(kMaxPictureBytes).starts_with("<torvex><CP><PID>"));

    const std::string answer =
        service.Post("signin", SignInBody("alice", "secret1", service.Address(11), 51000));
    EXPECT_FALSE(Between(answer, "<SID>", "</SID>").empty());
    EXPECT_NE(answer.find("<MCP>"), std::string::npos);
}

}  // namespace
}  // namespace torvex::test
