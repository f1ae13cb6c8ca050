#include "shell/contact_picker_window.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/app_core.h"
#include "platform/headless/headless_frame.h"
#include "platform/headless/headless_html_view.h"
#include "platform/headless/headless_loop.h"
#include "platform/headless/headless_ui_toolkit.h"
#include "tests/support/app_core_probe.h"
#include "tests/support/fake_core_environment.h"
#include "tests/support/shipped_templates_test.h"

namespace torvex {
namespace {

// A frame that, once shown, lets the test act in the page as the user would.
class ActedFrame : public platform::HeadlessFrame {
public:
    explicit ActedFrame(std::function<void(ActedFrame&)> act) : act_(std::move(act)) {}
    void Show() override {
        HeadlessFrame::Show();
        act_(*this);
    }
    platform::HeadlessHtmlView& Page() {
        return static_cast<platform::HeadlessHtmlView&>(*content());
    }

private:
    std::function<void(ActedFrame&)> act_;
};

class ActedToolkit : public platform::HeadlessUiToolkit {
public:
    std::unique_ptr<platform::Frame> CreateFrame() override {
        return std::make_unique<ActedFrame>(act);
    }
    std::function<void(ActedFrame&)> act;
};

class ContactPickerWindowTest : public test::ShippedTemplatesTest {
protected:
    void SetUp() override {
        for (const char* cid : {"C1", "C2", "C3"}) {
            auto contact = std::make_unique<ContactRecord>();
            contact->cid = cid;
            contact->display_name = std::string("name ") + cid;
            contact->presence = 1;
            test::AppCoreProbe::Store(core).contacts.push_back(std::move(contact));
        }
        picker = std::make_unique<ContactPickerWindow>(loop, toolkit, core, Templates());
    }

    test::FakeCoreEnvironment env;
    AppCore core{env};
    platform::HeadlessLoop loop;
    ActedToolkit toolkit;
    std::unique_ptr<ContactPickerWindow> picker;
};

TEST_F(ContactPickerWindowTest, OneClickChoosesForASingleContact) {
    toolkit.act = [](ActedFrame& frame) {
        EXPECT_EQ(frame.title(), "My Contacts");
        EXPECT_TRUE(frame.modal());
        EXPECT_EQ(frame.Page().html().find("href=\"OK\""), std::string::npos);
        EXPECT_TRUE(frame.Page().ClickLink("C:C2"));
    };
    EXPECT_EQ(picker->Pick(PickerPurpose::kCall, nullptr), std::vector<std::string>{"C2"});
}

TEST_F(ContactPickerWindowTest, SeveralContactsNeedOkAndCloseCancels) {
    toolkit.act = [](ActedFrame& frame) {
        frame.Page().ClickLink("C:C3");
        // One is too few for a group conversation: Ok shows but does nothing yet.
        EXPECT_EQ(frame.Page().html().find("href=\"OK\""), std::string::npos);
        frame.Page().ClickLink("OK");
        frame.Page().ClickLink("C:C1");
        EXPECT_NE(frame.Page().html().find("href=\"OK\""), std::string::npos);
        frame.Page().ClickLink("OK");
    };
    EXPECT_EQ(picker->Pick(PickerPurpose::kGroupConversation, nullptr),
              (std::vector<std::string>{"C3", "C1"}));

    toolkit.act = [](ActedFrame& frame) { frame.RequestClose(); };
    EXPECT_EQ(picker->Pick(PickerPurpose::kCall, nullptr), std::nullopt);
}

// Offering the own desktop: the choice of watching only or control stands above the contacts,
// watching only at first; the contact clicked ends the dialog with the choice shown then.
TEST_F(ContactPickerWindowTest, AnOfferOfTheDesktopCarriesTheChosenModeWithTheContact) {
    const auto marked = [](ActedFrame& frame, const char* link) {
        const std::string& html = frame.Page().html();
        const size_t at = html.find(std::string("href=\"") + link + "\"");
        return at != std::string::npos &&
               html.compare(html.find("data-mark=\"", at) + 11, 20, "radio_button_on.png\"") == 0;
    };
    toolkit.act = [&](ActedFrame& frame) {
        EXPECT_NE(frame.Page().html().find("Click the contact to share a desktop with."),
                  std::string::npos);
        EXPECT_TRUE(marked(frame, "VIEWONLY"));
        EXPECT_FALSE(marked(frame, "SHAREMODE"));
        ASSERT_TRUE(frame.Page().ClickLink("SHAREMODE"));
        EXPECT_TRUE(marked(frame, "SHAREMODE"));
        EXPECT_FALSE(marked(frame, "VIEWONLY"));
        EXPECT_TRUE(frame.Page().ClickLink("C:C2"));
    };
    std::optional<DesktopOffer> offer = picker->PickDesktopOffer(nullptr);
    ASSERT_TRUE(offer.has_value());
    EXPECT_EQ(offer->cid, "C2");
    EXPECT_TRUE(offer->control);

    toolkit.act = [&](ActedFrame& frame) {
        ASSERT_TRUE(frame.Page().ClickLink("SHAREMODE"));
        ASSERT_TRUE(frame.Page().ClickLink("VIEWONLY"));
        EXPECT_TRUE(frame.Page().ClickLink("C:C1"));
    };
    offer = picker->PickDesktopOffer(nullptr);
    ASSERT_TRUE(offer.has_value());
    EXPECT_EQ(offer->cid, "C1");
    EXPECT_FALSE(offer->control);

    // Viewing a contact's desktop offers no such choice; a closed dialog offers nothing.
    toolkit.act = [](ActedFrame& frame) {
        EXPECT_EQ(frame.Page().html().find("SHAREMODE"), std::string::npos);
        frame.RequestClose();
    };
    EXPECT_EQ(picker->Pick(PickerPurpose::kViewDesktop, nullptr), std::nullopt);
    toolkit.act = [](ActedFrame& frame) { frame.RequestClose(); };
    EXPECT_EQ(picker->PickDesktopOffer(nullptr), std::nullopt);
}

}  // namespace
}  // namespace torvex
