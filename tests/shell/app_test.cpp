/*
 * Runs an App from construction through InitInstance, Run and ExitInstance without a display, and
 * checks the order in which its parts come and go. RecordingEnvironment hands the App a recording
 * core, window manager and instance lock, and RecordingUi a recording skin. A Rig ties these
 * together for one program; rigs with the same lock path act as several copies of it. Tests
 * compare the journal whole where nothing else may happen, and through Only where just the
 * relative order matters. The last test uses the plain AppEnvironment to check that the screen
 * table has its factories.
 */
#include "app/app.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "foundation/configuration_texts.h"
#include "foundation/message_strings.h"
#include "foundation/reg_value.h"
#include "net/stun_nat_detection.h"
#include "platform/headless/headless_frame.h"
#include "platform/headless/headless_ui_platform.h"
#include "shell/screen_registry.h"
#include "tests/support/fake_core_environment.h"
#include "tests/support/remembering_media.h"
#include "tests/support/temp_folder.h"

namespace torvex {
namespace {

using test::FakeCoreEnvironment;
using ::testing::ElementsAre;

// Everything an App meets writes into the core environment's journal, so that what the App does
// interleaves with what the core does for it (engines made and destroyed) in one order.

class RecordingSkin : public platform::HeadlessSkin {
public:
    explicit RecordingSkin(FakeCoreEnvironment& env) : env_(env) {}
    // Each override records first and then does the base's work, so the skin still behaves as a
    // headless one and Loaded() can be asked afterwards.
    void Init(std::string_view name) override {
        env_.Record("skin init " + std::string(name));
        HeadlessSkin::Init(name);
    }
    bool LoadSkin(std::string_view name) override {
        env_.Record("load skin " + std::string(name));
        return HeadlessSkin::LoadSkin(name);
    }
    void Shutdown() override {
        env_.Record("skin shutdown");
        HeadlessSkin::Shutdown();
    }

private:
    FakeCoreEnvironment& env_;
};

class RecordingUi : public platform::HeadlessUiPlatform {
public:
    explicit RecordingUi(FakeCoreEnvironment& env) : env_(env), recording_skin(env) {}
    bool InitKits() override {
        // Only the answer is given here; returning false plays a machine on which no display can
        // be opened.
        env_.Record("init kits");
        return kits_open;
    }
    platform::Skin& GetSkin() override { return recording_skin; }

private:
    FakeCoreEnvironment& env_;

public:
    RecordingSkin recording_skin;
    // Read when InitKits is called, so a test has to change it before InitInstance.
    bool kits_open = true;
};

// Notes, when it goes, whether it had let go of the main window first.
class RecordingWindowManager : public WindowManager {
public:
    RecordingWindowManager(FakeCoreEnvironment& env, platform::UiPlatform& ui, AppCore& core)
        : WindowManager(ui.GetLoop(), ui.Toolkit(), core, ui.GetSkin()), env_(env) {}
    // The body runs before the base destructor, so the main frame can still be asked for. A main
    // frame that is still set yields the entry "~window manager with main", which the tests do not
    // expect.
    ~RecordingWindowManager() override {
        env_.Record(GetMainFrame() == nullptr ? "~window manager" : "~window manager with main");
    }

private:
    FakeCoreEnvironment& env_;
};

class RecordingCore : public AppCore {
public:
    explicit RecordingCore(FakeCoreEnvironment& env) : AppCore(env), env_(env) {}
    // Written before AppCore's own destructor starts. An engine that only this destructor took
    // down would therefore be noted after "~core", which is how the tests can tell that the
    // session is ended first.
    ~RecordingCore() override { env_.Record("~core"); }

private:
    FakeCoreEnvironment& env_;
};

// Holds a real lock and notes, when it goes, whether the strings and templates are still there.
class RecordingLock : public platform::InstanceLock {
public:
    RecordingLock(FakeCoreEnvironment& env, std::unique_ptr<InstanceLock> held)
        : env_(env), held_(std::move(held)) {}
    // The body runs before held_ is destroyed, so the real lock is still held while strings and
    // templates are looked up.
    ~RecordingLock() override {
        std::string page;
        // Without an App, page stays empty and the entry lacks ", templates".
        if (App* app = GetApp()) {
            app->GetTemplate("ABOUT.HTM", page);
        }
        const bool strings = !GetString(10030).empty();
        env_.Record(std::string("release lock") + (strings ? ", strings" : "") +
                    (page.empty() ? "" : ", templates"));
    }

private:
    FakeCoreEnvironment& env_;
    std::unique_ptr<InstanceLock> held_;
};

class RecordingEnvironment : public AppEnvironment {
public:
    RecordingEnvironment(RecordingUi& ui, FakeCoreEnvironment& core,
                         std::filesystem::path lock_path)
        : AppEnvironment(ui, core), core_(core), lock_path_(std::move(lock_path)) {}

