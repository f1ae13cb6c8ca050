#include "shell/main_top_screen.h"

#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "core/subsystem_refs.h"
#include "foundation/resource_helpers.h"
#include "service/service_client.h"
#include "services/weather_record.h"
#include "shell/main_menu.h"
#include "tests/shell/top_band_fixture.h"

namespace torvex {
namespace {

using MainTopScreenTest = test::TopBandTest;
using Notes = std::vector<std::string>;

bool Has(const std::string& page, const std::string& text) {
    return page.find(text) != std::string::npos;
}

// Every placeholder of the page was filled.
std::vector<std::string> LeftPlaceholders(const std::string& page) {
    std::vector<std::string> left;
    const std::regex placeholder(":[A-Z]+:");
    for (std::sregex_iterator it(page.begin(), page.end(), placeholder), end; it != end; ++it) {
        left.push_back(it->str());
    }
    return left;
}

TEST_F(MainTopScreenTest, OnlySuccessfulSignInsShowTheFullPage) {
    struct Case {
        uint32_t code;
        uint32_t ok;
        bool signed_in;
    };
    const Case cases[] = {
        {999, 1, false}, {500, 1, false}, {600, 1, false},
        {700, 1, false}, {0, 0, false},   {0, 1, true},
    };
    core.SignInAs("Alice Able", 1, false);
    for (const Case& c : cases) {
        Notify("SIGNOUTHDR", 0, 0);
        Notify("LOGINDONE", c.code, c.ok);
        EXPECT_EQ(Top().SignedIn(), c.signed_in) << c.code << " " << c.ok;
        EXPECT_EQ(Has(Page(), "RES:LOGO_PNG"), !c.signed_in) << c.code;
        EXPECT_EQ(Has(Page(), "Alice Able"), c.signed_in) << c.code;
    }
    EXPECT_EQ(LeftPlaceholders(Page()), std::vector<std::string>{});
    EXPECT_FALSE(Top().WantsScrollbars());
}

TEST_F(MainTopScreenTest, ThePageShowsTheUsersValuesEscaped) {
    test::AppCoreProbe::Profile(core).picture_id = 7;
    core.SignInAs("<b>Al & \"Bo\"</b> :MISS:", 3, false);
    SignIn();
    const std::string page = Page();
    EXPECT_TRUE(Has(page, GetProgramFolder() + "/Images/Stock/stock image 7.jpg"));
    EXPECT_TRUE(Has(page, "&lt;b&gt;Al &amp; &quot;Bo&quot;&lt;/b&gt; :MISS:")) << page;
    EXPECT_FALSE(Has(page, "<b>Al"));
    EXPECT_TRUE(Has(page, "RES:MAIN_AWAY_PNG"));
    EXPECT_TRUE(Has(page, "<b>Away</b>"));
    EXPECT_TRUE(Has(page, "0 Missed Calls"));
    EXPECT_TRUE(Has(page, "btn_voice_notrained.png"));
    // No telephone calling: no balance and no update link.
    EXPECT_TRUE(Has(page, "You have no funds in your account &nbsp;"));
    EXPECT_FALSE(Has(page, "BALANCE_PSTN"));

    test::AppCoreProbe::Profile(core).picture_file = "/home/a/my \"face\".png";
    test::AppCoreProbe::TelephoneAccount(core) = "pstn";
    test::AppCoreProbe::Balance(core) = "12.50<";
    core.trained = true;
    core.listening = true;
    core.SignInAs("Alice", 4, true);
    Notify("PROFILEUPDATED", 0, 0);
    EXPECT_TRUE(Has(Page(), "src=\"/home/a/my &quot;face&quot;.png\""));
    EXPECT_TRUE(Has(Page(), "<strong>$12.50&lt;</strong>"));
    EXPECT_TRUE(Has(Page(), "href=\"BALANCE_PSTN\""));
    EXPECT_TRUE(Has(Page(), "RES:MAIN_HIDDEN_PNG"));
    EXPECT_TRUE(Has(Page(), "btn_voice_on.png"));
    EXPECT_EQ(LeftPlaceholders(Page()), std::vector<std::string>{});
    ASSERT_TRUE(TopHtml().ClickLink("BALANCE_PSTN"));
    EXPECT_EQ(core.balance_requests, 1);
    // A fetch that failed keeps the last credit and says so.
    EXPECT_FALSE(core.Subsystems().service.ParseBalanceResponse(""));
    Notify("BALANCE", 0, 0);
    EXPECT_TRUE(Has(Page(), "<strong>$12.50&lt; (update failed)</strong>"));
}

TEST_F(MainTopScreenTest, TheTemperatureShowsOnceReportedAndGoesWithSignOut) {
    core.GetSettings().SetSlot(SettingSlot::kWeatherStation, "EGLL");
    core.SignInAs("Alice", 1, false);
    SignIn();
    EXPECT_TRUE(Has(Page(), ">NO DATA<"));
    EXPECT_TRUE(Has(Page(), "London / Heathrow Airport&#10;United Kingdom")) << Page();

    auto weather = std::make_unique<WeatherEvent>("EGLL");
    weather->ok = 1;
    weather->fahrenheit = 68;
    weather->celsius = 20;
    manager->Notify("WEATHER", 0, 0,
                    platform::Payload(std::unique_ptr<CoreEvent>(std::move(weather))));
    loop.RunPending();
    EXPECT_TRUE(Has(Page(),
                    ">68 \xC2\xB0"
                    "F / 20 \xC2\xB0"
                    "C<"));

    Notify("SIGNOUTHDR", 0, 0);
    SignIn();
    EXPECT_TRUE(Has(Page(), ">NO DATA<"));
}

TEST_F(MainTopScreenTest, OnePresenceRequestAtATime) {
    core.SignInAs("Alice", 1, false);
    SignIn();
    // Through the File menu, as the user chooses it.
    Menu(kPresenceCommands[2]);
    EXPECT_EQ(core.presence_requests, (std::vector<int32_t>{3}));
    EXPECT_TRUE(Top().PresenceChangePending());
    Notify("CHANGEPRESENCEFROMMENU", 0, 2);  // unanswered: dropped
    EXPECT_EQ(core.presence_requests, (std::vector<int32_t>{3}));
    // Each choice tells the contact list, sent or not.
    EXPECT_EQ(sink.notes, (Notes{"NOTIFYHIDDEN 0 0", "NOTIFYHIDDEN 0 0"}));

    test::AppCoreProbe::OwnPresence(core) = 3;
    Notify("CHANGEPRESENCE", 3, 1);
    EXPECT_FALSE(Top().PresenceChangePending());
    EXPECT_TRUE(Has(Page(), "<b>Away</b>"));
    Notify("CHANGEPRESENCEFROMMENU", 0, 3);  // in force already
    Notify("CHANGEPRESENCEFROMMENU", 0, 2);
    EXPECT_EQ(core.presence_requests, (std::vector<int32_t>{3, 2}));

    // A refused change keeps the old presence and says so.
    Notify("CHANGEPRESENCE", 3, 0);
    EXPECT_EQ(Boxes(), std::vector<std::string>{"Unable To Change Presence"});
    EXPECT_TRUE(Has(Page(), "<b>Away</b>"));
}

TEST_F(MainTopScreenTest, HiddenAndIdleChoices) {
    struct Case {
        const char* name;
        const char* idle_setting;
        uint32_t b;
        std::vector<int32_t> sent;
    };
    const Case cases[] = {
        {"CHANGEPRESENCEFROMMENU", "0", 4, {}},   // hidden already
        {"CHANGEPRESENCEFROMMENU", "0", 1, {1}},  // online from hidden
        {"IDLECHANGEPRESENCE", "0", 0, {3}},     {"IDLECHANGEPRESENCE", "1", 0, {2}},
        {"IDLECHANGEPRESENCE", "2", 0, {}},  // hidden already
        {"IDLECHANGEPRESENCE", "x", 0, {}},  // no presence named
        {"IDLECHANGEPRESENCE", "x", 2, {2}},
    };
    for (const Case& c : cases) {
        core.presence_requests.clear();
        core.SignInAs("Alice", 4, true);
        core.GetSettings().SetSlot(SettingSlot::kIdlePresence, c.idle_setting);
        SignIn();
        Notify(c.name, 0, c.b);
        EXPECT_EQ(core.presence_requests, c.sent) << c.name << " " << c.idle_setting << " " << c.b;
        Notify("SIGNOUTHDR", 0, 0);  // the idle page clears a pending request
    }
}

TEST_F(MainTopScreenTest, ThePresenceMenuOpensOnStatusOnly) {
    core.SignInAs("Alice", 1, false);
    SignIn();
    ASSERT_TRUE(TopHtml().RightClickLink("MISS"));
    EXPECT_TRUE(toolkit.popup_menu.shown.empty());

    toolkit.popup_menu.answers = {0, kPresenceMenuCommands[3]};
    ASSERT_TRUE(TopHtml().ClickLink("STATUS", {40, 50}));  // dismissed
    ASSERT_TRUE(TopHtml().RightClickLink("STATUS"));
    loop.RunPending();
    ASSERT_EQ(toolkit.popup_menu.shown.size(), 2u);
    const auto& items = toolkit.popup_menu.shown[0].items;
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items[2].label, "Away");
    EXPECT_EQ(items[2].command, 32918u);
    // Her presence now, online, is the one marked.
    for (size_t i = 0; i < items.size(); ++i) {
        EXPECT_EQ(items[i].checked, i == 0) << items[i].label;
    }
    EXPECT_EQ(toolkit.popup_menu.shown[0].where.x, 40);
    EXPECT_EQ(core.presence_requests, (std::vector<int32_t>{4}));
    // The pop-up menu does not tell the contact list.
    EXPECT_EQ(sink.notes, Notes{});
}

TEST_F(MainTopScreenTest, LinksOpenTheirScreens) {
    struct Case {
        const char* link;
        std::vector<std::string> open;
        Notes notes;
    };
    const Case cases[] = {
        {"VM", {"VM"}, {}},
        {"MISS", {"CALLLOGS"}, {}},
        {"OM", {"OFFLINEMSG"}, {}},
        {"WEATHER", {"PREFS"}, {"SHOWWEATHER 0 0"}},
        {"CHANGEDISPLAY", {"CUSTOMPICTURE"}, {}},
    };
    core.SignInAs("Alice", 1, false);
    SignIn();
    for (const Case& c : cases) {
        manager->CloseAll(false);
        sink.notes.clear();
        ASSERT_TRUE(TopHtml().ClickLink(c.link)) << c.link;
        loop.RunPending();
        EXPECT_EQ(OpenScreens(), c.open) << c.link;
        EXPECT_EQ(sink.notes, c.notes) << c.link;
    }
    // The voice button: training first, then on and off.
    ASSERT_TRUE(TopHtml().ClickLink("VOICE"));
    loop.RunPending();
    EXPECT_EQ(core.voice, (std::vector<std::string>{"train"}));
    core.trained = true;
    ASSERT_TRUE(TopHtml().ClickLink("VOICE"));
    core.listening = true;
    ASSERT_TRUE(TopHtml().ClickLink("VOICE"));
    EXPECT_EQ(core.voice, (std::vector<std::string>{"train", "start", "pause"}));
    // The add-funds page goes to the user's browser.
    EXPECT_TRUE(toolkit.opener.opened.empty());
    ASSERT_TRUE(TopHtml().ClickLink("https://site.test/account/buycredit.aspx"));
    EXPECT_EQ(toolkit.opener.opened.size(), 1u);
}

}  // namespace
}  // namespace torvex
