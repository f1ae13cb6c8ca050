/*
 * Drives the preferences screen as its page would and checks what it stores, what it asks of the
 * core and what it tells its host view. A test fills a fake core, makes the screen from templates,
 * and then clicks tabs or submits the form. A tab link makes the screen ask for a submission
 * first, so typed values travel into the screen before the page changes. Requests to the core
 * merely report whether they were queued; their outcome comes later as events that the test sends
 * itself.
 */
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "foundation/message_strings.h"
#include "platform/page_model.h"
#include "shell/prefs_screen.h"
#include "tests/support/shipped_templates_test.h"

namespace torvex {
namespace {

// The core as the screen sees it, with what the screen stores and sends recorded.
class FakePrefsCore : public PrefsCore {
public:
    // A name that is not set reads as an empty text. The lookup also adds it to the map, which is
    // harmless here because tests compare single entries.
    std::string Setting(std::string_view name) override { return settings[std::string(name)]; }
    std::string DefaultReceivedFilesFolder() override { return "/home/al/torvex Received Files"; }
    bool DoNotDisturb() override { return dnd; }
    void SetDoNotDisturb(bool on) override { dnd = on; }
    // Written to both places: saved keeps the order and repeated writes, while settings holds the
    // latest value for later reads.
    void SaveUserSettings(std::string_view name, std::string_view value) override {
        saved.emplace_back(name, value);
        settings[std::string(name)] = value;
    }
    PrefsSmsValues SmsValues() override { return sms; }
    std::vector<std::pair<int32_t, std::string>> SmsProviders() override { return providers; }
    std::vector<std::string> ProviderTypes() override { return provider_types; }
    std::optional<ProviderAccount> FirstProviderAccount() override { return account; }
    AccountProfile Profile() override { return profile; }
    std::map<std::string, std::string> WeatherCountries() override { return countries; }
    // A country without stations gives an empty list.
    std::vector<std::pair<std::string, std::string>> CountryStations(
        const std::string& code) override {
        return stations[code];
    }
    // KJFK is the one station this core knows. Any other gives an empty country, which is how a
    // test gets a stored station that cannot be placed.
    std::string StationCountry(std::string_view station) override {
        return station == "KJFK" ? "US" : "";
    }
    std::string StationCountryName(std::string_view station) override {
        return station == "KJFK" ? "United States" : "";
    }
    // The request is recorded even when the answer is that it could not be queued, so its presence
    // in requests does not mean it was accepted.
    bool SetSmsSettings(bool allow, int32_t provider, const std::string& cell,
                        const std::string& other) override {
        requests.push_back("sms " + std::to_string(allow) + " " + std::to_string(provider) + " " +
                           cell + " " + other);
        return queued;
    }
    // The password is part of the recorded text, so a test can see whether a typed or a stored one
    // was sent.
    bool AddProviderAccount(const std::string& type, const std::string& user,
                            const std::string& password, bool connect) override {
        requests.push_back("add " + type + " " + user + " " + password + " " +
                           std::to_string(connect));
        return queued;
    }
    bool ModifyProviderAccount(const std::string& id, const std::string& user,
                               const std::string& password, bool connect) override {
        requests.push_back("modify " + id + " " + user + " " + password + " " +
                           std::to_string(connect));
        return queued;
    }
    // The map yields its fields sorted by name, so the recorded text is in that order whatever
    // order the screen filled them in: dname, email, flagEmailChanged, fname and so on.
    void UpdateProfile(const std::map<std::string, std::string>& fields) override {
        std::string text = "profile";
        for (const auto& [name, value] : fields) {
            text += " " + name + "=" + value;
        }
        requests.push_back(text);
    }
    void UpdateOwnProfile(const std::string& email, const std::string& first,
                          const std::string& last, const std::string& display, uint16_t gender,
                          int32_t picture) override {
        requests.push_back("own " + email + " " + first + " " + last + " " + display + " " +
                           std::to_string(gender) + " " + std::to_string(picture));
    }
    void NotifyProfileUpdated() override { requests.push_back("PROFILEUPDATED"); }
    void RestartIdleTimer() override { requests.push_back("idle timer"); }