    std::unique_ptr<AppCore> MakeCore() override { return std::make_unique<RecordingCore>(core_); }
    std::unique_ptr<WindowManager> MakeWindowManager(AppCore& core) override {
        return std::make_unique<RecordingWindowManager>(core_, Ui(), core);
    }
    // A null result tells the App that another copy holds the lock. Otherwise the real lock is
    // wrapped, so that its release is noted.
    std::unique_ptr<platform::InstanceLock> LockInstance() override {
        auto held = platform::InstanceLock::Acquire(lock_path_);
        if (!held) {
            core_.Record("lock held elsewhere");
            return nullptr;
        }
        return std::make_unique<RecordingLock>(core_, std::move(held));
    }

private:
    FakeCoreEnvironment& core_;
    std::filesystem::path lock_path_;
};

// One program's surroundings: a core environment with its own settings store, a display-free
// user interface, and the lock file at lock_path (shared by the rigs of one test).
struct Rig {
    explicit Rig(const std::filesystem::path& lock_path) : environment(ui, core, lock_path) {}

    // The order of these members matters: ui and environment keep references to core, and
    // environment also to ui. Members are built in this order and destroyed in reverse, so each
    // reference stays valid for as long as it is held.
    FakeCoreEnvironment core;
    RecordingUi ui{core};
    RecordingEnvironment environment;
};

class AppTest : public ::testing::Test {
protected:
    // The folder belongs to one test, so tests do not block one another, while the rigs within a
    // test compete for the same file.
    std::filesystem::path LockPath() const { return locks_.Path() / "instance.lock"; }

