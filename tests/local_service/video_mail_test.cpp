// A copy of the program signed in at the local service sends a recorded video mail: the body the
// service takes, and what the copy is told.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/app_core.h"
#include "foundation/base64_file.h"
#include "foundation/text_helpers.h"
#include "service/web_operations.h"
#include "tests/local_service/local_service_process.h"
#include "tests/local_service/program_copy.h"
#include "tests/support/app_core_probe.h"
#include "tests/support/temp_folder.h"
#include "tools/local_service/form_fields.h"

namespace torvex::test {
namespace {

using local_service::FieldSpec;

constexpr FieldSpec kBodyOrder[] = {{"sid"},     {"aid"},           {"tolist"},     {"cclist"},
                                    {"subject"}, {"message", true}, {"file", true}, {"format"}};

class VideoMailTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(service.Start());
        service.AddAccount("alice", "secret1", "Alice", "Able");
        service.AddAccount("bob", "secret2", "Bob", "Baker");
        service.AddAccount("carol", "secret3", "Carol", "Cole");
        ASSERT_EQ(service.Control("link", "a=alice&b=bob"), "ok\n");
        ASSERT_EQ(service.Control("link", "a=alice&b=carol"), "ok\n");
        ASSERT_TRUE(alice.SignIn("alice", "secret1"));
        ASSERT_TRUE(alice.ContactBecomes("bob", [](const ContactRecord&) { return true; }));
        ASSERT_TRUE(alice.ContactBecomes("carol", [](const ContactRecord&) { return true; }));
        // Bytes whose base64 is full of "+" and "/".
        recording.assign(9000, '\0');
        for (size_t i = 0; i < recording.size(); ++i) {
            recording[i] = static_cast<char>(i % 3 == 1 ? 0xEF : 0xFB);
        }
        std::ofstream(path, std::ios::binary) << recording;
    }

    std::string Aid(const std::string& login) {
        const std::unique_ptr<ContactRecord> contact = alice.core.CopyContactByLogin(login);
        return contact ? contact->aid : std::string();
    }

    // The last report of the video-mail request: ok and code; {-1, -1} when none came in time.
    std::pair<int32_t, int32_t> Report(size_t count = 1) {
        if (!alice.WaitForType(WEB_SEND_VIDEOMAIL, count)) {
            return {-1, -1};
        }
        std::pair<int32_t, int32_t> last{-1, -1};
        for (const std::vector<int32_t>& report : alice.Reports()) {
            if (report[2] == WEB_SEND_VIDEOMAIL) {
                last = {report[0], report[1]};
            }
        }
        return last;
    }

    std::vector<std::string> Bodies() const {
        std::istringstream lines(service.ControlGet("requests?operation=send_videomail"));
        std::vector<std::string> bodies;
        for (std::string body; std::getline(lines, body);) {
            bodies.push_back(body);
        }
        return bodies;
    }

    LocalServiceProcess service;
    ProgramCopy alice{service, 11};
    testing::TempFolder temp;
    const std::string path = (temp.Path() / "recording").string();
    std::string recording;
};

TEST_F(VideoMailTest, TheRecordingGoesWithTheFormInTheServicesOrder) {
    const std::string bob = Aid("bob");
    const std::string carol = Aid("carol");
    ASSERT_FALSE(bob.empty());
    ASSERT_FALSE(carol.empty());
    // Handed over in the other order, the recipients go in the text order of their ids.
    ASSERT_TRUE(alice.core.QueueVideoMail({carol, bob}, "dan@example.org", "Hi+there & =you",
                                          "Line one\r\nline two", path));
    ASSERT_EQ(Report(), std::make_pair(1, 0));

    const std::vector<std::string> bodies = Bodies();
    ASSERT_EQ(bodies.size(), 1u);
    EXPECT_TRUE(bodies[0].starts_with("sid=")) << bodies[0].substr(0, 80);
    EXPECT_TRUE(bodies[0].ends_with("&format=asf"));
    const auto fields = local_service::MatchFields(bodies[0], kBodyOrder, false);
    ASSERT_TRUE(fields.has_value());
    EXPECT_EQ(fields->at("sid"), AppCoreProbe::Profile(alice.core).sid);
    EXPECT_EQ(fields->at("aid"), AppCoreProbe::Profile(alice.core).aid);
    const std::string first = std::min(bob, carol);
    const std::string second = std::max(bob, carol);
    EXPECT_EQ(fields->at("tolist"), first + "," + second + ",");
    EXPECT_EQ(fields->at("cclist"), "dan@example.org");
    EXPECT_EQ(fields->at("subject"), "Hi+there & =you");
    EXPECT_EQ(fields->at("message"), "Line one\r\nline two");
    std::string file = fields->at("file");
    EXPECT_EQ(file.find('+'), std::string::npos);
    EXPECT_NE(file.find('_'), std::string::npos);
    ReplaceAll(file, "_", "+");
    std::string decoded;
    MimeBase64::DecodeText(file, decoded);
    EXPECT_EQ(decoded, recording);
    // The recording stays until whoever made it has seen the answer.
    EXPECT_TRUE(std::filesystem::exists(path));
}

TEST_F(VideoMailTest, OnlyOtherAddressesSendAnEmptyList) {
    ASSERT_TRUE(alice.core.QueueVideoMail({}, "dan@example.org", "", "", path));
    ASSERT_EQ(Report(), std::make_pair(1, 0));
    const auto fields = local_service::MatchFields(Bodies().at(0), kBodyOrder, false);
    ASSERT_TRUE(fields.has_value());
    EXPECT_EQ(fields->at("tolist"), "");
}

TEST_F(VideoMailTest, RefusalsAndUnreadableRecordingsAreReported) {
    // The service refuses: the copy hears of the failure.
    ASSERT_EQ(service.Control("queue", "operation=send_videomail&answer=err"), "ok\n");
    ASSERT_TRUE(alice.core.QueueVideoMail({Aid("bob")}, "", "Hi", "", path));
    EXPECT_EQ(Report(1), std::make_pair(0, 0));
    EXPECT_TRUE(std::filesystem::exists(path));

    // A recording that is not there is not sent at all.
    ASSERT_TRUE(alice.core.QueueVideoMail({Aid("bob")}, "", "Hi", "", path + ".gone"));
    EXPECT_EQ(Report(2), std::make_pair(0, kVideoMailNotRead));
    EXPECT_EQ(Bodies().size(), 1u);
}

}  // namespace
}  // namespace torvex::test