    std::map<std::string, std::string> settings = {{"DCCO", "0"}, {"WCSM", "1"}, {"PSCO", "1"},
                                                   {"ICOS", "2"}, {"AIMS", "0"}, {"ICAO", ""},
                                                   {"IDSL", "0"}, {"IDST", "0"}, {"IDMN", "5"}};
    bool dnd = false;
    // Allowed or not, provider number, cell number, and the provider address that is needed with
    // provider -1.
    PrefsSmsValues sms{true, 3, "5551234", ""};
    std::vector<std::pair<int32_t, std::string>> providers = {{-1, "Other"}, {3, "Carrier & Co"}};
    // Empty means that the user has no account yet, so the SIP tab adds one instead of modifying
    // it.
    std::optional<ProviderAccount> account;
    std::vector<std::string> provider_types = {"7", "lab"};
    AccountProfile profile;
    std::map<std::string, std::string> countries = {{"AE", "United Arab Emirates"},
                                                    {"DE", "Germany"},
                                                    {"UG", "Uganda"},
                                                    {"US", "United States"}};
    // The blank entry between the two US stations must not turn up as an option in the list.
    std::map<std::string, std::vector<std::pair<std::string, std::string>>> stations = {
        {"US", {{"KJFK", "New York"}, {"", ""}, {"KLAX", "Los Angeles"}}},
        {"DE", {{"EDDF", "Frankfurt"}}}};
    // The answer of the SMS, add and modify requests. With false, the screen must not wait for a
    // result event.
    bool queued = true;

    // Stored settings in the order they were written, which the sorted map above cannot show.
    std::vector<std::pair<std::string, std::string>> saved;
    std::vector<std::string> requests;
};

// The screen with what it asks of its host view recorded instead of done.
class RecordedPrefsScreen : public PrefsScreen {
public:
    using PrefsScreen::PrefsScreen;

    // Counted but not drawn; tests read the result from PageText instead.
    void Redraw() override { ++redraws; }
    // A tab switch and Ok submit the same kind of form values, so the screen needs this flag to
    // tell its own request from a pressed button. This override replaces the host's part and
    // therefore has to set it.
    void SubmitForm(const std::string& name) override {
        submit_requested_ = 1;
        view.push_back("submit " + name);
    }
    void ShowWarning(int32_t id) override { view.push_back("warning " + std::to_string(id)); }
    void ShowError(const std::string& text) override { view.push_back("error " + text); }
    void ShowProcessing() override { view.push_back("processing"); }
    void HideProcessing() override { view.push_back("hide processing"); }
    void CloseFrame() override { view.push_back("close"); }

    int redraws = 0;
    // Calls of different kinds share one list, so a test can check their order, such as hiding the
    // progress display before showing an error.
    std::vector<std::string> view;
};

class PrefsScreenTest : public test::ShippedTemplatesTest {
protected:
    // Fills in the profile alone and can be run again: the validation test calls it after
    // replacing the core's contents.
    void SetUp() override {
        LoadStrings();
        core.profile.first_name = "Ann";
        core.profile.last_name = "Lee";
        core.profile.display_name = "annie";
        core.profile.email = "ann@example.org";
        core.profile.gender = 1;
        core.profile.picture_id = 27;
    }

    // Drops the previous screen but keeps the core, so a second call shows how a new screen starts
    // from the settings as they are now. The screen is rendered here because the helpers read its
    // page text.
    RecordedPrefsScreen& Make() {
        screen = std::make_unique<RecordedPrefsScreen>(core, Templates());
        screen->Render();
        return *screen;
    }

    // A plain search in the page's markup, so attribute order, spacing and escaping have to match
    // exactly.
    bool Shows(std::string_view text) const {
        return screen->PageText().find(text) != std::string::npos;
    }

    // Clicks a tab and lets the view answer the submission it asks for with the shown form.
    void GoTo(const std::string& tab) {
        // A failed assertion leaves this helper alone; the test itself goes on.
        ASSERT_TRUE(screen->OnLink(tab));
        Submit();
    }

    // Submits the shown form as the page would, after edit changed its fields; pressed names the
    // button (" Ok ") or is empty for the submission the screen asked for.
    void Submit(const std::function<void(platform::PageModel&)>& edit = {}) {
        // The page is parsed anew each time, so edits live in this copy and reach the screen
        // solely through the submitted values.
        platform::PageModel page = platform::PageModel::Parse(screen->PageText());
        if (edit) {
            edit(page);
        }
        const platform::PageForm* form = page.FindForm("prefs");
        ASSERT_NE(form, nullptr);
        FormValues values;
        // The values are gathered after the edit, with the form's default button as the pressed
        // one.
        for (const platform::FormField& field :
             platform::Submission(*form, form->DefaultButton())) {
            values.emplace(field.name, field.value);
        }
        screen->OnSubmit(values);
    }

