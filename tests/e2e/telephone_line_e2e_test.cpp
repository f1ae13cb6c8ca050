// A telephone number called as a newcomer calls one under scripts/run.sh: the local service and
// its telephone provider are started with the run script's own options and provider script, and
// alice's copy is configured with the line that script prints; no test-control call gives her the
// telephone account. She dials 5550123 from the quick-dial box above her contact list, then types
// it on the call window's keyboard: each time the provider's far end answers and its beeps reach
// her speaker. The recent-number menu then offers the number and calls it again, and her call log
// lists it.

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/desktop/pulse_audio_devices.h"
#include "tests/e2e/call_steps.h"
#include "tests/e2e/phone_steps.h"
#include "tests/e2e/running_copy.h"
#include "tests/local_service/local_service_process.h"
#include "tests/support/desktop_test_environment.h"
#include "tests/support/pulse_server.h"
#include "tests/support/sip_child_process.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_certificate_authority.h"
#include "tests/support/tone_measure.h"
#include "tests/support/ui_driver.h"
#include "tools/phone_line.h"

namespace torvex {
namespace {

using namespace e2e;
using namespace std::chrono_literals;

constexpr char kNumber[] = "5550123";
constexpr platform::ScreenPoint kLogPlace{505, 0};

// The provider script's last line of output.
std::string RunProviderScript(const std::string& arguments) {
    const std::string command =
        std::string(TORVEX_PHONE_PROVIDER_SCRIPT) + " " + arguments + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return {};
    }
    std::string output;
    char buffer[512];
    while (fgets(buffer, sizeof buffer, pipe) != nullptr) {
        output += buffer;
    }
    pclose(pipe);
    while (!output.empty() && output.back() == '\n') {
        output.pop_back();
    }
    return output.substr(output.rfind('\n') + 1);
}

class TelephoneLineE2eTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test::StartDesktopForTest()) {
            GTEST_SKIP() << "no display: the copy's windows need one (run under xvfb-run)";
        }
        if (!sound_.Problem().empty()) {
            GTEST_SKIP() << "no sound server for the copy: " << sound_.Problem();
        }
        if (test::ChildProcess::Find("kamailio").empty()) {
            GTEST_SKIP() << "kamailio is not installed (Debian package kamailio)";
        }
        // The provider on the service's network, moved with the service should it move, and the
        // balance over https with an authority made for the test, as the run script has them.
        std::string line;
        ASSERT_TRUE(service_.StartWithOptions([&] {
            StopProvider();
            const std::string address = service_.Address(20);
            line = RunProviderScript("start " + Provider() + " " + address + " " +
                                     TORVEX_PHONE_LINE_PROGRAM);
            authority_.emplace(service_.Address(1));
            return std::vector<std::string>{"--telephone",        address + ":5060",
                                            "--telephone-secret", Provider() + "/secret",
                                            "--tls-cert",         authority_->ServerCertFile(),
                                            "--tls-key",          authority_->ServerKeyFile()};
        }));
        ASSERT_TRUE(line.starts_with("sip_provider = ")) << line;
        service_.AddAccount("alice", "secret1", "Alice", "Able");
        alice_ = std::make_unique<RunningCopy>(
            service_, 11, "alice", 0, std::vector<std::string>{"PULSE_SERVER=" + sound_.Address()});
        alice_->Configure(line);
        alice_->Configure("credit_address = https://" + service_.Address(1) + ":18443");
        alice_->Configure("credit_authorities = " + authority_->CaFile());
        alice_->RememberSignIn("alice", "secret1");
        ASSERT_TRUE(alice_->Start());
        ASSERT_TRUE(driver::RunUntil(
            [&] {
                // The telephone account's credit, and the quick-dial box below the list.
                return alice_->Shows("MAINTOP", "<strong>$12.50</strong>") &&
                       alice_->MainWindow().has_value() &&
                       alice_->ElementBox("MAINVIEW", kQuickDialField).has_value();
            },
            60s))
            << alice_->Page("MAINVIEW");
    }

    void TearDown() override {
        alice_.reset();
        StopProvider();
    }

    std::string Provider() const { return (folder_.Path() / "provider").string(); }
    void StopProvider() { RunProviderScript("stop " + Provider()); }

    // Listens on the copy's speaker from now on: its sink's monitor.
    std::unique_ptr<platform::CaptureStream> ListenToSpeaker() {
        return speaker_.OpenCapture(1, kToneRate, 1600, 4);
    }

    // The far end's beeps reach the speaker within the bound.
    static bool HearsBeeps(platform::CaptureStream& speaker) {
        std::vector<int16_t> buffer(kToneRate / 10);
        for (int i = 0; i < 300 && speaker.Read(buffer); ++i) {
            if (test::Rms(buffer) > 300 &&
                test::ToneShare(buffer, tools::PhoneLine::kBeepHertz, kToneRate) > 0.3) {
                return true;
            }
        }
        return false;
    }

    // Types the number into the quick-dial box as its user does, keys only once its field has
    // the focus, so that they reach it in order, and looks at the box before going on.
    void TypeInBox(const std::string& number) {
        ASSERT_TRUE(driver::FocusWindow(alice_->MainWindow()->id));
        ASSERT_NO_FATAL_FAILURE(alice_->FocusField("MAINVIEW", "pstn", "pstn"));
        ASSERT_TRUE(driver::TypeText(number));
        ASSERT_TRUE(driver::RunUntil([&] { return QuickDialHolds(*alice_, number); }, 20s))
            << "the box does not hold the number typed: " << alice_->Page("MAINVIEW");
        alice_->KeepPicture("telephone_02_number_typed");
    }

    // Types the number on the call window's keyboard until its page shows it whole: a key that
    // came before the window had the keyboard is lost, and the user types the number again.
    void TypeOnCallWindow(const driver::ShownWindow& call, const std::string& number) {
        bool shown = false;
        for (int attempt = 0; attempt < 3 && !shown; ++attempt) {
            ASSERT_TRUE(driver::FocusWindow(call.id));
            driver::Settle();
            ASSERT_TRUE(driver::TypeText(std::string(number.size() + 2, '\b') + number));
            shown = driver::RunUntil(
                [&] { return alice_->Shows("CALL", "\">" + number + "</font>"); }, 10s);
        }
        ASSERT_TRUE(shown) << alice_->Page("CALL");
    }

    // The placed call is answered, its beeps are heard, and the user ends it.
    void AnsweredAndHeard(const driver::ShownWindow& call, platform::CaptureStream& speaker,
                          const std::string& step) {
        ASSERT_TRUE(driver::RunUntil([&] { return alice_->Shows("CALL", "Call Active"); }, 30s))
            << alice_->Page("CALL") << alice_->Page("CALL.box");
        EXPECT_TRUE(HearsBeeps(speaker)) << "the far end's message was not heard";
        KeepCallPicture(call, step);
        ASSERT_NO_FATAL_FAILURE(Press(*alice_, kEndCallButton, ">Ready<"));
    }

    test::PulseServer sound_;
    platform::PulseAudioDevices speaker_{sound_.Address()};
    testing::TempFolder folder_;
    std::optional<test::TestCertificateAuthority> authority_;
    test::LocalServiceProcess service_;
    std::unique_ptr<RunningCopy> alice_;
};

