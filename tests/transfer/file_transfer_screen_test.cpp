#include "transfer/ui/file_transfer_screen.h"
#include "tests/support/shipped_templates_test.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "foundation/message_strings.h"
#include "platform/page_model.h"
#include "tests/support/temp_folder.h"
#include "transfer/transfer_commands.h"

namespace torvex {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The core and the desktop as the screen sees them; every request is kept.
class FakeTransferCore : public FileTransferCore {
public:
    bool IsHidden() const override { return hidden; }
    bool CanStartFileTransfer() override { return can_start; }
    void SendFileToContact(const std::string& path, const std::string& cid) override {
        asked.push_back("send " + path + " to " + cid);
    }
    bool HasActiveFileTransfer() override {
        for (const FileTransferEntry& entry : entries) {
            if (entry.state == FTS_RUNNING) {
                return true;
            }
        }
        return false;
    }
    std::vector<FileTransferEntry> GetFileTransferEntries() override { return entries; }
    FileTransferProgress GetFileTransferProgress(const std::string& fid) override {
        return progress[fid];
    }
    bool GetFileTransferPath(const std::string& fid, std::string& path) override {
        for (const FileTransferEntry& entry : entries) {
            if (entry.fid == fid) {
                path = entry.path;
                return true;
            }
        }
        return false;
    }
    void PostAcceptFile(const std::string& fid) override { asked.push_back("accept " + fid); }
    void PostRejectFile(const std::string& fid) override { asked.push_back("reject " + fid); }
    void PostCancelFile(const std::string& fid) override { asked.push_back("cancel " + fid); }
    void SendUnscannedFile(const std::string& fid) override {
        asked.push_back("send unscanned " + fid);
    }
    void RemoveFileTransferEntry(const std::string& fid) override {
        asked.push_back("remove " + fid);
    }
    void RemoveFinishedFileTransfers() override { asked.push_back("remove finished"); }
    std::string ReceivedFilesFolder() override { return folder; }
    std::string ConnectionSpeed() override { return connection_speed; }
    std::string ContactName(const std::string& cid) override {
        return cid == "c-bob" ? "Bob <Baker>" : "";
    }
    std::optional<std::string> PickContact(platform::ChildWindow*) override {
        asked.push_back("pick");
        return picked;
    }
    std::optional<std::string> ChooseFile(platform::ChildWindow*,
                                          const std::string& title) override {
        asked.push_back("choose " + title);
        return chosen;
    }
    void ShowFileTransferWindow() override { asked.push_back("show window"); }
    void ShowFolder(const std::string& shown) override { asked.push_back("show folder " + shown); }
    void OpenOwnFile(const std::string& path) override { asked.push_back("open " + path); }

    FileTransferEntry& Add(const std::string& fid, int32_t direction, int32_t state,
                           const std::string& path = "/home/al/in/a.txt") {
        entries.push_back({fid, path, "c-bob", "A-bob", state, direction});
        return entries.back();
    }

    bool hidden = false;
    bool can_start = true;
    std::optional<std::string> picked = "c-bob";
    std::optional<std::string> chosen = "/home/al/report.doc";
    std::string folder = "/home/al/torvex Received Files/";
    std::string connection_speed = "2";
    std::vector<FileTransferEntry> entries;
    std::map<std::string, FileTransferProgress> progress;
    std::vector<std::string> asked;
};

class RecordedScreen : public FileTransferScreen {
public:
    using FileTransferScreen::FileTransferScreen;

    void ShowError(int32_t id) override { shown.push_back("error " + std::to_string(id)); }
    void StartTimer(uint32_t ms) override { shown.push_back("timer " + std::to_string(ms)); }
    void StopTimer() override { shown.push_back("stop timer"); }
    void Redraw() override { ++redraws; }

    std::vector<std::string> shown;
    int redraws = 0;
};

class FileTransferScreenTest : public test::ShippedTemplatesTest {
protected:
    void SetUp() override {
        LoadStrings();
        screen = std::make_unique<RecordedScreen>(core, Templates());
    }

    platform::PageModel Page() {
        screen->Render();
        return platform::PageModel::Parse(screen->PageText());
    }

    std::vector<std::string> Links() {
        std::vector<std::string> links;
        const platform::PageModel page = Page();
        for (const std::string& link : page.links()) {
            if (link != "SENDFILE" && link != "LOC" && link != "REM") {
                links.push_back(link);
            }
        }
        return links;
    }

    static std::size_t Count(const std::string& text, const std::string& part) {
        std::size_t count = 0;
        for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
            ++count;
        }
        return count;
    }

    FakeTransferCore core;
    std::unique_ptr<RecordedScreen> screen;
};

