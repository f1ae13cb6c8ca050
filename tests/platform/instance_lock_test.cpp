/*
 * Checks that a lock file admits one holder at a time, that window places are handed out through
 * such locks, and where the lock's path comes from. A lock lasts as long as the object that
 * Acquire returns, so the tests keep or reset that object to hold or free a place.
 */
#include "platform/instance_lock.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/scoped_env.h"
#include "tests/support/temp_folder.h"

namespace torvex::platform {
namespace {

TEST(InstanceLockTest, OneHolderAtATimeAndTheLockGoesWithIt) {
    testing::TempFolder folder;
    const auto path = folder.Path() / "not yet made" / "instance.lock";

    auto first = InstanceLock::Acquire(path);
    ASSERT_NE(first, nullptr) << "the missing folder is made";
    EXPECT_EQ(InstanceLock::Acquire(path), nullptr);
    first.reset();
    EXPECT_NE(InstanceLock::Acquire(path), nullptr);
}

TEST(InstanceLockTest, AFileThatCannotBeMadeGivesNoLock) {
    testing::TempFolder folder;
    // The held lock is a plain file, so it cannot serve as the parent folder of the second path.
    auto blocker = InstanceLock::Acquire(folder.Path() / "file");
    ASSERT_NE(blocker, nullptr);
    EXPECT_EQ(InstanceLock::Acquire(folder.Path() / "file" / "instance.lock"), nullptr);
}

// Copies started one after another take the places from the right, and a place that a copy gave
// up goes to the next one; with every place held a copy still opens, at the first.
TEST(InstanceLockTest, CopiesTakeTheWindowPlacesInTurn) {
    testing::TempFolder folder;
    std::vector<WindowPlace> held;
    for (int place = 0; place < WindowPlace::kPlaces; ++place) {
        // Keeping each result keeps its lock. If it were discarded, its place would be free again
        // for the next call.
        held.push_back(TakeWindowPlace(folder.Path() / "places"));
        EXPECT_EQ(held.back().place, place);
        EXPECT_NE(held.back().lock, nullptr);
    }
    const WindowPlace crowded = TakeWindowPlace(folder.Path() / "places");
    EXPECT_EQ(crowded.place, 0);
    // The null lock is what tells a shared first place from one that is really held.
    EXPECT_EQ(crowded.lock, nullptr);
    held[2].lock.reset();
    // Places 0 and 1 are still held, so the search passes them and finds the freed one.
    EXPECT_EQ(TakeWindowPlace(folder.Path() / "places").place, 2);
    // The folder is open to its owner alone, with no rights for group or others.
    EXPECT_EQ(std::filesystem::status(folder.Path() / "places").permissions() &
                  std::filesystem::perms::all,
              std::filesystem::perms::owner_all);
}

using testing::ScopedEnv;

TEST(InstanceLockTest, TheSettingsFolderComesBeforeTheRuntimeFolder) {
    const struct {
        const char* home;
        const char* runtime;
        const char* folder;
    } cases[] = {
        {"/srv/torvex-a", "/run/user/1000", "/srv/torvex-a"},
        {nullptr, "/run/user/1000", "/run/user/1000"},
        {"", "/run/user/1000", "/run/user/1000"},
    };
    for (const auto& c : cases) {
        ScopedEnv home("TORVEX_HOME", c.home);
        ScopedEnv runtime("XDG_RUNTIME_DIR", c.runtime);
        const std::filesystem::path path = InstanceLockPath();
        EXPECT_EQ(path.parent_path(), c.folder) << (c.home ? c.home : "(unset)");
        const std::string name = path.filename().string();
        // The name is 64 upper-case hex digits and then ".lock", so the first character outside
        // the digit set is the dot at index 64.
        EXPECT_EQ(name.size(), 64u + 5u);
        EXPECT_EQ(name.find_first_not_of("0123456789ABCDEF"), 64u);
        EXPECT_TRUE(name.ends_with(".lock"));
    }
}

}  // namespace
}  // namespace torvex::platform