TEST_F(TelephoneLineE2eTest, ANumberDialledFromTheBoxAndTheCallWindowIsAnsweredAndKept) {
    RunningCopy& alice = *alice_;
    ASSERT_NO_FATAL_FAILURE(alice.KeepPicture("telephone_01_signed_in"));

    // The number into the quick-dial box, then its Call button: the call window opens calling it.
    ASSERT_NO_FATAL_FAILURE(TypeInBox(kNumber));
    std::unique_ptr<platform::CaptureStream> speaker = ListenToSpeaker();
    ASSERT_NE(speaker, nullptr);
    const std::vector<driver::ShownWindow> before_call = alice.Windows();
    const std::string party = std::string("<div class=\"party\">") + kNumber + "</div>";
    ASSERT_TRUE(
        alice.ClickElement("MAINVIEW", kQuickDialCall, [&] { return alice.Shows("CALL", party); }))
        << alice.Page("CALL") << alice.Page("CALL.box");
    const std::optional<driver::ShownWindow> call = CallWindowOf(alice, before_call, 1);
    ASSERT_TRUE(call.has_value()) << "the call window did not open";
    ASSERT_NO_FATAL_FAILURE(AnsweredAndHeard(*call, *speaker, "telephone_03_box_answered"));

    // The same number on the call window's keyboard, then its Dial button.
    speaker = ListenToSpeaker();
    ASSERT_NE(speaker, nullptr);
    ASSERT_NO_FATAL_FAILURE(TypeOnCallWindow(*call, kNumber));
    KeepCallPicture(*call, "telephone_04_number_typed");
    ASSERT_NO_FATAL_FAILURE(Press(alice, kDialButton, party));
    ASSERT_NO_FATAL_FAILURE(AnsweredAndHeard(*call, *speaker, "telephone_05_keys_answered"));

    // The recent-number menu offers the number and calls it again.
    ASSERT_TRUE(driver::RaiseWindow(alice.MainWindow()->id));
    const std::optional<driver::ShownWindow> numbers = OpenRecentNumbers(alice);
    ASSERT_TRUE(numbers.has_value()) << "the recent-number menu did not open";
    EXPECT_TRUE(driver::SaveScreenPicture(
        numbers->area, test::ArtifactPath("e2e_telephone_06_recent_numbers.png").string()));
    speaker = ListenToSpeaker();
    ASSERT_NE(speaker, nullptr);
    // The number, dialled twice, is the menu's one entry.
    ASSERT_TRUE(alice.ChooseEntry(
        *numbers, {(numbers->area.left + numbers->area.right) / 2, numbers->area.top + 16},
        [&] { return alice.Shows("CALL", party) && !alice.Shows("CALL", ">Ready<"); }))
        << alice.Page("CALL");
    ASSERT_TRUE(driver::RaiseWindow(call->id));
    ASSERT_NO_FATAL_FAILURE(AnsweredAndHeard(*call, *speaker, "telephone_07_menu_answered"));

    // The call log lists the number.
    const std::optional<driver::ShownWindow> log = OpenCallLogs(alice, kNumber, kLogPlace);
    ASSERT_TRUE(log.has_value()) << alice.Page("CALLLOGS");
    driver::Settle();
    EXPECT_TRUE(driver::SaveScreenPicture(
        log->area, test::ArtifactPath("e2e_telephone_08_call_log.png").string()));
}

}  // namespace
}  // namespace torvex
