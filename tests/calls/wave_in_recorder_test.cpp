/*
 * Plays scripted samples through a recorder and compares what its data callback collected with the
 * script, sample for sample. The devices also keep a journal of the captures opened on them, which
 * shows the requested format, or that nothing was opened at all.
 */
#include "calls/wave_in_recorder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <numeric>
#include <vector>

#include "platform/headless/scripted_audio_devices.h"

namespace torvex {
namespace {

using ::testing::ElementsAre;

TEST(WaveInRecorderTest, HandsEachFilledBufferToTheCallbackInOrder) {
    platform::ScriptedAudioDevices devices;
    // Three full buffers numbered 0 to 3071, so that a lost, repeated or swapped buffer shows in
    // the final comparison.
    std::vector<int16_t> samples(3 * 1024);
    std::iota(samples.begin(), samples.end(), 0);
    devices.SetCaptureSamples(samples);

    std::mutex lock;
    std::condition_variable got_all;
    std::vector<int16_t> received;
    WaveInRecorder recorder(devices, 1024);
    ASSERT_TRUE(recorder.Open());
    recorder.SetDataCallback([&](std::span<const int16_t> buffer) {
        // The waiting test thread reads the size of received under this same lock.
        std::lock_guard guard(lock);
        EXPECT_EQ(buffer.size(), 1024u);
        received.insert(received.end(), buffer.begin(), buffer.end());
        got_all.notify_all();
    });
    recorder.Start();
    EXPECT_TRUE(recorder.IsRunning());
    {
        std::unique_lock guard(lock);
        ASSERT_TRUE(got_all.wait_for(guard, std::chrono::seconds(10),
                                     [&] { return received.size() == samples.size(); }));
    }
    // The samples are compared below without the lock, which relies on no callback running once
    // Stop and Close have returned.
    recorder.Stop();
    EXPECT_FALSE(recorder.IsRunning());
    recorder.Close();
    EXPECT_FALSE(recorder.IsOpen());
    EXPECT_EQ(received, samples);
    EXPECT_THAT(devices.Journal(), ElementsAre("capture -1 11025 1024x16"));
}

TEST(WaveInRecorderTest, StartDoesNothingUntilOpened) {
    platform::ScriptedAudioDevices devices;
    WaveInRecorder recorder(devices, 1024);
    recorder.Start();
    EXPECT_FALSE(recorder.IsRunning());
    EXPECT_TRUE(devices.Journal().empty());
    // The destructor stops and closes a running recorder.
    WaveInRecorder running(devices, 256);
    ASSERT_TRUE(running.Open(3));
    running.Start();
}

}  // namespace
}  // namespace torvex
