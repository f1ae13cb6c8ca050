#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/configuration_texts.h"
#include "shell/core_message_dispatch.h"
#include "tests/shell/main_window_fixture.h"
#include "tests/support/http_stub_server.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_folder.h"

namespace torvex {
namespace {

constexpr char kAddress[] = "127.77.62.2";
constexpr char kInstaller[] = "installer bytes";
// SHA-256 of kInstaller, in capitals as a publisher may give it.
constexpr char kInstallerSha256[] =
    "E34210A6DE4F653EDF588301431C3D69A633638CBF587345CC50A7FED9F38F4C";

class MainFrameUpgradeTest : public test::MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        stub.SetAddress(kAddress);
        stub.SetAnswer("/download/torvex-win-setup.exe",
                       test::StubAnswer{200, "application/octet-stream", kInstaller});
        ASSERT_TRUE(stub.Start());
        Main().offer_upgrade = true;
    }
    void TearDown() override { stub.Stop(); }

    void Offer(const std::string& sha256) {
        ConfigurationTexts texts;
        ASSERT_TRUE(texts.SetKey("upgrade test key"));
        ASSERT_TRUE(texts.SetPlain(kConfigUpgradeAddress,
                                   stub.BaseUrl() + "/download/torvex-win-setup.exe"));
        ASSERT_TRUE(texts.SetPlain(kConfigUpgradeSha256, sha256));
        core.SetConfigurationTexts(texts);
        SetSignInState(1);
        // The service answers the sign-in with "upgrade required".
        Report(false, 600, EVT_SIGN_IN);
    }

    std::filesystem::path Installer() const { return downloads.Path() / "torvex-win-setup.exe"; }

    std::vector<std::string> BoxTexts() const {
        std::vector<std::string> texts;
        for (const auto& shown : toolkit.message_box.shown) {
            texts.push_back(shown.text);
        }
        return texts;
    }

    testing::TempFolder downloads;
    testing::ScopedEnv download_dir{"XDG_DOWNLOAD_DIR", downloads.Path().c_str()};
    test::HttpStubServer stub;
};

TEST_F(MainFrameUpgradeTest, NoLeavesEverythingAsItWas) {
    toolkit.message_box.answers = {platform::kAnswerNo};
    Offer("");
    EXPECT_EQ(Main().upgrades, 1);
    ASSERT_EQ(toolkit.message_box.shown.size(), 1u);
    EXPECT_EQ(toolkit.message_box.shown[0].caption, "Upgrade Now");
    EXPECT_TRUE(stub.Requests().empty());
    EXPECT_EQ(Main().SignInState(), 0);
}

TEST_F(MainFrameUpgradeTest, TheInstallerIsKeptAndItsFolderShownButNeverRun) {
    struct Case {
        const char* name;
        std::string sha256;
        bool kept;
    };
    const Case cases[] = {
        {"no checksum named", "", true},
        {"matching checksum", kInstallerSha256, true},
        {"other checksum", std::string(64, '0'), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        toolkit.message_box.shown.clear();
        toolkit.opener.opened.clear();
        toolkit.message_box.answers = {platform::kAnswerYes, platform::kAnswerOk};
        Offer(c.sha256);
        EXPECT_EQ(std::filesystem::exists(Installer()), c.kept);
        if (c.kept) {
            std::ifstream in(Installer(), std::ios::binary);
            std::stringstream text;
            text << in.rdbuf();
            EXPECT_EQ(text.str(), kInstaller);
            EXPECT_EQ(toolkit.opener.opened, std::vector<std::string>{downloads.Path().string()});
            EXPECT_EQ(BoxTexts().size(), 1u);
        } else {
            EXPECT_TRUE(toolkit.opener.opened.empty());
            EXPECT_EQ(BoxTexts().back(),
                      "The downloaded file does not match the published checksum and was deleted.");
        }
        // Nothing was started, and the program goes on, signed out.
        EXPECT_FALSE(Main().ExitPending());
        EXPECT_EQ(Main().SignInState(), 0);
    }
}

TEST_F(MainFrameUpgradeTest, AFailedDownloadLeavesTheProgramSignedOut) {
    stub.Stop();
    stub.SetAnswer("/download/torvex-win-setup.exe", test::StubAnswer{404, "text/html", "gone"});
    ASSERT_TRUE(stub.Start());
    toolkit.message_box.answers = {platform::kAnswerYes, platform::kAnswerOk};
    Offer("");
    EXPECT_EQ(BoxTexts().back(),
              "Failed to receive a valid HTTP response from the server, Response Code:404");
    EXPECT_FALSE(std::filesystem::exists(Installer()));
    EXPECT_TRUE(toolkit.opener.opened.empty());
    EXPECT_FALSE(Main().ExitPending());
}

}  // namespace
}  // namespace torvex
