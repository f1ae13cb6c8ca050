// Telephone numbers and phone contacts in the real program's windows, against Debian's kamailio as
// the provider's registrar and proxy and sipp as the far end, started as the provider interop
// tests start them. Alice, whose sign-in brings a telephone account at that registrar, adds a
// provider account in the Preferences window, which registers; adds a phone contact through the
// contact pane's form, which then shows callable; calls it from its row and from the call
// window's line button, and dials a number with the pointer on the call window's pad: sipp answers
// each call, sent to the number or the contact dialled. The call log lists the phone contact and
// calls it back, the recent-number menu dials the number again, the next session registers the
// account again, and the contact is deleted from its row.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "tests/e2e/call_steps.h"
#include "tests/e2e/phone_steps.h"
#include "tests/e2e/picker_steps.h"
#include "tests/e2e/running_copy.h"
#include "tests/local_service/local_service_process.h"
#include "tests/support/desktop_test_environment.h"
#include "tests/support/provider_interop_fixture.h"
#include "tests/support/pulse_server.h"
#include "tests/support/test_artifacts.h"
#include "tests/support/test_certificate_authority.h"
#include "tests/support/ui_driver.h"

namespace torvex {
namespace {

using namespace e2e;
using namespace std::chrono_literals;

constexpr char kNumber[] = "5550123";
constexpr char kPhoneContact[] = "farend";
// The telephone that a phone contact's row shows before its address (the page's "&#9742;").
constexpr char kPhoneMark[] = "\xE2\x98\x8E";
constexpr char kDomain[] = "lab.test";
// Where the windows go: the call window right of the main window, the others over it.
constexpr platform::ScreenPoint kPrefsPlace{420, 0};
constexpr platform::ScreenPoint kLogPlace{505, 0};

// The local service first, so that the registrar and the far end take hosts of its network.
// It answers the credit script over https with a certificate of an authority made for the test.
struct PhoneService {
    test::LocalServiceProcess service;
    std::optional<test::TestCertificateAuthority> authority;
};

class PhoneE2eTest : protected PhoneService, public test::ProviderInteropTest {
protected:
    PhoneE2eTest() : ProviderInteropTest(Network(service)) {}

    static std::string Network(const test::LocalServiceProcess& service) {
        const std::string first = service.Address(1);
        return first.substr(0, first.rfind('.'));
    }

    void SetUp() override {
        if (!test::StartDesktopForTest()) {
            GTEST_SKIP() << "no display: the copy's windows need one (run under xvfb-run)";
        }
        if (!sound_.Problem().empty()) {
            GTEST_SKIP() << "no sound server for the copy: " << sound_.Problem();
        }
        ProviderInteropTest::SetUp();
        if (IsSkipped()) {
            return;
        }
        ASSERT_TRUE(service.StartWithOptions([&] {
            authority.emplace(service.Address(1));
            return std::vector<std::string>{"--tls-cert", authority->ServerCertFile(), "--tls-key",
                                            authority->ServerKeyFile()};
        }));
        service.AddAccount("alice", "secret1", "Alice", "Able");
        ASSERT_EQ(service.Control("telephone", "login=alice&ip=" + kProxyAddress +
                                                   "&port=" + std::to_string(proxy_port_) +
                                                   "&domain=" + kDomain + "&usr=" + test::kUser +
                                                   "&pwd=" + test::kPassword),
                  "ok\n");
        alice_ = std::make_unique<RunningCopy>(
            service, 31, "phone", 0, std::vector<std::string>{"PULSE_SERVER=" + sound_.Address()});
        alice_->Configure("sip_provider = lab, " + kProxyAddress + ", " +
                          std::to_string(proxy_port_) + ", " + kDomain);
        alice_->Configure("credit_address = https://" + service.Address(1) + ":18443");
        alice_->Configure("credit_authorities = " + authority->CaFile());
        alice_->RememberSignIn("alice", "secret1");
        ASSERT_TRUE(alice_->Start());
        ASSERT_TRUE(driver::RunUntil(
            [&] {
                return alice_->Shows("MAINVIEW", "<div class=\"list\">") &&
                       alice_->Shows("MAINVIEW", "href=\"LNUM\"") &&
                       alice_->Shows("MAINTOP", "<b>Online</b>") &&
                       alice_->Shows("MAINTOP", "<strong>$12.50</strong>") &&
                       alice_->MainWindow().has_value();
            },
            60s))
            << alice_->Page("MAINVIEW") << "\n"
            << alice_->LogTail();
    }

    void TearDown() override {
        alice_.reset();
        ProviderInteropTest::TearDown();
    }

