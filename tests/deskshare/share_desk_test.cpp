#include "deskshare/share_desk.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace torvex {
namespace {

using ::testing::ElementsAre;

// Keeps what the desk asked of its core as one journal.
class JournalHost : public ShareDesk::Host {
public:
    bool Post(std::unique_ptr<CoreCommand> command) override {
        journal.push_back("post " + std::to_string(command->GetType()) +
                          (worker ? "" : " (no worker)"));
        return worker;
    }

    bool worker = true;
    std::vector<std::string> journal;
};

TEST(ShareDeskTest, TheStopGoesToTheWorkerAndAResetWithoutASessionIsHarmless) {
    JournalHost host;
    ShareDesk desk(host);
    desk.PostStop();
    host.worker = false;
    desk.PostStop();

    EXPECT_FALSE(desk.IsActive());
    // A reset without a session, as at every sign-out, is harmless.
    desk.Reset();
    EXPECT_FALSE(desk.IsActive());
    EXPECT_THAT(host.journal, ElementsAre("post 106", "post 106 (no worker)"));
}

}  // namespace
}  // namespace torvex
