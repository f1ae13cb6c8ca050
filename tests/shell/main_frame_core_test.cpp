#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "foundation/message_strings.h"
#include "shell/core_message_dispatch.h"
#include "tests/shell/main_window_fixture.h"
#include "tests/support/fake_core_for_shell.h"

namespace torvex {
namespace {

using ::testing::ElementsAre;

// The main window over the shell's view of the core alone: what it asks of the core is the
// fake's journal.
class MainFrameCoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        LoadStrings();
        ASSERT_TRUE(manager->CreateMainFrame(true));
        manager->RegisterSink(test::kMainWindowNotices, &sink);
        loop.RunPending();
    }

    MainFrame& Main() { return *manager->GetMainFrame(); }

    void Suspend() {
        toolkit.power->Suspend();
        loop.RunPending();
    }

    // The core reports from a thread of its own; the window acts once the loop runs.
    bool Report(int32_t request_type) {
        bool reached = false;
        std::thread([&] { reached = core.ReportResult(true, 0, request_type); }).join();
        loop.RunPending();
        return reached;
    }

    platform::HeadlessLoop loop;
    test::MainWindowToolkit toolkit;
    test::FakeCoreForShell core;
    platform::HeadlessSkin skin;
    test::NoteSink sink;
    std::unique_ptr<test::WatchedWindowManager> manager =
        std::make_unique<test::WatchedWindowManager>(loop, toolkit, core, skin);
};

// A sleeping adapter must not end the session behind the sign-out's back: the network watch
// stops before the sign-out (which closes the video session and detaches the other networks),
// the worker only once the core reports the session's end, and the report paths go with the
// window.
TEST_F(MainFrameCoreTest, ASuspendEndsTheSessionThroughTheCoreAndTheWindowTakesItsPathsAlong) {
    Suspend();  // signed out: nothing to end
    manager->PostSignInState(2);
    loop.RunPending();
    Suspend();
    EXPECT_EQ(Main().SignInState(), 1);
    ASSERT_TRUE(Report(EVT_SIGNOUT));
    EXPECT_EQ(Main().SignInState(), 0);
    ASSERT_NE(Main().Window(), nullptr);

    Main().Exit();
    loop.RunPending();
    EXPECT_EQ(Main().Window(), nullptr);
    EXPECT_FALSE(Report(EVT_SIGN_IN)) << "a late report reaches nothing";
    EXPECT_THAT(core.Calls(),
                ElementsAre("SetResultCallback set", "SetEventSink set", "KillNetDetectTimer",
                            "ResetVideoSession 1", "DetachImAccounts", "ResetVideoSession 1",
                            "StopCommandWorker", "ResetVideoSession 1", "DetachImAccounts",
                            "SetResultCallback none", "SetEventSink none"));
}

}  // namespace
}  // namespace torvex