    // The journal without the entries not named in kept, in its order.
    static std::vector<std::string> Only(const std::vector<std::string>& journal,
                                         const std::vector<std::string>& kept) {
        // Entries are compared whole, and a kept entry that never occurred is no error. An
        // unwanted variant has to be named in kept too, or it would be dropped unnoticed.
        std::vector<std::string> out;
        std::copy_if(journal.begin(), journal.end(), std::back_inserter(out), [&](auto& entry) {
            return std::find(kept.begin(), kept.end(), entry) != kept.end();
        });
        return out;
    }

private:
    testing::TempFolder locks_;
};

TEST_F(AppTest, ConstructionReadiesTheCoreAndShowsNothing) {
    Rig rig(LockPath());
    App app(rig.environment);
    EXPECT_EQ(GetApp(), &app);

    AppCore* core = app.GetCore();
    ASSERT_NE(core, nullptr);
    EXPECT_EQ(core->Version(), "2.6.37");
    EXPECT_EQ(core->RegistryRoot(), "Software\\torvex");
    // The trailing slash lets a file name be appended directly.
    EXPECT_EQ(core->TempFolder().back(), '/');
    EXPECT_FALSE(core->Configuration().Plain(kConfigServiceAddress).empty());
    // A first start writes the global settings with their defaults.
    EXPECT_EQ(RegValue("Software\\torvex\\LastSkin", rig.core.registry).ReadString(), "0");
    EXPECT_TRUE(RegValue("Software\\torvex\\LastLogin", rig.core.registry).Exists());

    std::string page;
    app.GetTemplate("ABOUT.HTM", page);
    EXPECT_FALSE(page.empty());
    EXPECT_TRUE(rig.core.journal.empty()) << "no kit, skin or window before InitInstance";
}

TEST_F(AppTest, StartsInOrderAndEndsASignedInSessionInOrder) {
    Rig rig(LockPath());
    App app(rig.environment);
    ASSERT_TRUE(app.InitInstance());
    EXPECT_THAT(rig.core.journal,
                ElementsAre("init kits", "skin init torvex", "load skin DEFAULTSKIN"));
    // The main window is shown, titled from the strings loaded before it.
    MainFrame* main_window = app.GetMainWindow();
    ASSERT_NE(main_window, nullptr);
    EXPECT_EQ(main_window, app.GetWindowManager()->GetMainFrame());
    auto* frame = dynamic_cast<platform::HeadlessFrame*>(main_window->Window());
    ASSERT_NE(frame, nullptr);
    EXPECT_TRUE(frame->IsVisible());
    EXPECT_EQ(frame->title(), "torvex");
    EXPECT_EQ(app.GetCore()->ShareResourceId(), 128u);
    EXPECT_EQ(app.GetCore()->GrammarResourceId(), 372u);

    StunResult nat;
    nat.mapped_address = "203.0.113.5";
    nat.nat_type = 2;
    // The answer has to be in place before Initialise signs in, as the fake environment supplies
    // it during that call.
    rig.core.nat_answers = {nat};
    int32_t error = 0;
    ASSERT_TRUE(app.GetCore()->Initialise("alice", error));
    // Drops the entries of start and sign-in, so that only those of the end are compared.
    rig.core.journal.clear();

    EXPECT_EQ(app.ExitInstance(), 0);
    // The windows go first, then the session's engines with the core, then the kits; the lock
    // goes while strings and templates are still there, so they are freed last.
    EXPECT_THAT(
        Only(rig.core.journal, {"~window manager", "~window manager with main", "~peer user agent",
                                "~core", "skin shutdown", "release lock, strings, templates"}),
        ElementsAre("~window manager", "~peer user agent", "~core", "skin shutdown",
                    "release lock, strings, templates"));
    // Checked on the unfiltered journal: nothing at all may be recorded after the lock is
    // released.
    EXPECT_EQ(rig.core.journal.back(), "release lock, strings, templates");

    EXPECT_EQ(app.GetCore(), nullptr);
    EXPECT_EQ(app.GetWindowManager(), nullptr);
    EXPECT_EQ(app.GetMainWindow(), nullptr);
    EXPECT_EQ(GetString(10030), "");
    std::string page;
    app.GetTemplate("ABOUT.HTM", page);
    EXPECT_EQ(page, "");
    // Acquire succeeds only when the lock is free; the temporary lets go of it again at the end of
    // the statement.
    EXPECT_NE(platform::InstanceLock::Acquire(LockPath()), nullptr);
}

TEST_F(AppTest, ASecondCopyEndsBeforeItShowsAnythingAndTheFirstKeepsTheLock) {
    Rig first(LockPath());
    App running(first.environment);
    ASSERT_TRUE(running.InitInstance());

    Rig second(LockPath());
    {
        App copy(second.environment);
        EXPECT_FALSE(copy.InitInstance());
        // There is no "init kits" here, so the lock is tried before any kit is opened.
        EXPECT_THAT(second.core.journal, ElementsAre("lock held elsewhere"));
        EXPECT_EQ(copy.GetMainWindow(), nullptr);
        EXPECT_EQ(copy.ExitInstance(), 0);
        // ExitInstance also has to cope with a start that broke off: the core and window manager
        // still go, but no lock release is noted because none was held.
        EXPECT_THAT(second.core.journal, ElementsAre("lock held elsewhere", "~window manager",
                                                     "~core", "skin shutdown"));
        EXPECT_EQ(second.ui.recording_skin.Loaded(), "");
    }

    // The second App is already destroyed here, and its end must not have freed the lock of the
    // first.
    EXPECT_EQ(platform::InstanceLock::Acquire(LockPath()), nullptr);
    running.ExitInstance();
    Rig third(LockPath());
    App next(third.environment);
    EXPECT_TRUE(next.InitInstance());
    next.ExitInstance();
}

TEST_F(AppTest, NoDisplayEndsTheStartBeforeSkinStringsOrWindows) {
    Rig rig(LockPath());
    rig.ui.kits_open = false;
    App app(rig.environment);
    EXPECT_FALSE(app.InitInstance());
    EXPECT_THAT(rig.core.journal, ElementsAre("init kits"));
    EXPECT_EQ(GetString(10030), "");
    EXPECT_EQ(app.GetMainWindow(), nullptr);
    // A missing display is a failure, unlike a second copy, which ends with status 0.
    EXPECT_EQ(app.ExitInstance(), EXIT_FAILURE);
    // The lock is taken before the kits are opened, so a start that fails there has to give it
    // back.
    EXPECT_NE(platform::InstanceLock::Acquire(LockPath()), nullptr);
}

TEST_F(AppTest, LastSkinChoosesTheSkinAsANumber) {
    // The number is read from the start of the text: " 4" gives 4, "2abc" gives 2, and text
    // without digits falls back to the default skin, as do numbers outside the table. 4294967299
    // is 2^32 + 3, which 32 bits would cut down to 3, the number of DEVIORSKIN.
    const struct {
        const char* setting;
        const char* skin;
    } cases[] = {
        {"0", "DEFAULTSKIN"},          {"1", "KROMOYELLOWSKIN"}, {"2", "KROMOBLUESKIN"},
        {"3", "DEVIORSKIN"},           {"4", "GREANSKIN"},       {"5", "BLUESTEEL"},
        {"7", "DEFAULTSKIN"},          {"-1", "DEFAULTSKIN"},    {"", "DEFAULTSKIN"},
        {"abc", "DEFAULTSKIN"},        {" 4", "GREANSKIN"},      {"2abc", "KROMOBLUESKIN"},
        {"4294967299", "DEFAULTSKIN"},  // not 3 after wrapping round
    };
    for (const auto& c : cases) {
        Rig rig(LockPath());
        // Written before the App is made, like a setting left by an earlier run, which the
        // constructor must not replace with its default.
        ASSERT_TRUE(RegValue("Software\\torvex\\LastSkin", rig.core.registry).WriteText(c.setting));
        App app(rig.environment);
        ASSERT_TRUE(app.InitInstance());
        EXPECT_EQ(rig.ui.recording_skin.Loaded(), c.skin) << '"' << c.setting << '"';
        // All cases share one lock path, so each App has to end before the next InitInstance can
        // succeed.
        app.ExitInstance();
    }
}

// Runs a step on the loop's thread once the loop runs, after whatever is queued before.
class LoopStep : private platform::MessageTarget {
public:
    // The message is posted from the constructor body, when both step_ and window_ exist. It waits
    // in the queue until the loop runs, so a step can be prepared before App::Run is called.
    LoopStep(platform::Loop& loop, std::function<void()> step)
        : step_(std::move(step)), window_(loop, *this) {
        platform::PostMessage(window_.Handle(), 1, 0, 0);
    }

private:
    // Only one message is ever posted to this window, so the step runs once.
    void OnMessage(platform::Message& /*message*/) override { step_(); }

