#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "commands/core_event.h"
#include "shell/main_menu.h"
#include "shell/template_store.h"
#include "shell/ui_messages.h"
#include "tests/shell/main_window_fixture.h"
#include "tests/support/app_core_probe.h"

namespace torvex {
namespace {

using namespace std::chrono_literals;
using Lines = std::vector<std::string>;

class MainFrameTrayTest : public test::MainWindowTest {
protected:
    platform::HeadlessTrayState& Tray() { return *toolkit.tray_icons.front(); }

    // What the pointer does on the icon, taken up once the loop runs.
    void Act(intptr_t pointer, uint32_t icon_id = 0) {
        ASSERT_TRUE(platform::ActOnTrayIcon(Tray(), pointer, icon_id));
        loop.RunPending();
    }
};

// The enabled state of the entry in the menu as shown, submenus included.
bool Enabled(const std::vector<platform::MenuItem>& items, uint32_t command) {
    for (const platform::MenuItem& item : items) {
        if (item.command == command) {
            return item.enabled;
        }
        for (const platform::MenuItem& inner : item.items) {
            if (inner.command == command) {
                return inner.enabled;
            }
        }
    }
    ADD_FAILURE() << "no entry " << command;
    return false;
}

TEST_F(MainFrameTrayTest, TheIconLivesAsLongAsTheWindow) {
    ASSERT_EQ(toolkit.tray_icons.size(), 1u);
    EXPECT_TRUE(Tray().added);
    EXPECT_EQ(Tray().id, 128u);
    EXPECT_EQ(Tray().tip, "torvex Communicator");
    EXPECT_EQ(Tray().callback_message, UM_TRAY);
    EXPECT_EQ(Tray().owner, Main().Handle());

    MainWindow().ChooseMenuCommand(kExitCommand);
    EXPECT_TRUE(Tray().removed);
    loop.RunPending();
    EXPECT_EQ(Main().Window(), nullptr);
}

TEST_F(MainFrameTrayTest, TheMenuFollowsTheSignInState) {
    struct Case {
        uint32_t command;
        bool in_state[3];
    };
    const Case cases[] = {
        {kTrayHomeCommand, {true, true, true}},
        {kTrayPresenceCommands[0], {false, false, true}},
        {kTrayPresenceCommands[3], {false, false, true}},
        {kTraySignInCommand, {true, false, false}},
        {kTraySignOutCommand, {false, false, true}},
        {kTrayOpenCommand, {true, true, true}},
        {kTrayExitCommand, {true, false, true}},
    };
    for (int32_t state : {0, 1, 2}) {
        SetSignInState(state);
        // Both buttons bring the menu; the choice of none does nothing.
        Act(state == 1 ? platform::kTrayLeftButtonUp : platform::kTrayRightButtonUp);
        ASSERT_FALSE(toolkit.popup_menu.shown.empty());
        const auto& shown = toolkit.popup_menu.shown.back();
        EXPECT_EQ(shown.owner, nullptr);
        for (const Case& c : cases) {
            EXPECT_EQ(Enabled(shown.items, c.command), c.in_state[state])
                << "entry " << c.command << " in state " << state;
        }
    }
    EXPECT_EQ(toolkit.popup_menu.shown.size(), 3u);
    EXPECT_NE(Main().Window(), nullptr);
    // A state the menu does not know leaves every entry on.
    for (const Case& c : cases) {
        EXPECT_TRUE(Enabled(TrayMenu(7), c.command)) << c.command;
    }
}

TEST_F(MainFrameTrayTest, OnlyClicksAndADoubleClickOnTheIconAnswer) {
    MainWindow().Hide();
    Act(platform::kTrayPointerMoved);
    Act(platform::kTrayLeftDoubleClick, 129);
    EXPECT_FALSE(MainWindow().IsVisible());
    EXPECT_TRUE(toolkit.popup_menu.shown.empty());
    Act(platform::kTrayLeftDoubleClick);
    EXPECT_TRUE(MainWindow().IsVisible());
    // Whatever icon the click is on.
    Act(platform::kTrayRightButtonUp, 129);
    EXPECT_EQ(toolkit.popup_menu.shown.size(), 1u);
}

TEST_F(MainFrameTrayTest, EntriesActAsTheMainMenuDoes) {
    manager->RegisterSink({"CHANGEPRESENCEFROMMENU"}, &sink);
    SetSignInState(2);
    const struct {
        uint32_t chosen;
        Lines notes;
    } cases[] = {
        {kTrayPresenceCommands[3], {"CHANGEPRESENCEFROMMENU 0 4"}},
        {kTrayPresenceCommands[1], {"CHANGEPRESENCEFROMMENU 0 2"}},
        {kTrayHomeCommand, {}},
    };
    for (const auto& c : cases) {
        sink.notes.clear();
        toolkit.popup_menu.answers.push_back(c.chosen);
        Act(platform::kTrayRightButtonUp);
        EXPECT_EQ(sink.notes, c.notes) << c.chosen;
    }
    EXPECT_EQ(toolkit.opener.opened.size(), 1u);

    // Open and Sign In show the hidden window.
    for (uint32_t chosen : {kTrayOpenCommand, kTraySignInCommand}) {
        MainWindow().Hide();
        toolkit.popup_menu.answers.push_back(chosen);
        Act(platform::kTrayRightButtonUp);
        EXPECT_TRUE(MainWindow().IsVisible()) << chosen;
    }

    sink.notes.clear();
    toolkit.popup_menu.answers.push_back(kTraySignOutCommand);
    Act(platform::kTrayRightButtonUp);
    EXPECT_EQ(std::count(sink.notes.begin(), sink.notes.end(), "SIGNOUT 0 0"), 1);
    EXPECT_FALSE(Main().ExitPending());

    toolkit.popup_menu.answers.push_back(kTrayExitCommand);
    Act(platform::kTrayLeftButtonUp);
    EXPECT_TRUE(Main().ExitPending());
}

// A contact coming online shows its popup in the corner of the work area; it fades out after
// its time.
TEST_F(MainFrameTrayTest, AContactComingOnlineShowsAPopupThatGoesAfterItsTime) {
    TemplateStore templates;
    templates.LoadTemplates();
    Main().SetToastTemplates([&templates](std::string_view name, std::string& out) {
        templates.GetTemplate(name, out);
    });
    toolkit.screen = platform::ScreenAreas{{0, 0, 1280, 1024}, {0, 0, 1280, 994}};
    auto contact = std::make_unique<ContactRecord>();
    contact->cid = "C1";
    contact->first_name = "Ann";
    contact->last_name = "Lee";
    test::AppCoreProbe::Store(core).contacts.push_back(std::move(contact));

    for (const char* cid : {"C9", "C1"}) {
        auto event = std::make_unique<PresenceEvent>(cid, "G1", "Friends", 1);
        event->came_online = 1;
        Deliver(std::move(event));
    }
    EXPECT_EQ(Main().toasts, (Lines{"0 C9", "0 C1"}));
    ASSERT_EQ(toolkit.popups.size(), 1u);  // none for a contact not in the store
    const platform::HeadlessPopupState& popup = *toolkit.popups.front();
    EXPECT_TRUE(popup.shown);
    EXPECT_NE(popup.page.find("Ann Lee"), std::string::npos);
    EXPECT_EQ(popup.placed.right, 1280);
    EXPECT_EQ(popup.placed.bottom, 994);
    ASSERT_EQ(popup.shows.size(), 1u);
    EXPECT_EQ(popup.shows.front().kind, platform::PopupAnimation::Kind::kBlend);

    Advance(4400ms);
    EXPECT_TRUE(popup.shown);
    Advance(200ms);
    Advance(NotificationPopup::kAnimationTime);
    EXPECT_FALSE(popup.shown);
    EXPECT_TRUE(popup.destroyed);
}

}  // namespace
}  // namespace torvex
