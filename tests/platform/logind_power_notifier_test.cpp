/*
 * Runs a LogindPowerNotifier against a private dbus-daemon and checks which sleep announcements
 * reach its listener. PrivateBus starts the daemon and gives its address, and the notifier and two
 * LogindDouble objects connect there, so the system's real bus is not involved. Signals arrive
 * only while the test runs its loop, through RunUntil or RunFor.
 */
#include "platform/desktop/logind_power_notifier.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/desktop/logind_double.h"
#include "tests/support/sip_child_process.h"
#include "tests/support/temp_folder.h"
#include "tests/support/ui_driver.h"

namespace torvex::platform {
namespace {

using namespace std::chrono_literals;

class CountingListener : public PowerNotifier::Listener {
public:
    // Counts calls instead of setting a flag, so that a second, unwanted call shows.
    void OnSuspend() override { ++suspends; }
    int suspends = 0;
};

// A message bus of the test's own, on a socket in a temporary folder, where anyone may take any
// name.
class PrivateBus {
public:
    // Returns false when the daemon is not found, does not start or makes no socket within five
    // seconds. The caller then skips its test.
    bool Start() {
        const std::string daemon = test::ChildProcess::Find("dbus-daemon");
        if (daemon.empty()) {
            return false;
        }
        const std::filesystem::path socket = folder_.Path() / "bus";
        const std::filesystem::path config = folder_.Path() / "bus.conf";
        // The temporary stream closes at the end of this statement, so the file is complete before
        // the daemon reads it.
        std::ofstream(config) << "<busconfig><type>custom</type><listen>unix:path="
                              << socket.string()
                              << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                                 "<allow send_destination=\"*\" eavesdrop=\"true\"/>"
                                 "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy>"
                                 "</busconfig>\n";
        // With --nofork the daemon stays the very process that daemon_ started.
        if (!daemon_.Start({daemon, "--config-file=" + config.string(), "--nofork", "--nopidfile"},
                           (folder_.Path() / "bus.log").string())) {
            return false;
        }
        address_ = "unix:path=" + socket.string();
        // A started process may not be listening yet, so the socket's appearance is awaited.
        return test::ui_driver::RunUntil([&socket] { return std::filesystem::exists(socket); }, 5s);
    }

    const std::string& Address() const { return address_; }

private:
    testing::TempFolder folder_;
    // Declared after folder_ and so destroyed before it: the daemon's object goes while its socket
    // and log folder still exist.
    test::ChildProcess daemon_;
    std::string address_;
};

TEST(LogindPowerNotifierTest, OnlyTheLoginManagersSleepAnnouncementCounts) {
    PrivateBus bus;
    if (!bus.Start()) {
        GTEST_SKIP() << "dbus-daemon is not installed or does not start";
    }
    LogindPowerNotifier notifier(bus.Address());
    ASSERT_TRUE(notifier.IsListening());
    CountingListener listener;
    notifier.SetListener(&listener);

    LogindDouble impostor;
    // The doubles differ only in this last argument, and only announcements from the one given
    // true may count.
    ASSERT_TRUE(impostor.Connect(bus.Address(), false));
    LogindDouble logind;
    ASSERT_TRUE(logind.Connect(bus.Address(), true));

    ASSERT_TRUE(impostor.AnnounceSleep(true));
    ASSERT_TRUE(logind.AnnounceSleep(false));  // waking up needs nothing
    ASSERT_TRUE(logind.AnnounceSleep(true));
    EXPECT_TRUE(test::ui_driver::RunUntil([&] { return listener.suspends > 0; }, 5s));
    // The wait above ends at the first call. This extra time lets any further one arrive, so that
    // a count of 1 means exactly one.
    test::ui_driver::RunFor(200ms);
    EXPECT_EQ(listener.suspends, 1);

    notifier.SetListener(nullptr);
    ASSERT_TRUE(logind.AnnounceSleep(true));
    test::ui_driver::RunFor(200ms);
    EXPECT_EQ(listener.suspends, 1);
}

TEST(LogindPowerNotifierTest, WithoutABusItStaysSilent) {
    testing::TempFolder folder;
    // Nothing listens at this path, so the connection fails and the notifier must still accept a
    // listener.
    LogindPowerNotifier notifier("unix:path=" + (folder.Path() / "nobody").string());
    EXPECT_FALSE(notifier.IsListening());
    CountingListener listener;
    notifier.SetListener(&listener);
}

}  // namespace
}  // namespace torvex::platform