    // Declared before window_, so the function is there before the window can receive a message
    // and outlives it at the end.
    std::function<void()> step_;
    platform::MessageWindow window_;
};

TEST_F(AppTest, RunGoesOnUntilTheMainWindowEndsIt) {
    Rig rig(LockPath());
    App app(rig.environment);
    bool shown = false;
    // Run does the whole start itself, so the main window exists only once the step is reached;
    // the test must not fetch it earlier.
    LoopStep exit(rig.ui.GetLoop(), [&app, &shown] {
        MainFrame* main_window = app.GetMainWindow();
        ASSERT_NE(main_window, nullptr);
        shown = main_window->Window()->IsVisible();
        main_window->Exit();
    });
    // Run returns after ExitInstance has done its work, which the missing core below confirms.
    EXPECT_EQ(app.Run(), 0);
    EXPECT_TRUE(shown);
    EXPECT_EQ(app.GetCore(), nullptr);
    EXPECT_THAT(Only(rig.core.journal, {"load skin DEFAULTSKIN", "~window manager", "~core"}),
                ElementsAre("load skin DEFAULTSKIN", "~window manager", "~core"));
}

// The signal arrives as the program runs; it ends by the Exit command's path, with status 0.
TEST_F(AppTest, SigtermAndSigintEndTheProgramAsExitDoes) {
    // The second round uses a new App, so the handling of signals has to work again after an
    // earlier App has ended.
    for (int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        Rig rig(LockPath());
        App app(rig.environment);
        // Without the program's own handling the signal would end the test here.
        LoopStep raise_signal(rig.ui.GetLoop(), [signal] { ::raise(signal); });
        EXPECT_EQ(app.Run(), 0);
        EXPECT_EQ(app.GetCore(), nullptr);
        EXPECT_THAT(Only(rig.core.journal, {"~window manager", "~core"}),
                    ElementsAre("~window manager", "~core"));
    }
}

// The program registers a screen for every key of the screen table: none opens as an empty frame.
TEST(ProgramScreensTest, EveryKeyOfTheScreenTableHasItsScreen) {
    FakeCoreEnvironment core_environment;
    platform::HeadlessUiPlatform ui;
    test::RememberingMedia media;
    // RecordingEnvironment would not do here, because it replaces the MakeWindowManager that this
    // test is about.
    AppEnvironment environment(ui, core_environment);
    environment.UseMedia(&media);
    AppCore core(core_environment);
    const std::unique_ptr<WindowManager> manager = environment.MakeWindowManager(core);
    for (const ScreenEntry& entry : ScreenEntries()) {
        EXPECT_TRUE(manager->Screens().HasFactory(entry.key)) << entry.key;
    }
}

}  // namespace
}  // namespace torvex
