#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/headless/file_audio_backend.h"
#include "platform/headless/scripted_audio_devices.h"
#include "platform/wav_file.h"
#include "tests/support/temp_folder.h"

namespace torvex::platform {
namespace {

std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(FileAudioBackendTest, EachStartWritesTheSoundToTheSinkAndLoopsPlayUntilStopped) {
    testing::TempFolder folder;
    ScriptedAudioDevices devices;
    FileAudioBackend player(devices, (folder.Path() / "sink").string());
    ASSERT_TRUE(player.Open(-1, 100));

    // A WAVE sound of a minute still plays when asked; other bytes end at once.
    const std::string wav_path = (folder.Path() / "long.wav").string();
    {
        WavWriter writer;
        ASSERT_TRUE(writer.Open(wav_path, 8000, 1));
        ASSERT_TRUE(writer.Write(std::vector<int16_t>(8000 * 60)));
    }
    const AudioHandle wav = player.CreateFileStream(wav_path);
    const AudioHandle bytes = player.CreateMemoryStream({'a', 'b', 'c'});
    ASSERT_NE(wav, 0u);
    ASSERT_NE(bytes, 0u);
    EXPECT_EQ(player.CreateFileStream((folder.Path() / "none.wav").string()), 0u);
    EXPECT_EQ(player.CreateMemoryStream({}), 0u);

    player.Play(bytes, true);
    player.Play(bytes, true);
    EXPECT_FALSE(player.IsActive(bytes));
    player.SetLoop(bytes);
    EXPECT_TRUE(player.IsActive(bytes));
    player.Stop(bytes);
    EXPECT_FALSE(player.IsActive(bytes));
    player.Play(wav, true);
    EXPECT_TRUE(player.IsActive(wav));

    EXPECT_EQ(ReadFile(folder.Path() / "sink" / "1.snd"), "abc");
    EXPECT_EQ(ReadFile(folder.Path() / "sink" / "2.snd"), "abc");
    EXPECT_EQ(ReadFile(folder.Path() / "sink" / "3.snd"), ReadFile(wav_path));
    player.Close();
    EXPECT_FALSE(player.IsActive(wav));
}

}  // namespace
}  // namespace torvex::platform
