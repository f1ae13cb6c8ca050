#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/screen_cores/address_book_screen_core.h"
#include "platform/desktop/web_html_view.h"
#include "platform/headless/headless_skin.h"
#include "platform/message_box.h"
#include "service/web_operations.h"
#include "services/ui/address_book_screen.h"
#include "shell/window_manager.h"
#include "tests/desktop/screen_frame_fixture.h"
#include "tests/local_service/local_service_process.h"
#include "tests/local_service/program_copy.h"
#include "tests/support/test_artifacts.h"
#include "tests/support/ui_driver.h"

namespace torvex {
namespace {

using namespace std::chrono_literals;
namespace driver = test::ui_driver;

constexpr uint32_t kHeaderBlue = 0x3A5FA8;
// The list's Delete links and the form's fields.
constexpr uint32_t kDeleteRed = 0xB3403A;
constexpr uint32_t kFieldBorder = 0x9FB0DC;

// The address book in a real frame over a core signed in as alice, whose contact
// is bob, at the local service.
class AddressBookDesktopTest : public test::ScreenFrameTest {
protected:
    void SetUp() override {
        ScreenFrameTest::SetUp();
        if (IsSkipped()) {
            return;
        }
        ASSERT_TRUE(service.Start());
        service.AddAccount("alice", "secret1", "Alice", "Able");
        service.AddAccount("bob", "secret2", "Bob", "Baker");
        ASSERT_EQ(service.Control("link", "a=alice&b=bob"), "ok\n");
        alice = std::make_unique<test::ProgramCopy>(service, 11);
        ASSERT_TRUE(alice->SignIn("alice", "secret1"));
        // From here on the answers go to the screen, as the main window names them.
        alice->core.SetResultCallback(this, &AddressBookDesktopTest::Forward);
    }

    void TearDown() override {
        if (alice) {
            alice->core.SetResultCallback(nullptr, nullptr);
        }
        answers_to = nullptr;
        ScreenFrameTest::TearDown();
    }

    // Worker thread: the answer of an add, a change or a deletion, as the screen's notification.
    static void Forward(void* context, uint8_t ok, int32_t code, int32_t type) {
        BaseView* view = static_cast<AddressBookDesktopTest*>(context)->answers_to.load();
        const char* name = type == WEB_ADD_ADDRESS_ENTRY      ? "ADDADDRESSENTRYUI"
                           : type == WEB_MODIFY_ADDRESS_ENTRY ? "MODADDRESSENTRYUI"
                           : type == WEB_DELETE_ADDRESS_ENTRY ? "DELADDRESSENTRY"
                                                              : nullptr;
        if (view == nullptr || name == nullptr) {
            return;
        }
        // The add notification carries no code.
        const uint32_t a = type == WEB_ADD_ADDRESS_ENTRY ? 0 : static_cast<uint32_t>(code);
        view->Deliver(name, a, ok != 0 ? 1 : 0, {});
    }

    enum class Shown { kDetails, kForm };

    // Waits until the view has loaded the screen's page that holds the text and the display shows
    // it. The page before is told apart by its form: each step of these tests goes from the
    // details to the form or back, and a page the view still shows from before the step is
    // ready and painted too. The form's fields are the only ones framed in their blue.
    bool Painted(BaseView& view, const Screen& screen, const std::string& text, Shown shown) {
        auto& html = static_cast<platform::WebHtmlView&>(view.HtmlControl());
        const bool form = shown == Shown::kForm;
        const bool ready = Expect([&] {
            const std::optional<platform::ScreenPoint> origin = driver::ScreenOrigin(view);
            if (!origin || screen.PageText().find(text) == std::string::npos ||
                (html.FindField("addressbook", "F") != 0) != form || !html.PageReady() ||
                driver::PixelAt({origin->x + 5, origin->y + 5}) != kHeaderBlue) {
                return false;
            }
            const platform::Rect right{origin->x + 290, origin->y + 80, origin->x + 730,
                                       origin->y + 560};
            return driver::FindColour(right, kFieldBorder).has_value() == form;
        });
        driver::Settle();
        return ready;
    }

    platform::ScreenPoint At(BaseView& view, int x, int y) {
        const platform::ScreenPoint origin = *driver::ScreenOrigin(view);
        return {origin.x + x, origin.y + y};
    }

    bool Expect(const std::function<bool()>& done) { return driver::RunUntil(done, 20s); }