TEST_F(FileTransferScreenTest, WithoutTransfersOnlyTheFolderLineShows) {
    core.folder = "/home/al/<b>files/";
    EXPECT_EQ(screen->Subscriptions(), std::vector<std::string>{"FTSTATUS"});
    const platform::PageModel page = Page();
    // The header: the title, and Send a File with its tooltip.
    EXPECT_NE(screen->PageText().find(">Send and Receive Files<"), std::string::npos);
    EXPECT_NE(screen->PageText().find(
                  "href=\"SENDFILE\" title=\"Send a file to your contact...\">Send a File<"),
              std::string::npos);
    EXPECT_EQ(Count(screen->PageText(), "All Files Saved in:"), 1u);
    EXPECT_EQ(Count(screen->PageText(), "/home/al/&lt;b&gt;files/"), 2u);
    EXPECT_EQ(screen->PageText().find("class=\"transfer\""), std::string::npos);
    EXPECT_THAT(page.links(), ElementsAre("SENDFILE", "LOC", "REM"));
}

// The page says at what pace files go at the user's connection setting, to whom, and where to
// change it: a contact on the user's own network, on the same machine too, gets them at full speed.
TEST_F(FileTransferScreenTest, ThePageTellsThePaceOfTheConnectionSetting) {
    const std::pair<const char*, const char*> cases[] = {
        {"3", "32 kbit/s"}, {"2", "128 kbit/s"}, {"1", "768 kbit/s"},
        {"0", "1 Mbit/s"},  {"4", "8 Mbit/s"},
    };
    for (const auto& [setting, pace] : cases) {
        core.connection_speed = setting;
        Page();
        EXPECT_NE(screen->PageText().find(
                      "Files go at full speed to contacts on your own network, and at up to " +
                      std::string(pace) +
                      " to contacts behind another Internet address: to change that, set your "
                      "connection speed in Preferences &gt; Network."),
                  std::string::npos)
            << setting;
    }
}

// Every direction and state has its icon, activity and actions.
TEST_F(FileTransferScreenTest, EachRowShowsItsStatesLook) {
    const struct {
        int32_t direction;
        int32_t state;
        const char* image;
        int32_t activity;
        std::vector<std::string> links;
    } cases[] = {
        {0, FTS_WAITING, "f_wait.png", 10295, {"CA:f"}},
        {0, FTS_RUNNING, "f_send.png", 10296, {"CA:f"}},
        {0, FTS_DONE, "f_done.png", 10297, {"OP:f", "RE:f"}},
        {0, FTS_ENDED, "f_fail.png", 10298, {"OP:f", "RE:f"}},
        {0, FTS_REJECTED, "f_fail.png", 10298, {"OP:f", "RE:f"}},
        {0, FTS_FAILED, "f_fail.png", 10298, {"OP:f", "RE:f"}},
        {0, FTS_SCANNING, "f_vscan.png", 10328, {}},
        {0, FTS_VIRUS, "f_vfound.png", 10329, {"RE:f"}},
        {0, FTS_NOT_SCANNED, "f_vscan.png", 10375, {"SN:f", "RE:f"}},
        {1, FTS_WAITING, "f_wait.png", 10299, {"AC:f", "RJ:f"}},
        {1, FTS_RUNNING, "f_recv.png", 10300, {"CA:f"}},
        {1, FTS_DONE, "f_done.png", 10297, {"OP:f", "RE:f"}},
        {1, FTS_FAILED, "f_fail.png", 10298, {"RE:f"}},
        {1, FTS_SCANNING, "", 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.direction) + "/" + std::to_string(c.state));
        core.entries.clear();
        core.Add("f", c.direction, c.state);
        EXPECT_EQ(Links(), c.links);
        const std::string& page = screen->PageText();
        if (*c.image != '\0') {
            EXPECT_NE(page.find("/" + std::string(c.image) + "\""), std::string::npos);
            EXPECT_NE(page.find(GetString(c.activity)), std::string::npos);
        } else {
            EXPECT_NE(page.find("/Images/\""), std::string::npos);
        }
        EXPECT_NE(page.find("a.txt"), std::string::npos);
        EXPECT_NE(page.find("Bob &lt;Baker&gt;"), std::string::npos);
    }
}

TEST_F(FileTransferScreenTest, ByteCountsAndProgress) {
    EXPECT_EQ(FormatByteCount(1023), "1023 Bytes");
    EXPECT_EQ(FormatByteCount(1024), "1.0 KB");
    EXPECT_EQ(FormatByteCount(1048575), "1024.0 KB");
    EXPECT_EQ(FormatByteCount(1048576), "1.00 MB");
    EXPECT_EQ(FormatByteCount(20u << 20), "20.00 MB");

    core.Add("f", 1, FTS_RUNNING);
    core.progress["f"] = {5000, 4096, 2};
    Page();
    EXPECT_NE(screen->PageText().find("<b>4.0 KB of 4.0 KB transferred</b>"), std::string::npos);
    core.entries[0].state = FTS_DONE;
    Page();
    EXPECT_EQ(screen->PageText().find("transferred"), std::string::npos);
}

