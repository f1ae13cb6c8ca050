/*
 * Runs the main window on headless platform parts with the real top band in pane 0, so that a test
 * can send notices, choose menu commands and then look at the page, the open screens and the
 * message boxes. What the band and the menu ask of the core ends in TopBandCore, and contact
 * choices come from ScriptedPicker; both record the request and answer from fields the test sets.
 * SetUp registers the screen factories, creates the frame, and only then attaches the sink and the
 * picker. The helpers that send a notice or a menu command also run the loop, so their effects can
 * be checked at once.
 */
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/app_core.h"
#include "foundation/message_strings.h"
#include "platform/headless/headless_html_view.h"
#include "platform/headless/headless_loop.h"
#include "platform/headless/headless_skin.h"
#include "platform/resources.h"
#include "shell/contact_picker.h"
#include "shell/main_top_screen.h"
#include "tests/shell/main_window_fixture.h"
#include "tests/shell/recording_screen.h"
#include "tests/support/app_core_probe.h"
#include "tests/support/fake_core_environment.h"
#include "tests/support/shipped_templates_test.h"

namespace torvex::test {

// The core as the top band and the main menu see it, with what they start recorded and the
// engines' answers set by the test.
class TopBandCore : public AppCore {
public:
    using AppCore::AppCore;

    // The request is only noted: the core's own presence stays as it was until SignInAs writes
    // another.
    std::vector<int32_t> presence_requests;
    int balance_requests = 0;
    std::vector<std::string> voice;       // "start", "pause", "restart", "train"
    std::vector<std::string> sent_files;  // "path cid"
    // These flags are answers, and no recorded call changes them. After StartVoiceCommands, for
    // example, listening is still false until the test sets it.
    bool trained = false;
    bool listening = false;
    int32_t calls = 0;
    bool can_transfer = true;
    bool sharing = false;
    std::vector<std::string> shares;  // "cid type mode"

    void SetPresence(int32_t presence) override { presence_requests.push_back(presence); }
    void RequestBalance() override { ++balance_requests; }
    bool IsVoiceProfileTrained() const override { return trained; }
    bool AreVoiceCommandsActive() const override { return listening; }
    void StartVoiceCommands() override { voice.push_back("start"); }
    void PauseVoiceCommands() override { voice.push_back("pause"); }
    void RestartVoiceCommands() override { voice.push_back("restart"); }
    void RunVoiceTraining(void* /*parent*/) override { voice.push_back("train"); }
    int32_t GetCallCount() override { return calls; }
    bool CanStartFileTransfer() override { return can_transfer; }
    void SendFileToContact(const std::string& path, const std::string& cid) override {
        sent_files.push_back(path + " " + cid);
    }

    bool IsDesktopShareActive() override { return sharing; }
    // Every contact except "cid-far" can be shared with, so a test names that CID to get the
    // refusal.
    bool CanShareDesktopWith(const std::string& cid) override { return cid != "cid-far"; }
    void RequestDesktopShare(const std::string& cid, int32_t type, int32_t mode) override {
        // Type 1 and mode 0 for cid-bob are recorded as "cid-bob 1 0".
        shares.push_back(cid + " " + std::to_string(type) + " " + std::to_string(mode));
    }

    // Writes straight into the core's profile and presence and sends no notice, so a window that
    // is already up is not told of the change.
    void SignInAs(const std::string& name, uint32_t presence, bool hidden) {
        AppCoreProbe::Profile(*this).display_name = name;
        AppCoreProbe::Profile(*this).hidden = hidden ? 1 : 0;
        AppCoreProbe::OwnPresence(*this) = presence;
    }
};

// Chooses the contacts the test names, and records what it was asked for.
class ScriptedPicker : public ContactPicker {
public:
    std::vector<PickerPurpose> asked;
    // Pick hands this back unchanged on every call, so no choice (nullopt) and an empty list stay
    // distinct there. PickDesktopOffer turns both into nullopt.
    std::optional<std::vector<std::string>> answer = std::vector<std::string>{"cid-bob"};

