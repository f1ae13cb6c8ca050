#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include "foundation/message_strings.h"
#include "foundation/text_helpers.h"
#include "platform/headless/headless_download_window.h"
#include "platform/headless/headless_loop.h"
#include "platform/headless/manual_clock.h"
#include "platform/headless/scripted_message_box.h"
#include "shell/c_http_download_dlg.h"
#include "tests/support/http_stub_server.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_certificate_authority.h"

namespace torvex {
namespace {

using test::HttpStubServer;
using test::StubAnswer;

constexpr char kAddress[] = "127.77.62.1";

std::string Body(size_t size) {
    std::string body(size, '\0');
    for (size_t i = 0; i < size; ++i) {
        body[i] = static_cast<char>('a' + i % 26);
    }
    return body;
}

class HttpDownloadTest : public ::testing::Test {
protected:
    void SetUp() override {
        LoadStrings();
        stub.SetAddress(kAddress);
    }
    void TearDown() override { stub.Stop(); }

    std::string Target() const { return (folder.Path() / "file.bin").string(); }

    std::string FileText() const {
        std::ifstream in(Target(), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // Runs the dialog for the stub's "/dl/file.bin"; settings may change the defaults.
    int Run(const std::function<void(CHttpDownloadDlg::Settings&)>& settings = {}) {
        CHttpDownloadDlg dialog(loop, window, boxes, nullptr, clock);
        dialog.GetSettings().url = stub.BaseUrl() + "/dl/file.bin";
        dialog.GetSettings().path = Target();
        dialog.GetSettings().prompt_overwrite = false;
        if (settings) {
            settings(dialog.GetSettings());
        }
        return dialog.DoModal();
    }

    // The stub sends the first bytes of the body, then holds the rest until the dialog shows
    // that the transfer has begun (or, with written, that the first piece is in the file) and
    // then_do has run on the user-interface thread.
    void HoldAfterStart(StubAnswer& answer, size_t split, std::function<void()> then_do,
                        bool written = false) {
        auto begun = std::make_shared<std::promise<void>>();
        auto seen = std::make_shared<bool>(false);
        state->on_change = [this, begun, seen, then_do, written] {
            const bool ready =
                written ? state->percent_changes > 0 : state->status == GetString(10015);
            if (!*seen && ready) {
                *seen = true;
                then_do();
                begun->set_value();
            }
        };
        answer.split_at = split;
        answer.between = [future = begun->get_future().share()] { future.wait(); };
    }

    testing::TempFolder folder;
    HttpStubServer stub;
    platform::HeadlessLoop loop;
    platform::ManualClock clock;
    std::shared_ptr<platform::HeadlessDownloadState> state =
        std::make_shared<platform::HeadlessDownloadState>();
    platform::HeadlessDownloadWindow window{state};
    platform::ScriptedMessageBox boxes;
};

TEST_F(HttpDownloadTest, ProgressTexts) {
    LoadStrings();
    EXPECT_EQ(CHttpDownloadDlg::TimeLeftText(30, 1048576, 2000000),
              "30 sec (1.00 MB of 1.91 MB copied)");
    EXPECT_EQ(CHttpDownloadDlg::TimeLeftText(120, 1000, 5000),
              "2 min (1000 Bytes of 4.9 KB copied)");
    EXPECT_EQ(CHttpDownloadDlg::TimeLeftText(61, 0, 0), "1 min 1 sec (0 Bytes of 0 Bytes copied)");
    EXPECT_EQ(CHttpDownloadDlg::RateText(0.5), "512 Bytes/Sec");
    EXPECT_EQ(CHttpDownloadDlg::RateText(2.5), "2.50 KB/Sec");
    EXPECT_EQ(CHttpDownloadDlg::RateText(12.4), "12 KB/Sec");
}

TEST_F(HttpDownloadTest, WithoutContentLengthOnlyTheRateLineMoves) {
    StubAnswer answer{200, "application/octet-stream", Body(6000)};
    answer.omit_length = true;
    // The second half arrives two seconds after the first.
    HoldAfterStart(answer, 2048, [this] { clock.Advance(std::chrono::milliseconds(2000)); });
    stub.SetAnswer("/dl/file.bin", answer);
    ASSERT_TRUE(stub.Start());

    EXPECT_EQ(Run(), kIdOk);
    EXPECT_EQ(FileText(), Body(6000));
    EXPECT_GE(state->rate_changes, 1);
    EXPECT_EQ(state->percent_changes, 0);
    EXPECT_EQ(state->caption, "");
    EXPECT_EQ(state->time_left, "");
    EXPECT_EQ(state->file_line, "file.bin from 127.77.62.1");
    EXPECT_FALSE(state->animating);
    EXPECT_TRUE(boxes.shown.empty());
}

TEST_F(HttpDownloadTest, ResumeAsksForTheRestAndCountsWhatIsThere) {
    { std::ofstream(Target(), std::ios::binary) << Body(1000); }
    StubAnswer answer{206, "application/octet-stream", Body(3000).substr(1000)};
    stub.SetAnswer("/dl/file.bin", answer);
    ASSERT_TRUE(stub.Start());

    EXPECT_EQ(Run([](CHttpDownloadDlg::Settings& s) { s.resume_offset = 1000; }), kIdOk);
    ASSERT_EQ(stub.Requests().size(), 1u);
    EXPECT_EQ(stub.Requests()[0].Header("Range"), "bytes=1000-");
    EXPECT_EQ(FileText(), Body(3000));
    // 2024 of 3000 after the first piece, then all of it.
    EXPECT_EQ(state->percent_changes, 2);
    EXPECT_EQ(state->percent, 100);
    EXPECT_EQ(state->caption, "100% of file.bin Completed");
}

TEST_F(HttpDownloadTest, FailuresDeleteTheFileAndSayWhy) {
    struct Case {
        const char* name;
        StubAnswer answer;
        std::string message;
    };
    StubAnswer short_body{200, "application/octet-stream", Body(3000)};
    short_body.announced_length = 5000;
    const Case cases[] = {
        {"not found",
         {404, "text/html", "<html>gone</html>"},
         "Failed to receive a valid HTTP response from the server, Response Code:404"},
        {"refused without credentials",
         {401, "text/html", "no"},
         "Failed to receive a valid HTTP response from the server, Response Code:401"},
        {"short body", short_body, "An error occurred while downloading the file, Error:18"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        stub.Stop();
        boxes.shown.clear();
        stub.SetAnswer("/dl/file.bin", c.answer);
        ASSERT_TRUE(stub.Start());
        EXPECT_EQ(Run(), kIdCancel);
        ASSERT_EQ(boxes.shown.size(), 1u);
        EXPECT_EQ(boxes.shown[0].text, c.message);
        EXPECT_EQ(boxes.shown[0].caption, "torvex");
        EXPECT_FALSE(std::filesystem::exists(Target()));
    }
}

TEST_F(HttpDownloadTest, AnExistingFileIsReplacedOnlyWhenTheUserSaysSo) {
    stub.SetAnswer("/dl/file.bin", StubAnswer{200, "application/octet-stream", Body(100)});
    ASSERT_TRUE(stub.Start());
    { std::ofstream(Target(), std::ios::binary) << "mine"; }
    const auto prompting = [](CHttpDownloadDlg::Settings& s) { s.prompt_overwrite = true; };
    boxes.answers = {platform::kAnswerNo};
    EXPECT_EQ(Run(prompting), kIdCancel);
    EXPECT_EQ(FileText(), "mine");
    EXPECT_TRUE(stub.Requests().empty());
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].text,
              "The file '" + Target() + "' already exists. Do you want to replace it?");

    boxes.answers = {platform::kAnswerYes};
    EXPECT_EQ(Run(prompting), kIdOk);
    EXPECT_EQ(FileText(), Body(100));
}

TEST_F(HttpDownloadTest, A401IsAnsweredWithTheStoredCredentials) {
    const std::string expected = "Basic " + Base64Encode("ann:pw", 6);
    stub.SetHandler([expected](const test::StubRequest& request) {
        if (request.Header("Authorization") == expected) {
            return StubAnswer{200, "application/octet-stream", Body(1500)};
        }
        StubAnswer refusal{401, "text/html", "who are you"};
        refusal.headers = {{"WWW-Authenticate", "Basic realm=\"downloads\""}};
        return refusal;
    });
    ASSERT_TRUE(stub.Start());

    EXPECT_EQ(Run([](CHttpDownloadDlg::Settings& s) {
                  s.user = "ann";
                  s.password = "pw";
              }),
              kIdOk);
    EXPECT_EQ(FileText(), Body(1500));
    ASSERT_GE(stub.Requests().size(), 2u);
    EXPECT_EQ(stub.Requests().back().Header("Authorization"), expected);
}

// A server (or proxy) that wants "ann:pw" and refuses anything else.
TEST_F(HttpDownloadTest, MissingCredentialsAreAskedForAndUsedOnlyWhenTheUserGivesThem) {
    struct Case {
        const char* name;
        bool proxy;
        bool prompt;
        std::optional<platform::Credentials> answer;
        int result;
        size_t asked;
    };
    const Case cases[] = {
        {"server, right answer", false, true, platform::Credentials{"ann", "pw"}, kIdOk, 1},
        {"proxy, right answer", true, true, platform::Credentials{"ann", "pw"}, kIdOk, 1},
        {"server, cancelled", false, true, std::nullopt, kIdCancel, 1},
        {"proxy, cancelled", true, true, std::nullopt, kIdCancel, 1},
        // A refused answer is asked again, but not without end.
        {"server, wrong answer", false, true, platform::Credentials{"ann", "no"}, kIdCancel, 2},
        {"server, no prompt", false, false, platform::Credentials{"ann", "pw"}, kIdCancel, 0},
        {"proxy, no prompt", true, false, platform::Credentials{"ann", "pw"}, kIdCancel, 0},
    };
    const std::string expected = "Basic " + Base64Encode("ann:pw", 6);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        stub.Stop();
        stub.SetAddress("127.77.68.1");
        const bool proxy = c.proxy;
        stub.SetHandler([expected, proxy](const test::StubRequest& request) {
            if (request.Header(proxy ? "Proxy-Authorization" : "Authorization") == expected) {
                return StubAnswer{200, "application/octet-stream", Body(1500)};
            }
            StubAnswer refusal{proxy ? 407 : 401, "text/html", "who are you"};
            refusal.headers = {
                {proxy ? "Proxy-Authenticate" : "WWW-Authenticate", "Basic realm=\"downloads\""}};
            return refusal;
        });
        ASSERT_TRUE(stub.Start());
        boxes.shown.clear();
        state->asked.clear();
        state->credentials_answer = c.answer;
        const std::string proxy_address = stub.BaseUrl();

        const int result = Run([&](CHttpDownloadDlg::Settings& s) {
            s.prompt_server_credentials = c.prompt && !c.proxy;
            s.prompt_proxy_credentials = c.prompt && c.proxy;
            if (c.proxy) {
                // The stub stands in for the proxy; the server it names is never reached.
                s.url = "http://127.77.68.2:9/dl/file.bin";
                s.access_type = 2;
                s.proxy_server = proxy_address;
            }
        });
        EXPECT_EQ(result, c.result);
        ASSERT_EQ(state->asked.size(), c.asked);
        for (const auto& asked : state->asked) {
            EXPECT_EQ(asked.host, "127.77.68.1");
            EXPECT_EQ(asked.proxy, c.proxy);
        }
        if (c.result == kIdOk) {
            EXPECT_EQ(FileText(), Body(1500));
            EXPECT_TRUE(boxes.shown.empty());
        } else {
            ASSERT_EQ(boxes.shown.size(), 1u);
            EXPECT_EQ(boxes.shown[0].text,
                      std::string("Failed to receive a valid HTTP response from the server, "
                                  "Response Code:") +
                          (c.proxy ? "407" : "401"));
            EXPECT_FALSE(std::filesystem::exists(Target()));
        }
    }
}

TEST_F(HttpDownloadTest, CancelKeepsThePartialFile) {
    StubAnswer answer{200, "application/octet-stream", Body(200000)};
    HoldAfterStart(
        answer, 4096,
        [this] {
            ASSERT_TRUE(state->press_cancel);
            state->press_cancel();
        },
        true);
    stub.SetAnswer("/dl/file.bin", answer);
    ASSERT_TRUE(stub.Start());

    EXPECT_EQ(Run(), kIdCancel);
    EXPECT_EQ(state->status, "Aborting transfer");
    EXPECT_FALSE(state->cancel_enabled);
    EXPECT_TRUE(boxes.shown.empty());
    const std::string kept = FileText();
    EXPECT_GT(kept.size(), 0u);
    EXPECT_LT(kept.size(), 200000u);
    EXPECT_EQ(kept, Body(200000).substr(0, kept.size()));
}

TEST_F(HttpDownloadTest, HttpsNeedsATrustedCertificate) {
    test::TestCertificateAuthority authority(kAddress);
    stub.SetAnswer("/dl/file.bin", StubAnswer{200, "application/octet-stream", Body(2000)});
    ASSERT_TRUE(stub.StartTls(authority.ServerCertFile(), authority.ServerKeyFile()));

    EXPECT_EQ(Run(), kIdCancel);
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_TRUE(boxes.shown[0].text.starts_with("An error occurred connecting to the server"))
        << boxes.shown[0].text;
    EXPECT_FALSE(std::filesystem::exists(Target()));

    EXPECT_EQ(Run([&](CHttpDownloadDlg::Settings& s) { s.ca_file = authority.CaFile(); }), kIdOk);
    EXPECT_EQ(FileText(), Body(2000));
}

TEST_F(HttpDownloadTest, AddressesWithoutSchemeAndMovedFilesAreFollowed) {
    stub.SetAnswer("/dl/file.bin", StubAnswer{200, "application/octet-stream", Body(10)});
    ASSERT_TRUE(stub.Start());
    const std::string base = stub.BaseUrl();
    EXPECT_EQ(Run([&](CHttpDownloadDlg::Settings& s) {
                  s.url = base.substr(std::string("http://").size()) + "/dl/file.bin";
              }),
              kIdOk);
    EXPECT_EQ(FileText(), Body(10));
    EXPECT_EQ(Run([](CHttpDownloadDlg::Settings& s) { s.url = "ftp://[bad"; }), kIdCancel);

    // A moved file is followed to its new place.
    StubAnswer moved{302, "text/html", "moved"};
    moved.headers = {{"Location", "/dl/file.bin"}};
    stub.SetAnswer("/dl/old.bin", moved);
    EXPECT_EQ(Run([&](CHttpDownloadDlg::Settings& s) { s.url = base + "/dl/old.bin"; }), kIdOk);
    EXPECT_EQ(FileText(), Body(10));
}

}  // namespace
}  // namespace torvex
