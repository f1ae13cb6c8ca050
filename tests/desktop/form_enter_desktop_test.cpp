#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/desktop/web_html_view.h"
#include "platform/message_box.h"
#include "services/ui/email_screen.h"
#include "tests/desktop/screen_frame_fixture.h"
#include "tests/support/test_artifacts.h"
#include "tests/support/ui_driver.h"

namespace torvex {
namespace {

using namespace std::chrono_literals;
namespace driver = test::ui_driver;

// Records the mails the screen sends. Refusing them keeps the mail on the page, as without a
// session: the screen says so in a box, and no processing box waits for an answer.
class SentMail : public EmailCore {
public:
    std::optional<std::vector<std::string>> PickRecipients(platform::ChildWindow*) override {
        return std::nullopt;
    }
    std::string AccountIdOf(const std::string&) override { return ""; }
    std::string RecipientLabel(const std::string& aid) override { return aid + ","; }
    bool RequestSendEmail(const std::set<std::string>& to, const std::set<std::string>& /*cc*/,
                          const std::string& subject, const std::string& message) override {
        sent.push_back(*to.begin() + "|" + subject + "|" + message);
        return false;
    }

    std::vector<std::string> sent;
};

// The e-mail form in a real frame, typed into with real keys.
class FormEnterDesktopTest : public test::ScreenFrameTest {
protected:
    // Clicks down the page's middle until the field has the focus.
    bool FocusField(BaseView& view, const std::string& name) {
        const platform::ScreenPoint origin = *driver::ScreenOrigin(view);
        for (int y = 40; y < 400; y += 8) {
            if (!driver::Click({origin.x + 300, origin.y + y})) {
                return false;
            }
            if (driver::RunUntil(
                    [&] { return driver::FocusedFieldName(view.HtmlControl()) == name; }, 300ms)) {
                return true;
            }
        }
        return false;
    }

    bool Expect(const std::function<bool()>& done) { return driver::RunUntil(done, 20s); }
};

// Enter in the message starts a new line there; Enter in the subject sends the mail, as Send does.
TEST_F(FormEnterDesktopTest, EnterStartsALineInTheMessageAndSendsTheMailFromTheSubject) {
    SentMail core;
    auto made = std::make_unique<EmailScreen>(core, Templates());
    EmailScreen& screen = *made;
    BaseView& view = Show(std::move(made), "EMAIL");
    auto& html = static_cast<platform::WebHtmlView&>(view.HtmlControl());
    platform::Payload bob(std::make_unique<std::string>("bob"));
    view.Deliver("OPENEMAIL", 0, 0, std::move(bob));
    ASSERT_TRUE(Expect([&] {
        return screen.To().contains("bob") && html.PageReady() &&
               html.FindField("email", "body") != 0 && driver::ScreenOrigin(view).has_value();
    }));
    driver::Settle();

    ASSERT_TRUE(FocusField(view, "body"));
    // The second line only once the first has its end: keys typed after Enter may pass it.
    ASSERT_TRUE(driver::TypeText("Dear Bob,\r"));
    ASSERT_TRUE(Expect([&] { return driver::FocusedFieldValue(html) == "Dear Bob,\n"; }));
    ASSERT_TRUE(driver::TypeText("see you."));
    ASSERT_TRUE(Expect([&] { return driver::FocusedFieldValue(html) == "Dear Bob,\nsee you."; }));
    EXPECT_TRUE(core.sent.empty());

    ASSERT_TRUE(FocusField(view, "sub"));
    ASSERT_TRUE(driver::TypeText("Lunch"));
    ASSERT_TRUE(Expect([&] { return driver::FocusedFieldValue(html) == "Lunch"; }));
    driver::Settle();
    EXPECT_TRUE(driver::SaveWindowPicture(view, test::ArtifactPath("email_typed.png").string()));
    driver::SeenMessageBox seen;
    driver::AnswerNextMessageBox(platform::kAnswerOk, seen, 20s);
    ASSERT_TRUE(driver::TypeText("\r"));
    ASSERT_TRUE(Expect([&] { return !core.sent.empty(); }));
    EXPECT_EQ(core.sent, std::vector<std::string>{"bob|Lunch|Dear Bob,\nsee you."});
    ASSERT_TRUE(Expect([&] { return seen.answered; }));
    EXPECT_EQ(seen.text, "Cannot Send Email - You are not Signed In");
}

}  // namespace
}  // namespace torvex