    // sipp answers the next call, made to that user part at the proxy alone. Started just before
    // the call, as it gives up after 20 seconds.
    void FarEndAnswers(const std::string& dialled) {
        far_end_.Stop();
        ASSERT_NO_FATAL_FAILURE(StartFarEnd("answer_dialled_uas.xml", {{"DIAL", dialled}}));
        // Listening before the call goes out: the proxy finds nobody on the port until then.
        ASSERT_TRUE(driver::RunUntil(
            [&] { return test::UdpPortBound(kFarEndAddress, far_end_port_); }, 30s))
            << Log("sipp.log");
    }

    // The call rings through, sipp answers, and the user ends it with the page's red button:
    // sipp saw its scenario to the end.
    void CallIsAnsweredAndEnded(const driver::ShownWindow& call, const std::string& step) {
        ASSERT_TRUE(driver::RunUntil([&] { return alice_->Shows("CALL", "Call Active"); }, 30s))
            << alice_->Page("CALL") << Log("sipp.log") << Log("kamailio.log");
        KeepCallPicture(call, step);
        ASSERT_NO_FATAL_FAILURE(Press(*alice_, kEndCallButton, ">Ready<"));
        EXPECT_TRUE(FarEndSucceeds(far_end_)) << Log("sipp.log");
    }

    // A call shows on a line: calling, or answered already.
    bool CallPlaced() {
        return alice_->Shows("CALL", "Calling...") || alice_->Shows("CALL", "Call Active");
    }

    // The phone contact's row, once the list shows it callable.
    std::optional<platform::Rect> PhoneContactRow() {
        std::optional<platform::Rect> row;
        driver::RunUntil(
            [&] {
                return ListsPhoneContactCallable() &&
                       (row = alice_->ElementBox("MAINVIEW", std::string("a[class=row][text^=") +
                                                                 kPhoneMark + kPhoneContact + "]"))
                           .has_value();
            },
            30s);
        return row;
    }

    bool ListsPhoneContactCallable() {
        const std::string page = alice_->Page("MAINVIEW");
        const size_t name = page.find(std::string("<span class=\"name\">") + kPhoneContact);
        const size_t row = name == std::string::npos ? name : page.rfind("class=\"row\"", name);
        return row != std::string::npos &&
               page.substr(row, name - row).find("class=\"phone callable\"") != std::string::npos;
    }