    test::LocalServiceProcess service;
    std::unique_ptr<test::ProgramCopy> alice;
    platform::HeadlessSkin skin;
    // Where the answers go once the screen is shown.
    std::atomic<BaseView*> answers_to{nullptr};
};

TEST_F(AddressBookDesktopTest, AnEntryTypedIntoTheFormIsShownOnceTheServiceHasItAndGoesAgain) {
    WindowManager manager(loop, toolkit, alice->core, skin);
    AddressBookScreenCore view_of_core(alice->core, manager, toolkit);
    auto made = std::make_unique<AddressBookScreen>(view_of_core, Templates());
    AddressBookScreen& screen = *made;
    BaseView& view = Show(std::move(made), "Address Book");
    answers_to = &view;
    ASSERT_TRUE(Painted(view, screen, "Contact Details for", Shown::kDetails));
    EXPECT_TRUE(
        driver::SaveWindowPicture(view, test::ArtifactPath("address_book_empty.png").string()));

    // The header's "Add a Contact".
    ASSERT_TRUE(driver::Click(At(view, 430, 22)));
    ASSERT_TRUE(Expect([&] { return screen.CurrentMode() == AddressBookScreen::Mode::kAdd; }));
    ASSERT_TRUE(Painted(view, screen, "name=\"F\"", Shown::kForm));
    EXPECT_TRUE(
        driver::SaveWindowPicture(view, test::ArtifactPath("address_book_add.png").string()));

    // First, last and nick name, one field after the other, typed at once into the first name,
    // which has the keyboard as the form shows; then Enter, which sends the form as its Ok
    // button does.
    ASSERT_TRUE(Expect([&] {
        return driver::HasKeyboardFocus(view.HtmlControl()) &&
               driver::FocusedFieldName(view.HtmlControl()) == "F";
    })) << driver::FocusedFieldName(view.HtmlControl()).value_or("(none)");
    ASSERT_TRUE(driver::TypeText("Robert\tSmith\tBob"));
    ASSERT_TRUE(Expect([&] { return driver::FocusedFieldValue(view.HtmlControl()) == "Bob"; }));
    driver::Settle();
    EXPECT_TRUE(
        driver::SaveWindowPicture(view, test::ArtifactPath("address_book_typed.png").string()));
    ASSERT_TRUE(driver::TypeText("\r"));
    // The answer closes the processing box and shows the service's entry in the details.
    ASSERT_TRUE(Painted(view, screen, "Robert Smith", Shown::kDetails)) << screen.PageText();
    EXPECT_EQ(screen.CurrentMode(), AddressBookScreen::Mode::kDetails);
    const std::vector<AddressBookEntry> stored = alice->core.AddressEntries();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].nick_name, "Bob");
    EXPECT_EQ(stored[0].home.website, "http://");
    EXPECT_EQ(screen.SelectedId(), stored[0].id);
    EXPECT_TRUE(
        driver::SaveWindowPicture(view, test::ArtifactPath("address_book_added.png").string()));

    // Its Delete link asks first; Yes takes it out of the service and the list.
    driver::SeenMessageBox seen;
    driver::AnswerNextMessageBox(platform::kAnswerYes, seen, 20s);
    const platform::ScreenPoint origin = *driver::ScreenOrigin(view);
    const platform::Rect list{origin.x, origin.y + 60, origin.x + 300, origin.y + 200};
    std::optional<platform::ScreenPoint> remove;
    ASSERT_TRUE(
        Expect([&] { return (remove = driver::FindColour(list, kDeleteRed, 24)).has_value(); }));
    ASSERT_TRUE(driver::Click({remove->x + 2, remove->y + 3}));
    ASSERT_TRUE(Expect([&] { return seen.answered; }));
    EXPECT_EQ(seen.text, "Do you wish to delete [Robert Smith] from your Address Book?");
    ASSERT_TRUE(Expect([&] { return alice->core.AddressEntries().empty(); }));
    // The new page is the one without a Delete link on the screen.
    ASSERT_TRUE(Expect([&] {
        return screen.PageText().find("Robert Smith") == std::string::npos &&
               static_cast<platform::WebHtmlView&>(view.HtmlControl()).PageReady() &&
               !driver::FindColour(list, kDeleteRed, 24).has_value();
    }));
    driver::Settle();
    EXPECT_TRUE(
        driver::SaveWindowPicture(view, test::ArtifactPath("address_book_deleted.png").string()));
}

}  // namespace
}  // namespace torvex