    std::optional<std::vector<std::string>> Pick(PickerPurpose purpose,
                                                 platform::ChildWindow* /*parent*/) override {
        asked.push_back(purpose);
        return answer;
    }
    std::optional<DesktopOffer> PickDesktopOffer(platform::ChildWindow* /*parent*/) override {
        // Recorded in the same list as Pick's purposes, which keeps the order of both kinds of
        // question.
        asked.push_back(PickerPurpose::kShareDesktop);
        if (!answer || answer->empty()) {
            return std::nullopt;
        }
        // An offer goes to one contact: of {"cid-bob", "cid-ann"} only cid-bob is used.
        return DesktopOffer{answer->front(), control};
    }
    bool control = false;
};

// Keys of screens the menu and the top band open; each gets a stand-in so that opening shows.
inline const std::vector<std::string> kOpenedScreens = {"VM",
                                                        "CALLLOGS",
                                                        "OFFLINEMSG",
                                                        "PREFS",
                                                        "CUSTOMPICTURE",
                                                        "ADDRESSBOOK",
                                                        "PHONEBOOK",
                                                        "STOCK",
                                                        "MEDIAPLAYER",
                                                        "FILETRANSFER",
                                                        "INTERNETRADIO",
                                                        "EMAIL",
                                                        "AUDIOVIDEOSETUP",
                                                        "DSWAIT",
                                                        "VIDEOMAIL",
                                                        "VIDEO",
                                                        "RSS"};

// The main window as the program makes it, with the real top band over the program's own
// templates and resources, and a signed-in core the test shapes.
class TopBandTest : public test::ShippedTemplatesTest {
protected:
    void SetUp() override {
        LoadStrings();
        core.SetConfigurationTexts(SiteTexts());
        for (const std::string& key : kOpenedScreens) {
            if (unbuilt.contains(key)) {
                continue;
            }
            // The factory makes a new empty page each time, enough for the manager to count the
            // screen as open.
            manager->Screens().RegisterFactory(
                key, [] { return std::make_unique<RecordingScreen>("<html></html>"); });
        }
        // In place before the frame is created, so that the band is found whenever the frame first
        // asks for it. It gets the toolkit's own popup menu, which lets a test script the answers.
        manager->Screens().RegisterFactory("MAINTOP", [this] {
            return std::make_unique<MainTopScreen>(core, *manager, toolkit.popup_menu,
                                                   platform::ProgramResources(), Templates());
        });
        // A fatal check, because Main() below dereferences the frame.
        ASSERT_TRUE(manager->CreateMainFrame(true));
        manager->RegisterSink(
            {"NOTIFYHIDDEN", "SHOWWEATHER", "ACTIONSENDSMS", "ACTIONADDCONTACT", "WEATHERFORECAST",
             "SIGNOUT", "RESETIMTABS", "CLOSEDSIN", "CLOSEDSWAIT"},
            &sink);
        Main().SetContactPicker(&picker);
        // Finishes the work left over from creating the window, so that a test starts with an idle
        // loop.
        loop.RunPending();
    }

    MainFrame& Main() { return *manager->GetMainFrame(); }
    BaseView& TopView() { return *Main().GetPaneView(0); }
    // The cast is unchecked and holds only while pane 0 shows the screen made by the MAINTOP
    // factory.
    MainTopScreen& Top() { return static_cast<MainTopScreen&>(*TopView().GetScreen()); }
    platform::HeadlessHtmlView& TopHtml() {
        return static_cast<platform::HeadlessHtmlView&>(TopView().HtmlControl());
    }
    const std::string& Page() { return Top().PageText(); }

    void Notify(const std::string& name, uint32_t a, uint32_t b) {
        manager->Notify(name, a, b);
        loop.RunPending();
    }
    // Sends the notice alone; the name and presence are set separately with SignInAs.
    void SignIn() { Notify("LOGINDONE", 0, 1); }
    void Menu(uint32_t command) {
        MainWindow().ChooseMenuCommand(command);
        loop.RunPending();
    }
    // The headless platform window, where menu commands enter; Main() is the shell's frame object.
    platform::HeadlessFrame& MainWindow() { return *toolkit.frames.front(); }
    // The texts of the message boxes shown so far.
    std::vector<std::string> Boxes() const {
        std::vector<std::string> texts;
        for (const auto& shown : toolkit.message_box.shown) {
            texts.push_back(shown.text);
        }
        return texts;
    }
    // The result follows the order of kOpenedScreens, not the order of opening: RSS opened before
    // VM still gives {"VM", "RSS"}. A screen whose key is not in that list is not reported.
    std::vector<std::string> OpenScreens() {
        std::vector<std::string> open;
        for (const std::string& key : kOpenedScreens) {
            if (manager->IsScreenOpen(key)) {
                open.push_back(key);
            }
        }
        return open;
    }

    // Screens of kOpenedScreens left without a controller, as screens not built yet are; set before
    // SetUp.
    std::set<std::string> unbuilt;
    // The loop reads this through its lambda at each call, so time stands still until the test
    // moves it.
    std::chrono::steady_clock::time_point now{};
    platform::HeadlessLoop loop{[this] { return now; }};
    MainWindowToolkit toolkit;
    FakeCoreEnvironment environment;
    TopBandCore core{environment};
    platform::HeadlessSkin skin;
    NoteSink sink;
    ScriptedPicker picker;
    // Declared last so that it is destroyed first, while the loop, toolkit, core, skin, sink and
    // picker it was given still exist.
    std::unique_ptr<WatchedWindowManager> manager =
        std::make_unique<WatchedWindowManager>(loop, toolkit, core, skin);
};

}  // namespace torvex::test
