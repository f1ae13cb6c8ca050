// The fixture of the end-to-end scenarios: the local service, started once per test with the
// accounts of alice and bob in each other's lists (and carol's when the scenario asks for her),
// and a copy of the program for each of them, not yet started, in its own column of the shared
// display. Copies that play or hear sound get a PulseAudio server each, with a null sink.

#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/e2e/running_copy.h"
#include "tests/local_service/local_service_process.h"
#include "tests/support/desktop_test_environment.h"
#include "tests/support/pulse_server.h"

namespace torvex::e2e {

// Who takes part in a scenario, and what their copies need.
struct Cast {
    // Carol's account: none, in alice's list (and not in bob's), or in no one's.
    enum class Carol { kNone, kAlicesContact, kStranger };
    // The copies that have a sound server of their own, each choice a copy more than the last.
    enum class Sound { kNone, kAlice, kEach };

    Carol carol = Carol::kNone;
    Sound sound = Sound::kNone;
    // Bob's account, in alice's list.
    bool bob = true;
    // Without a display the scenario is skipped: its copies show their windows.
    bool windows = true;
};

class ScenarioTest : public ::testing::Test {
protected:
    explicit ScenarioTest(Cast cast = {}) : cast_(cast) {}

    void SetUp() override {
        if (cast_.windows && !test::StartDesktopForTest()) {
            GTEST_SKIP() << "no display: the copies' windows need one (run under xvfb-run)";
        }
        for (const test::PulseServer* sound :
             {alice_sound.get(), bob_sound.get(), carol_sound.get()}) {
            if (sound && !sound->Problem().empty()) {
                GTEST_SKIP() << "no sound server for the copies: " << sound->Problem();
            }
        }
        ASSERT_TRUE(started) << "the local service did not start";
    }

    // The copies end before what a scenario's own fixture made for them: a display, a folder.
    void TearDown() override {
        alice.Stop();
        bob.Stop();
        carol.Stop();
    }

private:
    const Cast cast_;

protected:
    std::unique_ptr<test::PulseServer> alice_sound = SoundFor(Cast::Sound::kAlice);
    std::unique_ptr<test::PulseServer> bob_sound = SoundFor(Cast::Sound::kEach);
    std::unique_ptr<test::PulseServer> carol_sound =
        SoundFor(cast_.carol == Cast::Carol::kNone ? Cast::Sound::kNone : Cast::Sound::kEach);
    test::LocalServiceProcess service;
    bool started = StartAccounts();
    RunningCopy alice{service, 11, "alice", 0, SoundEnvironment(alice_sound)};
    RunningCopy bob{service, 12, "bob", 1, SoundEnvironment(bob_sound)};
    RunningCopy carol{service, 13, "carol", 2, SoundEnvironment(carol_sound)};

private:
    // A sound server when the cast's sound reaches `least`; none for kNone.
    std::unique_ptr<test::PulseServer> SoundFor(Cast::Sound least) const {
        return least != Cast::Sound::kNone && cast_.sound >= least
                   ? std::make_unique<test::PulseServer>()
                   : nullptr;
    }

    static std::vector<std::string> SoundEnvironment(
        const std::unique_ptr<test::PulseServer>& sound) {
        if (!sound) {
            return {};
        }
        return {"PULSE_SERVER=" + sound->Address()};
    }

    bool StartAccounts() {
        return StartServiceWithAlice(service) && (!cast_.bob || AddBob(service)) &&
               (cast_.carol == Cast::Carol::kNone ||
                AddCarol(service, cast_.carol == Cast::Carol::kAlicesContact));
    }
};

}  // namespace torvex::e2e