    // The same submission as Submit. It counts as Ok because no tab link was clicked before it, so
    // the screen has not asked for it.
    void Ok(const std::function<void(platform::PageModel&)>& edit = {}) { Submit(edit); }

    // The field must be on the tab now shown, since the result of the lookup is used without a
    // check.
    static void SetText(platform::PageModel& page, const std::string& name,
                        const std::string& value) {
        page.Field(page.FindField("prefs", name))->value = value;
    }

    FakePrefsCore core;
    std::unique_ptr<RecordedPrefsScreen> screen;
};

TEST_F(PrefsScreenTest, PagesShowTheCoresValuesEscapedAndTheirEdgeValues) {
    // The list offers 5, 10, 15, 20, 30, 45 and 60 minutes, so 25 matches none of them and each
    // mark checked below is left in the page.
    core.settings["IDMN"] = "25";
    core.sms = {false, -2, "", ""};
    core.profile.first_name = "A\"<b>";
    core.account = ProviderAccount{"7", "sipuser", "s3cret", "42", 0, 1};
    Make();
    EXPECT_EQ(screen->Width(), 750u);
    EXPECT_FALSE(screen->WantsScrollbars());
    EXPECT_TRUE(Shows("General"));
    EXPECT_TRUE(Shows("bgcolor=\"#CCFF99\""));
    // An idle time the list does not offer selects nothing.
    for (const char* mark :
         {":MIN5:", ":MIN10:", ":MIN15:", ":MIN20:", ":MIN30:", ":MIN45:", ":MIN60:"}) {
        EXPECT_TRUE(Shows(mark)) << mark;
    }

    GoTo("SMS");
    // Provider -2 is not among those the core offers, so an entry for it is put in front and
    // selected. The core's own providers follow in their order, with the ampersand escaped.
    EXPECT_TRUE(
        Shows("<select name=\"company\"><option value=\"-2\" selected>No Provider "
              "Set</option><option value=\"-1\">Other</option><option "
              "value=\"3\">Carrier &amp; Co</option></select>"));

    GoTo("SIP");
    EXPECT_TRUE(Shows("value=\"sipuser\""));
    // The stored password must not appear in the page text; the user name beside it does.
    EXPECT_FALSE(Shows("s3cret"));

    GoTo("PROFILE");
    // The quote and the brackets of the name have to be escaped, or the quote would end the
    // attribute and the rest would be read as markup.
    EXPECT_TRUE(Shows("value=\"A&quot;&lt;b&gt;\""));
    EXPECT_FALSE(Shows("<b>\""));
    EXPECT_TRUE(Shows("<option value=\"1\" selected>Female"));
    // Picture 27 appears both under its title and as its file name.
    EXPECT_TRUE(Shows("<b>waterfalls</b>"));
    EXPECT_TRUE(Shows("Stock/stock image 27.jpg"));
}

TEST_F(PrefsScreenTest, WeatherTabWithoutStationListsTheUnitedStates) {
    Make();
    GoTo("WEATHER");
    const platform::PageModel page = platform::PageModel::Parse(screen->PageText());
    EXPECT_TRUE(Shows("<a href=\"U\"><strong>U</strong></a>"));
    EXPECT_TRUE(Shows("X&nbsp;"));
    // No country begins with X, so the letter is shown as plain text and must not be among the
    // links.
    for (const std::string& link : page.links()) {
        EXPECT_NE(link, "X");
    }
    EXPECT_TRUE(
        Shows("<a href=\"CY:US\" title=\"United States\"><strong>United "
              "States</strong></a>&nbsp;&nbsp;"));
    // Countries are grouped by the first letter of their name. Under U the chosen one is bold,
    // Uganda is an ordinary link, and Germany is absent.
    EXPECT_TRUE(Shows("<a href=\"CY:UG\" title=\"Uganda\">Uganda</a>"));
    EXPECT_FALSE(Shows("Germany"));
    // The two options follow each other directly, so the blank station between them was left out.
    EXPECT_TRUE(
        Shows("<option value=\"KJFK\">New York</option><option "
              "value=\"KLAX\">Los Angeles</option>"));
    EXPECT_FALSE(Shows(" selected"));

    // A letter no country starts with keeps the country; another picks its first country.
    ASSERT_TRUE(screen->OnLink("Q"));
    EXPECT_TRUE(Shows("New York"));
    // Germany is the first country under G, and its station list comes with it.
    ASSERT_TRUE(screen->OnLink("G"));
    EXPECT_TRUE(Shows("<strong>Germany</strong>"));
    EXPECT_TRUE(Shows("Frankfurt"));
    ASSERT_TRUE(screen->OnLink("CY:US"));
    EXPECT_TRUE(Shows("Los Angeles"));
    // Clears the submission that the tab switch asked for, so that the check at the end sees just
    // what the event causes.
    screen->view.clear();

    // Already on the weather tab, the top band's request changes nothing.
    platform::Payload none;
    screen->OnEvent("SHOWWEATHER", 0, 0, none);
    EXPECT_TRUE(screen->view.empty());
}

TEST_F(PrefsScreenTest, WeatherTabStartsAtTheStoredStationOrWithoutLetterForAnUnknownOne) {
    core.settings["ICAO"] = "KJFK";
    Make();
    GoTo("WEATHER");
    EXPECT_TRUE(Shows("<strong>U</strong>"));
    EXPECT_TRUE(Shows("<strong>United States</strong>"));
    // From the station KJFK the core gives the country US, whose name leads to the letter U; the
    // station itself is preselected.
    EXPECT_TRUE(Shows("<option value=\"KJFK\" selected>New York</option>"));

    // The core knows no country for this station, so neither a letter nor a country is marked, and
    // countries such as Germany are listed regardless of letter.
    core.settings["ICAO"] = "ZZZZ";
    Make();
    GoTo("WEATHER");
    EXPECT_FALSE(Shows("<strong>"));
    EXPECT_TRUE(Shows("Germany"));
}

TEST_F(PrefsScreenTest, TabSwitchKeepsTypedValuesAndPictureLinksDoNotSubmit) {
    Make();
    // A link to the tab already shown is accepted but asks for no submission.
    EXPECT_TRUE(screen->OnLink("GENERAL"));
    EXPECT_TRUE(screen->view.empty());
    ASSERT_TRUE(screen->OnLink("NETWORK"));
    EXPECT_EQ(screen->view, std::vector<std::string>{"submit prefs"});
    Submit([](platform::PageModel& page) {
        // The fields are walked for their ids and changed through the page. Of the double-click
        // choices, the one with value "1" is checked and the others are cleared, as in a radio
        // group.
        for (auto& field : page.forms()[0].fields) {
            auto* f = page.Field(field.id);
            if (f->name == "doubleclick") {
                f->checked = f->value == "1";
            }
            if (f->name == "dnd") {
                f->checked = true;
            }
        }
    });
    // The tab changes with the submission, not with the click.
    EXPECT_EQ(screen->CurrentTab(), PrefsScreen::kNetwork);
    GoTo("GENERAL");
    EXPECT_TRUE(Shows("value=\"1\" checked>Make a Phone call"));

    GoTo("PROFILE");
    // From picture 27 the next one is 0, so the pictures run in a circle; two steps back from 0
    // lead over 27 to 26.
    ASSERT_TRUE(screen->OnLink("NEXT"));
    EXPECT_TRUE(Shows("Stock/stock image 0.jpg"));
    EXPECT_TRUE(Shows("<b>soaring high</b>"));
    ASSERT_TRUE(screen->OnLink("PREVIOUS"));
    ASSERT_TRUE(screen->OnLink("PREVIOUS"));
    EXPECT_TRUE(Shows("Stock/stock image 26.jpg"));
    // A link the screen does not know is left to others by returning false.
    EXPECT_FALSE(screen->OnLink("http://example.org/"));

    // Ok from the profile tab stores do not disturb as ticked on the general tab, and the
    // hidden save-conversations box as "0".
    core.profile.picture_id = 26;
    // The core's picture now equals the one chosen on the screen, so the profile has no change to
    // send and Ok can store the settings at once.
    Ok();
    EXPECT_EQ(core.settings["IDND"], "1");
    EXPECT_EQ(core.settings["DCCO"], "1");
    EXPECT_TRUE(core.dnd);
}

TEST_F(PrefsScreenTest, NoChangeStoresTheSettingsInOrderAndClosesAtOnce) {
    core.settings["AIMS"] = "1";
    core.settings["RCVD"] = "/home/al/<in>";
    Make();
    GoTo("NETWORK");
    Ok([](platform::PageModel& page) {
        for (const auto& field : page.forms()[0].fields) {
            if (field.name == "ics") {
                page.Field(field.id)->checked = field.value == "0";
            }
            // The folder shows as it was named, and the user names another.
            if (field.name == "rcvd") {
                // The brackets are escaped in the page text, and parsing turns them back, so the
                // plain path is compared.
                EXPECT_EQ(field.value, "/home/al/<in>");
                page.Field(field.id)->value = "/home/al/Received";
            }
        }
    });
    std::vector<std::string> names;
    for (const auto& [name, value] : core.saved) {
        names.push_back(name);
    }
    // Compares the order of writing, with the received-files folder last.
    EXPECT_EQ(names, (std::vector<std::string>{"DCCO", "WCSM", "PSCO", "ICOS", "AIMS", "ICAO",
                                               "IDSL", "IDST", "IDMN", "IDND", "RCVD"}));
    EXPECT_EQ(core.settings["ICOS"], "0");
    EXPECT_EQ(core.settings["RCVD"], "/home/al/Received");
    // The general tab has no save-conversations box to submit, so leaving it cleared the value.
    EXPECT_EQ(core.settings["AIMS"], "0");
    // No SMS, account or profile request was sent, because nothing on those tabs had changed.
    EXPECT_EQ(core.requests, std::vector<std::string>{"idle timer"});
    EXPECT_EQ(screen->view.back(), "close");
}

TEST_F(PrefsScreenTest, ValidationStopsAtTheFirstEmptyFieldOnItsTab) {
    struct Case {
        const char* name;
        std::function<void(FakePrefsCore&)> prepare;
        std::function<void()> edit;
        int32_t tab;
        int32_t message;
    };
    const std::vector<Case> cases = {
        {"no cell number beats no provider address",
         [](FakePrefsCore& c) {
             // Cell number and provider address will both be missing. The single expected message,
             // 10109, shows that the cell number is checked first.
             c.sms = {true, -1, "", "x"};
         },
         [this] {
             GoTo("SMS");
             Submit([](platform::PageModel& p) {
                 SetText(p, "provider", "");
                 p.Field(p.FindField("prefs", "company"))->selected = {"-1"};
             });
         },
         PrefsScreen::kSms, 10109},
        {"no provider address", [](FakePrefsCore&) {},
         [this] {
             // The default values hold a cell number and provider 3. Choosing -1 makes the address
             // necessary, and it is empty.
             GoTo("SMS");
             Submit([](platform::PageModel& p) {
                 p.Field(p.FindField("prefs", "company"))->selected = {"-1"};
             });
         },
         PrefsScreen::kSms, 10110},
        {"no SIP user", [](FakePrefsCore&) {},
         [this] {
             // There is no account yet, so a password alone is the start of a new one that lacks
             // its user name.
             GoTo("SIP");
             Submit([](platform::PageModel& p) { SetText(p, "password", "pw"); });
         },
         PrefsScreen::kSip, 10111},
        {"no SIP password", [](FakePrefsCore&) {},
         [this] {
             GoTo("SIP");
             Submit([](platform::PageModel& p) { SetText(p, "user", "bob"); });
         },
         PrefsScreen::kSip, 10112},
        {"no display name", [](FakePrefsCore&) {},
         [this] {
             GoTo("PROFILE");
             Submit([](platform::PageModel& p) { SetText(p, "dn", ""); });
         },
         PrefsScreen::kProfile, 10115},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The order matters: the assignment wipes the core in place, SetUp fills in the profile
        // again, prepare adds what the case needs, and Make then builds the screen from it.
        core = FakePrefsCore();
        SetUp();
        c.prepare(core);
        Make();
        c.edit();
        EXPECT_EQ(screen->CurrentTab(), c.tab);
        // Stops here when nothing was recorded, since taking the last entry of an empty vector is
        // undefined.
        ASSERT_FALSE(screen->view.empty());
        EXPECT_EQ(screen->view.back(), "warning " + std::to_string(c.message));
        // The checks run before anything is stored or sent, so a refused Ok leaves the core
        // untouched.
        EXPECT_TRUE(core.saved.empty());
        EXPECT_TRUE(core.requests.empty());
    }
}

TEST_F(PrefsScreenTest, OnlyTheRefusedSipRequestIsReportedAndTheFrameCloses) {
    core.account = ProviderAccount{"7", "sipuser", "s3cret", "42", 0, 1};
    Make();
    GoTo("SIP");
    // The password field starts empty and stands for the stored password.
    Submit([](platform::PageModel& p) {
        SetText(p, "user", "newuser");
        for (const auto& field : p.forms()[0].fields) {
            if (field.name == "connect") {
                p.Field(field.id)->checked = field.value == "0";
            }
        }
    });
    GoTo("PROFILE");
    Ok([](platform::PageModel& p) { SetText(p, "dn", "Annie L"); });
    // The password field came back empty, so the stored "s3cret" goes with the new user name, and
    // the last value is the connect choice "0". The profile request carries its unchanged fields
    // as well.
    EXPECT_EQ(core.requests,
              (std::vector<std::string>{"modify 42 newuser s3cret 0",
                                        "profile dname=Annie L email=ann@example.org "
                                        "flagEmailChanged=0 fname=Ann gender=1 lname=Lee "
                                        "pictureid=27"}));
    EXPECT_EQ(screen->view.back(), "processing");
    core.requests.clear();
    screen->view.clear();

    platform::Payload none;
    // The refusal of the account change arrives first. The screen shows nothing yet, because the
    // answer to the profile request is still awaited.
    screen->OnEvent("UPDSIPPROVIDER", 500, 0, none);
    EXPECT_TRUE(screen->view.empty());
    screen->OnEvent("UPDATEPROFILE", 0, 1, none);
    // The accepted profile is taken over with the new display name, and the idle timer is
    // restarted although the other request failed.
    EXPECT_EQ(core.requests, (std::vector<std::string>{"own ann@example.org Ann Lee Annie L 1 27",
                                                       "PROFILEUPDATED", "idle timer"}));
    EXPECT_EQ(screen->view, (std::vector<std::string>{
                                "hide processing",
                                "error Unable to Save Preferences [Error In   SIP ]", "close"}));
}

// A new account goes to the provider the user picks among those offered; an account keeps its
// provider; and without a provider offered there is no account to fill in.
TEST_F(PrefsScreenTest, TheSipTabOffersTheConfiguredProviders) {
    Make();
    GoTo("SIP");
    EXPECT_TRUE(
        Shows("<select name=\"sip\" ><option value=\"7\" selected>7</option>"
              "<option value=\"lab\">lab</option></select>"));
    Ok([](platform::PageModel& p) {
        p.Field(p.FindField("prefs", "sip"))->selected = {"lab"};
        SetText(p, "user", "ann");
        SetText(p, "password", "pw");
    });
    // The connect choice was left as the page gave it, which is "0" for a new account.
    EXPECT_EQ(core.requests, std::vector<std::string>{"add lab ann pw 0"});

    core.requests.clear();
    core.account = ProviderAccount{"lab", "ann", "pw", "42", 2, 1};
    Make();
    GoTo("SIP");
    EXPECT_TRUE(Shows("<select name=\"sip\" disabled><option selected>lab</option></select>"));
    // Just the user name changes; the request still carries the stored password and the account's
    // connect value.
    Ok([](platform::PageModel& p) { SetText(p, "user", "anne"); });
    EXPECT_EQ(core.requests, std::vector<std::string>{"modify 42 anne pw 1"});

    core.requests.clear();
    core.account.reset();
    core.provider_types.clear();
    Make();
    GoTo("SIP");
    EXPECT_TRUE(Shows("<option selected>No SIP provider is offered</option>"));
    const platform::PageModel page = platform::PageModel::Parse(screen->PageText());
    // Disabled fields are not part of a page's submission, so the page itself cannot send an
    // account.
    for (const char* field : {"sip", "user", "password", "connect"}) {
        EXPECT_TRUE(page.Field(page.FindField("prefs", field))->disabled) << field;
    }
    // Even a submission that carries them sends no account: the window just closes.
    screen->OnSubmit({{"hidden", "SIP"}, {"user", "ann"}, {"password", "pw"}});
    // These values were handed to the screen directly, past the disabled fields, and the screen
    // itself still ignored them.
    EXPECT_EQ(core.requests, std::vector<std::string>{"idle timer"});
}

TEST_F(PrefsScreenTest, ARequestThatCannotBeQueuedIsNotWaitedFor) {
    core.queued = false;
    Make();
    GoTo("SIP");
    Ok([](platform::PageModel& p) {
        SetText(p, "user", "bob");
        SetText(p, "password", "pw");
    });
    // The request did reach the core, which records it before refusing it.
    EXPECT_EQ(core.requests, std::vector<std::string>{"add 7 bob pw 0"});
    // Nothing is awaited, and the screen stays open without a message.
    EXPECT_EQ(screen->view, std::vector<std::string>{"submit prefs"});
}

}  // namespace
}  // namespace torvex
