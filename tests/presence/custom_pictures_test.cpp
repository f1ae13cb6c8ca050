/*
 * Checks custom pictures from two sides. The first tests feed service answers to a real core and
 * look at the files and paths it keeps, for the user's own picture and for those of contacts. The
 * others drive the picture screen through its links against a fake core, with the dialogs replaced
 * by recorded requests. On the screen, BROWSE prepares a small copy, SAVE hands that copy to the
 * core, and a later event ends the wait and closes the frame.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/app_core.h"
#include "foundation/message_strings.h"
#include "platform/message_box.h"
#include "presence/ui/custom_picture_screen.h"
#include "tests/support/app_core_probe.h"
#include "tests/support/fake_core_environment.h"
#include "tests/support/shipped_templates_test.h"

namespace torvex {
namespace {

using test::AppCoreProbe;

// Opened in binary mode so the bytes come back unchanged for the comparison.
std::string ReadAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

// "\xfb\xef" is "++8=" in base64, sent with "_" for "+".
constexpr char kSentText[] = "__8=";
// Holds no zero byte, so comparing a string with it covers the whole content of two bytes.
constexpr char kBytes[] = "\xfb\xef";

class PictureAnswersTest : public ::testing::Test {
protected:
    // The data folder is set first because the folder for contact pictures depends on it. Both
    // contacts get the same AID on purpose, so a test can tell whether the first one alone is
    // served.
    void SetUp() override {
        AppCoreProbe::SetDataFolder(core, (env.folder() / "data").string());
        std::filesystem::create_directories(core.ContactPicturesFolder());
        for (const char* aid : {"AID-1", "AID-1"}) {
            auto contact = std::make_unique<ContactRecord>();
            contact->aid = aid;
            AppCoreProbe::Store(core).contacts.push_back(std::move(contact));
        }
    }

    // The contacts are reached by stepping from the start of the list; the index counts from 0 and
    // must be below the number of contacts.
    const ContactRecord& Contact(size_t index) {
        auto it = AppCoreProbe::Store(core).contacts.begin();
        std::advance(it, index);
        return **it;
    }

    // The core is built on this environment and so must come after it; it is then also destroyed
    // first.
    test::FakeCoreEnvironment env;
    AppCore core{env};
};

TEST_F(PictureAnswersTest, TheUploadAnswersIdBecomesTheOwnPictureFile) {
    // An empty id, an error element and text that is not XML are all refused. A bare "<torvex/>"
    // is accepted but carries no id, so the profile still has no picture.
    EXPECT_FALSE(core.OnUploadPictureReply("<torvex><CP><PID></PID></CP></torvex>", kSentText));
    EXPECT_FALSE(core.OnUploadPictureReply("<torvex><err>no</err></torvex>", kSentText));
    EXPECT_FALSE(core.OnUploadPictureReply("not xml <", kSentText));
    EXPECT_TRUE(core.OnUploadPictureReply("<torvex/>", kSentText));
    EXPECT_TRUE(core.OwnProfile().picture_file.empty());

    // The answer brings just the id; the content of the file is decoded from the text that was
    // sent.
    ASSERT_TRUE(core.OnUploadPictureReply("<torvex><CP><PID>41</PID></CP></torvex>", kSentText));
    const std::string first = core.OwnProfile().picture_file;
    EXPECT_EQ(ReadAll(first), kBytes);
    // The same id again keeps the file; a new id replaces it.
    ASSERT_TRUE(core.OnUploadPictureReply("<torvex><CP><PID>41</PID></CP></torvex>", kSentText));
    EXPECT_TRUE(std::filesystem::exists(first));
    ASSERT_TRUE(core.OnUploadPictureReply("<torvex><CP><PID>42</PID></CP></torvex>", kSentText));
    EXPECT_FALSE(std::filesystem::exists(first));

    // A refused deletion leaves the picture in the profile; the path is cleared on a good answer.
    EXPECT_FALSE(core.OnDeletePictureReply("<torvex><err/></torvex>"));
    EXPECT_FALSE(core.OwnProfile().picture_file.empty());
    EXPECT_TRUE(core.OnDeletePictureReply("<torvex/>"));
    EXPECT_TRUE(core.OwnProfile().picture_file.empty());
}

TEST_F(PictureAnswersTest, FetchedPicturesGoToTheFirstContactOfThatExactAid) {
    // Of three entries one is used. The second differs from the contact's AID in letter case, and
    // the third has an id that would lead out of the folder. Both are skipped without failing the
    // answer as a whole, and the first contact keeps picture 7.
    EXPECT_TRUE(
        core.OnGetPicturesReply("<torvex><CCPX><PID>7</PID><D>__8=</D><AID>AID-1</AID></CCPX>"
                                "<CCP><PID>8</PID><D>__8=</D><AID>aid-1</AID></CCP>"
                                "<CCP><PID>../9</PID><D>__8=</D><AID>AID-1</AID></CCP></torvex>"));
    EXPECT_EQ(Contact(0).picture_path, core.ContactPicturesFolder() + "/7");
    EXPECT_EQ(ReadAll(Contact(0).picture_path), kBytes);
    EXPECT_TRUE(Contact(1).picture_path.empty());
    EXPECT_FALSE(std::filesystem::exists(core.ContactPicturesFolder() + "/8"));
    EXPECT_FALSE(core.OnGetPicturesReply("<torvex><err/></torvex>"));
}

// The core and the desktop as the picture screen sees them.
class FakePictureCore : public CustomPictureCore {
public:
    std::string OwnPictureFile() override { return own; }
    std::string TempFolder() override { return temp; }
    // Answers with whatever the test put in chosen and records the title, so no file dialog opens.
    std::optional<std::string> ChoosePicture(platform::ChildWindow*,
                                             const std::string& title) override {
        calls.push_back("choose " + title);
        return chosen;
    }
    void UploadPicture(const std::string& path) override { calls.push_back("upload " + path); }
    void DeletePicture() override { calls.push_back("delete"); }

    std::string own = "/data/cpics/5";
    std::string temp;
    std::optional<std::string> chosen;
    std::vector<std::string> calls;
};

// Replaces the parts that would need a window. These requests and the core's calls are kept in
// separate lists, so the tests see the order within each list but not between the two.
class RecordedPictureScreen : public CustomPictureScreen {
public:
    using CustomPictureScreen::CustomPictureScreen;
    void Redraw() override { ++redraws; }
    void ShowError(int32_t id) override { requests.push_back("error " + std::to_string(id)); }
    int AskYesNo(int32_t id) override {
        requests.push_back("ask " + std::to_string(id));
        return answer;
    }
    void ShowProcessing() override { requests.push_back("processing"); }
    void HideProcessing() override { requests.push_back("hide"); }
    void CloseFrame() override { requests.push_back("close"); }

    int redraws = 0;
    int answer = platform::kAnswerYes;
    std::vector<std::string> requests;
};

class CustomPictureScreenTest : public test::ShippedTemplatesTest {
protected:
    void SetUp() override {
        LoadStrings();
        core.temp = folder.string();
        std::filesystem::create_directories(folder);
        screen = std::make_unique<RecordedPictureScreen>(core, Templates());
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    // The process id in the name keeps test runs going on at the same time from sharing, or
    // removing, each other's folder.
    std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                   ("torvex_picture_screen_" + std::to_string(getpid()));
    FakePictureCore core;
    // Works on the core declared above it, so it has to be destroyed before that core.
    std::unique_ptr<RecordedPictureScreen> screen;
};

TEST_F(CustomPictureScreenTest, BrowseMakesTheSmallPictureAndSaveUploadsIt) {
    screen->Render();
    EXPECT_NE(screen->PageText().find("/data/cpics/5"), std::string::npos);
    EXPECT_EQ(screen->Width(), 450u);
    EXPECT_EQ(screen->Height(), 540u);

    // Nothing chosen yet: SAVE does nothing.
    EXPECT_TRUE(screen->OnLink("SAVE"));
    EXPECT_TRUE(core.calls.empty());

    // A file that is no picture: the message, and the shown picture stays.
    const std::string text = (folder / "notes.txt").string();
    std::ofstream(text) << "words";
    core.chosen = text;
    EXPECT_TRUE(screen->OnLink("BROWSE"));
    EXPECT_EQ(screen->requests, (std::vector<std::string>{"error 10077"}));
    EXPECT_EQ(screen->PictureFile(), "/data/cpics/5");
    EXPECT_EQ(core.calls, (std::vector<std::string>{"choose Select Custom Picture"}));

    core.chosen = std::string(TORVEX_FIXTURES_DIR) + "/pictures/square.png";
    ASSERT_TRUE(std::filesystem::exists(*core.chosen));
    screen->OnLink("BROWSE");
    // The screen now shows a file of its own in the temporary folder, while the page text names
    // the file the user picked.
    const std::string first = screen->PictureFile();
    EXPECT_EQ(std::filesystem::path(first).parent_path(), folder);
    EXPECT_TRUE(std::filesystem::exists(first));
    EXPECT_NE(screen->PageText().find(*core.chosen), std::string::npos);
    // Choosing the same picture again gives a new file name, and the earlier file is not removed.
    screen->OnLink("BROWSE");
    EXPECT_NE(screen->PictureFile(), first);
    EXPECT_TRUE(std::filesystem::exists(first));

    core.calls.clear();
    screen->requests.clear();
    screen->OnLink("SAVE");
    // What is uploaded is the prepared file from the second BROWSE, not the file the user picked.
    EXPECT_EQ(core.calls, (std::vector<std::string>{"upload " + screen->PictureFile()}));
    platform::Payload none;
    // SAVE leaves the processing notice up; this event takes it down and then closes the frame, in
    // that order.
    screen->OnEvent("CUSTOMPICTURE", 999, 0, none);
    EXPECT_EQ(screen->requests, (std::vector<std::string>{"processing", "hide", "close"}));
}

// Nothing reaches the core until the question is answered with yes. The result of OnLink tells
// whether the link belongs to this screen, so SAVE counts as handled even with nothing to save,
// while a web address gives false.
TEST_F(CustomPictureScreenTest, DeleteAsksFirstAndOtherLinksAreNotItsOwn) {
    screen->answer = platform::kAnswerNo;
    screen->OnLink("DELETE");
    EXPECT_EQ(screen->requests, (std::vector<std::string>{"ask 10133"}));
    EXPECT_TRUE(core.calls.empty());
    screen->answer = platform::kAnswerYes;
    screen->OnLink("DELETE");
    EXPECT_EQ(core.calls, (std::vector<std::string>{"delete"}));
    EXPECT_EQ(screen->requests.back(), "processing");
    EXPECT_FALSE(screen->OnLink("https://example.test/"));
}

}  // namespace
}  // namespace torvex