    test::PulseServer sound_;
    std::unique_ptr<RunningCopy> alice_;
};

TEST_F(PhoneE2eTest, ProviderAccountPhoneContactPadCallLogAndRecentNumbers) {
    RunningCopy& alice = *alice_;
    // The quick-dial box of the telephone account.
    ASSERT_TRUE(alice.FindElement("MAINVIEW", kRecentNumbers, 30s).has_value());
    ASSERT_NO_FATAL_FAILURE(alice.KeepPicture("phone_01_signed_in"));

    // File > Preferences, then the SIP tab.
    const std::vector<driver::ShownWindow> before_prefs = alice.Windows();
    const std::optional<driver::ShownWindow> file =
        alice.OpenMainMenu("File", "phone_02_file_menu");
    ASSERT_TRUE(file.has_value());
    ASSERT_TRUE(alice.ClickEntryNamed(*file, "Preferences"));
    const std::optional<driver::ShownWindow> prefs = alice.NewWindowAt(
        before_prefs, kPrefsPlace, [&] { return alice.Shows("PREFS", "name=\"prefs\""); });
    ASSERT_TRUE(prefs.has_value()) << "the Preferences did not open";
    ASSERT_TRUE(alice.ClickElement("PREFS", "a[href=SIP]", [&] {
        return alice.Shows("PREFS", "name=\"user\"");
    })) << alice.Page("PREFS");
    EXPECT_TRUE(alice.Shows("PREFS", "<option value=\"lab\" selected>lab</option>"))
        << alice.Page("PREFS");
    driver::Settle();
    EXPECT_TRUE(driver::SaveScreenPicture(prefs->area,
                                          test::ArtifactPath("e2e_phone_03_sip_tab.png").string()));
    // Connect on sign in: Yes; then the user name, Tab, the password, and Ok reached with Tab past
    // the radio buttons and pressed with Space, keys only once the name field has the focus, so
    // that they reach the page in order: the account goes to the service, and the contact pane
    // offers to add phone contacts through it.
    ASSERT_TRUE(driver::FocusWindow(prefs->id));
    const std::string yes = "input[name=connect][value=1]";
    ASSERT_TRUE(alice.ClickElement("PREFS", yes, [&] {
        const std::optional<PageLayout> layout = alice.Layout("PREFS");
        return layout && !Picked(*layout, yes + "[checked=1]").empty();
    })) << "Yes was not chosen";
    ASSERT_NO_FATAL_FAILURE(alice.FocusField("PREFS", "prefs", "user"));
    ASSERT_TRUE(driver::TypeText(std::string(test::kUser) + "\t" + test::kPassword));
    driver::Settle();
    EXPECT_TRUE(driver::SaveScreenPicture(
        prefs->area, test::ArtifactPath("e2e_phone_04_sip_account_typed.png").string()));
    ASSERT_TRUE(driver::TypeText("\t\t "));
    ASSERT_TRUE(driver::RunUntil([&] { return alice.Shows("MAINVIEW", "href=\"ADDSIP\""); }, 30s))
        << alice.Page("MAINVIEW");
    EXPECT_NE(service.ControlGet("requests?operation=add_provider")
                  .find(std::string("&username=") + test::kUser +
                        "&password=s3cret%2dtest&apid=lab&CoS=1"),
              std::string::npos)
        << service.ControlGet("requests?operation=add_provider");

    // Add a phone contact, the button below the list, then its user part into the form and the
    // form's Add button, reached with Tab past Cancel and pressed with Space. Its row shows it
    // callable: the account has registered with the provider (state 2).
    ASSERT_TRUE(driver::RunUntil([&] { return alice.MainWindow().has_value(); }, 20s));
    ASSERT_TRUE(alice.ClickElement("MAINVIEW", "a[href=ADDSIP]", [&] {
        return alice.Shows("MAINVIEW", "name=\"addsipcontact\"");
    })) << alice.Page("MAINVIEW");
    ASSERT_NO_FATAL_FAILURE(alice.FocusField("MAINVIEW", "addsipcontact", "did"));
    ASSERT_TRUE(driver::TypeText(kPhoneContact));
    ASSERT_NO_FATAL_FAILURE(alice.KeepPicture("phone_05_add_phone_contact"));
    ASSERT_TRUE(driver::TypeText("\t\t "));
    ASSERT_TRUE(driver::RunUntil([&] { return ListsPhoneContactCallable(); }, 30s))
        << alice.Page("MAINVIEW") << Log("kamailio.log");
    ASSERT_NO_FATAL_FAILURE(alice.KeepPicture("phone_06_phone_contact_listed"));

    // A call from its row: the call window opens calling it, and sipp answers.
    ASSERT_NO_FATAL_FAILURE(FarEndAnswers(kPhoneContact));
    const std::vector<driver::ShownWindow> before_call = alice.Windows();
    const std::optional<platform::Rect> row = PhoneContactRow();
    ASSERT_TRUE(row.has_value()) << alice.Page("MAINVIEW");
    ASSERT_TRUE(driver::Click({(row->left + row->right) / 2, (row->top + row->bottom) / 2}));
    const std::optional<driver::ShownWindow> call = CallWindowOf(alice, before_call, 1);
    ASSERT_TRUE(call.has_value()) << "the call window did not open";
    // Named by its address at the provider's host.
    EXPECT_TRUE(driver::RunUntil(
        [&] { return alice.Shows("CALL", std::string(kPhoneContact) + "@" + kProxyAddress); }, 20s))
        << alice.Page("CALL");
    ASSERT_NO_FATAL_FAILURE(CallIsAnsweredAndEnded(*call, "phone_07_contact_answered"));

    // The number typed with the pointer on the window's pad, then Dial.
    std::string typed;
    for (const char digit : std::string(kNumber)) {
        typed += digit;
        ASSERT_TRUE(alice.ClickElement("CALL", std::string("a[href=PAD") + digit + "]", [&] {
            return alice.Shows("CALL", "\">" + typed + "</font>");
        })) << alice.Page("CALL");
    }
    KeepCallPicture(*call, "phone_08_number_typed");
    ASSERT_NO_FATAL_FAILURE(FarEndAnswers(kNumber));
    ASSERT_NO_FATAL_FAILURE(
        Press(alice, kDialButton, std::string("<div class=\"party\">") + kNumber + "</div>"));
    ASSERT_NO_FATAL_FAILURE(CallIsAnsweredAndEnded(*call, "phone_09_number_answered"));

    // Line 1 opens the contact picker, which offers the phone contact for the call.
    const std::vector<driver::ShownWindow> before_picker = alice.Windows();
    std::optional<driver::ShownWindow> picker;
    ASSERT_TRUE(alice.ClickElement("CALL", "a[href=LI:1]", [&] {
        return (picker = alice.NewWindow(before_picker)).has_value();
    }));
    const std::string offered = std::string("a[text^=") + kPhoneContact + "]";
    ASSERT_TRUE(alice.FindElement("PICKER", offered, 20s).has_value())
        << "the picker shows no callable phone contact: " << alice.Page("PICKER");
    driver::Settle();
    EXPECT_TRUE(driver::SaveScreenPicture(picker->area,
                                          test::ArtifactPath("e2e_phone_10_picker.png").string()));
    ASSERT_NO_FATAL_FAILURE(FarEndAnswers(kPhoneContact));
    ASSERT_TRUE(alice.ClickElement("PICKER", offered, [&] { return CallPlaced(); }))
        << alice.Page("CALL");
    ASSERT_NO_FATAL_FAILURE(CallIsAnsweredAndEnded(*call, "phone_11_line_one_answered"));

    // The call log lists the phone contact by its address at the provider's domain, newest
    // first, and calls it back.
    const std::optional<driver::ShownWindow> log = OpenCallLogs(alice, kNumber, kLogPlace);
    ASSERT_TRUE(log.has_value()) << alice.Page("CALLLOGS");
    const std::string logged = std::string(kPhoneContact) + "@" + kDomain;
    ASSERT_TRUE(driver::RunUntil(
        [&] {
            const std::string page = alice.Page("CALLLOGS");
            const size_t first = page.find("href=\"C:");
            return first != std::string::npos &&
                   page.compare(first, 8 + logged.size() + 1, "href=\"C:" + logged + "\"") == 0;
        },
        30s))
        << alice.Page("CALLLOGS");
    driver::Settle();
    EXPECT_TRUE(driver::SaveScreenPicture(
        log->area, test::ArtifactPath("e2e_phone_12_call_log.png").string()));
    // The first row's Call button.
    ASSERT_NO_FATAL_FAILURE(FarEndAnswers(kPhoneContact));
    ASSERT_TRUE(alice.ClickElement("CALLLOGS", "a[class=callback][href=C:" + logged + "]", [&] {
        return CallPlaced();
    })) << alice.Page("CALL");
    ASSERT_TRUE(driver::RaiseWindow(call->id));
    ASSERT_NO_FATAL_FAILURE(CallIsAnsweredAndEnded(*call, "phone_13_called_back"));

    // The recent-number menu of the contact pane offers the number and dials it again.
    ASSERT_TRUE(driver::RaiseWindow(alice.MainWindow()->id));
    const std::optional<driver::ShownWindow> numbers = OpenRecentNumbers(alice);
    ASSERT_TRUE(numbers.has_value()) << "the recent-number menu did not open";
    EXPECT_TRUE(driver::SaveScreenPicture(
        numbers->area, test::ArtifactPath("e2e_phone_14_recent_numbers.png").string()));
    ASSERT_NO_FATAL_FAILURE(FarEndAnswers(kNumber));
    ASSERT_TRUE(alice.ChooseEntry(
        *numbers, {(numbers->area.left + numbers->area.right) / 2, numbers->area.top + 16},
        [&] { return CallPlaced(); }))
        << alice.Page("CALL");
    ASSERT_TRUE(driver::RaiseWindow(call->id));
    ASSERT_NO_FATAL_FAILURE(CallIsAnsweredAndEnded(*call, "phone_15_redialled_from_menu"));

    // The next session brings the account and its contact, and the account registers again.
    ASSERT_NO_FATAL_FAILURE(alice.SignOut("phone_16_file_menu"));
    // The keys go to the main window again: the call log's window took them when it opened.
    ASSERT_TRUE(driver::FocusWindow(alice.MainWindow()->id));
    ASSERT_NO_FATAL_FAILURE(alice.SignIn("alice", "secret1"));
    ASSERT_TRUE(driver::RunUntil([&] { return ListsPhoneContactCallable(); }, 30s))
        << alice.Page("MAINVIEW");
    ASSERT_NO_FATAL_FAILURE(alice.KeepPicture("phone_17_next_session"));

    // Delete, the last link of its row, asks first; Yes deletes it here and at the service.
    const std::vector<driver::ShownWindow> before_box = alice.Windows();
    ASSERT_TRUE(PhoneContactRow().has_value());
    // The box, not the link's tooltip that the pointer resting on it may open first.
    std::optional<driver::ShownWindow> box;
    ASSERT_TRUE(alice.ClickElement("MAINVIEW", "a[href^=SIPDEL:]", [&] {
        box = alice.NewWindow(before_box, 60);
        return box && !alice.Page("MAINVIEW.box").empty();
    })) << alice.Page("MAINVIEW.box");
    EXPECT_EQ(alice.Page("MAINVIEW.box"), std::string("Do you wish to delete \"") + kPhoneContact +
                                              "\" from your contact list?");
    ASSERT_TRUE(driver::Click({box->area.right - box->area.Width() / 4, box->area.bottom - 18}));
    ASSERT_TRUE(driver::RunUntil(
        [&] { return !alice.Shows("MAINVIEW", std::string(">") + kPhoneContact + "<"); }, 30s))
        << alice.Page("MAINVIEW");
    EXPECT_NE(service.ControlGet("requests?operation=delete_sip_contact").find("&cid=1000001"),
              std::string::npos)
        << service.ControlGet("requests?operation=delete_sip_contact");
    ASSERT_NO_FATAL_FAILURE(alice.KeepPicture("phone_18_deleted"));
}

}  // namespace
}  // namespace torvex