// A peer's file name is shown as text and never becomes markup, in the row and in the links.
TEST_F(FileTransferScreenTest, APeersNameStaysText) {
    core.Add("f", 1, FTS_WAITING, "/in/<img src=x onerror=alert(1)>.txt");
    const platform::PageModel page = Page();
    EXPECT_EQ(screen->PageText().find("<img src=x"), std::string::npos);
    EXPECT_NE(screen->PageText().find("&lt;img src=x onerror=alert(1)&gt;.txt"), std::string::npos);
    EXPECT_THAT(Links(), ElementsAre("AC:f", "RJ:f"));
}

TEST_F(FileTransferScreenTest, SendingAFileAsksInTurn) {
    core.hidden = true;
    EXPECT_TRUE(screen->OnLink("SENDFILE"));
    core.hidden = false;
    core.can_start = false;
    EXPECT_TRUE(screen->OnLink("SENDFILE"));
    EXPECT_THAT(screen->shown, ElementsAre("error 10268", "error 10269"));
    EXPECT_THAT(core.asked, IsEmpty());

    testing::TempFolder files;
    const std::string report = (files.Path() / "report.doc").string();
    std::ofstream(report) << "figures";
    core.can_start = true;
    core.picked.reset();
    screen->OnLink("SENDFILE");
    core.picked = "c-bob";
    core.chosen.reset();
    screen->OnLink("SENDFILE");
    core.chosen = report;
    screen->OnLink("SENDFILE");
    EXPECT_THAT(core.asked,
                ElementsAre("pick", "pick", "choose Send a File", "pick", "choose Send a File",
                            "show window", "send " + report + " to c-bob"));
}

// The rule of every window that sends a file: one that cannot be examined, or of more than
// 25 MiB, is refused once chosen.
TEST_F(FileTransferScreenTest, AFileBeyondTheSizeRuleIsRefused) {
    testing::TempFolder files;
    const std::filesystem::path largest = files.Path() / "largest.bin";
    const std::filesystem::path larger = files.Path() / "larger.bin";
    std::ofstream(largest).close();
    std::ofstream(larger).close();
    std::filesystem::resize_file(largest, 25 << 20);
    std::filesystem::resize_file(larger, (25 << 20) + 1);
    for (const std::filesystem::path& path : {larger, files.Path() / "missing.bin", largest}) {
        core.chosen = path.string();
        screen->OnLink("SENDFILE");
    }
    EXPECT_THAT(screen->shown, ElementsAre("error 10306", "error 10270"));
    EXPECT_EQ(core.asked.back(), "send " + largest.string() + " to c-bob");
}

// "Open" opens the user's own sent file, and shows a received one in its folder.
TEST_F(FileTransferScreenTest, TheLinksReachTheirRequests) {
    core.Add("f1", 1, FTS_DONE, "/home/al/in/a.txt");
    core.Add("f2", 0, FTS_DONE, "/home/al/report.doc");
    core.Add("f3", 0, FTS_NOT_SCANNED, "/home/al/big.zip");
    for (const char* link :
         {"AC:f1", "RJ:f1", "CA:f1", "RE:f1", "REM", "OP:f1", "OP:f2", "OP:gone", "LOC", "SN:f3"}) {
        EXPECT_TRUE(screen->OnLink(link)) << link;
    }
    EXPECT_THAT(core.asked,
                ElementsAre("accept f1", "reject f1", "cancel f1", "remove f1", "remove finished",
                            "show folder /home/al/in", "open /home/al/report.doc",
                            "show folder " + core.folder, "send unscanned f3"));
    EXPECT_THAT(screen->shown, ElementsAre("stop timer", "timer 1500"));
    EXPECT_EQ(screen->redraws, 6);
    EXPECT_FALSE(screen->OnLink("http://example.test/"));
    EXPECT_FALSE(screen->OnLink("file:///etc/passwd"));
}

// The page follows a running transfer every 1.5 seconds and stops with the last one.
TEST_F(FileTransferScreenTest, TheRefreshFollowsRunningTransfers) {
    platform::Payload none;
    core.Add("f", 0, FTS_RUNNING);
    screen->OnEvent("FTSTATUS", 0, 0, none);
    screen->OnTimer(1);
    core.entries[0].state = FTS_DONE;
    screen->OnTimer(1);
    screen->OnEvent("FTSTATUS", 0, 0, none);
    screen->OnEvent("OTHER", 0, 0, none);
    EXPECT_THAT(screen->shown, ElementsAre("stop timer", "timer 1500", "stop timer", "timer 1500",
                                           "stop timer", "stop timer"));
    EXPECT_EQ(screen->redraws, 3);
}

// Files that went unscanned are told of in a box, after the page shows their lines.
TEST_F(FileTransferScreenTest, FilesSentUnscannedAreToldOf) {
    platform::Payload none;
    screen->OnEvent("FTSTATUS", kReportOfferedUnscanned, 1, none);
    screen->OnEvent("FTSTATUS", 0, 1, none);
    EXPECT_THAT(screen->shown, ElementsAre("stop timer", "error 10331", "stop timer"));
    EXPECT_EQ(screen->redraws, 2);
}

}  // namespace
}  // namespace torvex
