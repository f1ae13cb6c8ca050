/*
 * Checks MediaManager by the requests it makes of a scripted voice engine, which notes them in a
 * journal as lines of text. The script sets beforehand which codecs the engine offers, which
 * settings it reports and which requests fail; a test then runs Init and compares the journal with
 * the expected lines. The fixture's Start brings a manager up and empties the journal, so that
 * what follows comes from the test's own operations. The tests take a call from opening a channel
 * through connecting, holding and resuming to its end, and the last one checks a plain
 * text-to-number function.
 */
#include "calls/media_manager.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "calls/voice_engine_adapter.h"
#include "foundation/reg_value.h"
#include "platform/file_registry.h"
#include "tests/support/recording_voice_engine.h"
#include "tests/support/temp_folder.h"

namespace torvex {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

constexpr char kRoot[] = "Software\\torvex";

// The position in this list is the index the engine is asked for, so iLBC, the fourth entry, shows
// up as GetCodec 3 in the expected journals. Moving or adding an entry changes the GetCodec lines
// that the tests compare.
std::vector<platform::CodecInst> Codecs() {
    return {{0, "PCMU", 8000, 160, 1, 64000},
            {8, "PCMA", 8000, 160, 1, 64000},
            {18, "G729", 8000, 160, 1, 8000},
            {97, "iLBC", 8000, 160, 1, 13300},
            {98, "IPCMWB", 16000, 320, 1, 32000}};
}

class MediaManagerTest : public ::testing::Test {
protected:
    // The codecs have to be in the script before Init, which asks for their number and then reads
    // them one by one.
    MediaManagerTest() { sound_.script->codecs = Codecs(); }

    // Starts the manager and forgets what start-up asked of the engine.
    void Start() {
        manager_.SetLocalIp("127.77.4.11");
        // ASSERT_TRUE returns from the current function alone, so a failure here ends Start but
        // not the test that called it.
        ASSERT_TRUE(manager_.Init(kRoot));
        sound_.script->Clear();
    }

    std::vector<std::string> Journal() { return sound_.script->Journal(); }

    // The two ends differ in address and port so that a journal line shows which one was used:
    // receiving is set up on the local port 40000, sending on the remote port 41000. Both ends
    // name iLBC, which Codecs offers.
    static CallMedia Media(std::string local_key = {}, std::string remote_key = {}) {
        CallMedia media;
        media.local = {"127.77.4.11", 40000, "203.0.113.9", 40000, std::move(local_key), "iLBC"};
        media.remote = {"127.77.4.12", 41000, "198.51.100.7", 41000, std::move(remote_key), "iLBC"};
        return media;
    }

    testing::TempFolder folder_;
    platform::FileRegistry registry_{folder_.Path() / "registry"};
    test::RecordingSoundSystem sound_;
    // Declared last so that it is destroyed first: it was given the address of sound_, which has
    // to outlive it.
    MediaManager manager_{&sound_, registry_};
};

TEST_F(MediaManagerTest, StartUpRunsTheEngineSetUpAndSettingsWithoutValuesGiveSpeaker188) {
    manager_.SetLocalIp("127.77.4.11");
    ASSERT_TRUE(manager_.Init(kRoot));
    // Gain control and echo cancellation are read first and then switched on, because the script
    // reports them as off. No device names are saved, so both device indexes are -1; the devices
    // are set before the volumes.
    EXPECT_THAT(Journal(),
                ElementsAre("Init 0 0 0 0 0 1", "GetNofCodecs", "GetCodec 0", "GetCodec 1",
                            "GetCodec 2", "GetCodec 3", "GetCodec 4", "SetNetworkStatus 127",
                            "GetAGCStatus", "SetAGCStatus 1", "GetECStatus", "SetECStatus 1",
                            "SetNRStatus 1", "SetNRpolicy 2", "SetDTMFFeedbackStatus 1",
                            "SetSoundDevices -1 -1", "SetSpeakerVolume 188", "SetMicVolume 255"));
    EXPECT_EQ(manager_.SpeakerVolume(), 188);
    EXPECT_EQ(manager_.MicVolume(), 255);
}

TEST_F(MediaManagerTest, StartUpWithoutRegistryKeyLeavesTheDevicesAndVolumesAlone) {
    // Both features already report 1, so the journal holds the two status reads with no
    // SetAGCStatus or SetECStatus after them.
    sound_.script->agc_status = 1;
    sound_.script->ec_status = 1;
    // With no key to read settings from, SetSoundDevices is left out altogether and the speaker
    // gets 191, whereas a key that lacks the values gives 188.
    ASSERT_TRUE(manager_.Init(""));
    EXPECT_THAT(Journal(),
                ElementsAre("Init 0 0 0 0 0 1", "GetNofCodecs", "GetCodec 0", "GetCodec 1",
                            "GetCodec 2", "GetCodec 3", "GetCodec 4", "SetNetworkStatus 0",
                            "GetAGCStatus", "GetECStatus", "SetNRStatus 1", "SetNRpolicy 2",
                            "SetDTMFFeedbackStatus 1", "SetSpeakerVolume 191", "SetMicVolume 255"));
}

TEST_F(MediaManagerTest, SavedDevicesAndVolumesReachTheEngine) {
    // The order gives the indexes: Built-in Audio is 0 and USB Headset is 1. The settings pick a
    // different card for each direction, so the expected SetSoundDevices 0 1 (microphone, then
    // speaker) would fail if the two were swapped.
    sound_.devices.SetDevices({platform::ScriptedAudioDevices::SoundCard("Built-in Audio"),
                               platform::ScriptedAudioDevices::SoundCard("USB Headset")});
    RegValue(std::string(kRoot) + "\\Spkr", registry_).WriteText("USB Headset");
    RegValue(std::string(kRoot) + "\\Mic", registry_).WriteText("Built-in Audio");
    // The saved 50 arrives as 127, which fits 50 percent of 255 cut to a whole number, and the
    // out-of-range 400 arrives as 255, the limit.
    RegValue(std::string(kRoot) + "\\SV", registry_).WriteText("50");
    RegValue(std::string(kRoot) + "\\MV", registry_).WriteText("400");
    ASSERT_TRUE(manager_.Init(kRoot));
    const std::vector<std::string> journal = Journal();
    // The last three lines are enough here, since the set-up before them is covered by the
    // start-up tests.
    EXPECT_THAT(std::vector<std::string>(journal.end() - 3, journal.end()),
                ElementsAre("SetSoundDevices 0 1", "SetSpeakerVolume 127", "SetMicVolume 255"));
    // The engine's start-up puts nothing on the mixer.
    EXPECT_THAT(sound_.devices.Journal(), IsEmpty());
}

TEST_F(MediaManagerTest, FailedStartUpLeavesNoEngineAndEveryOperationHarmless) {
    struct Case {
        const char* name;
        const char* failing;
        // Has to be 0 for the echo cancellation case: when the engine already reports 1,
        // SetECStatus is not called and its scripted failure would never be met.
        int ec_status;
        bool engine_available;
    };
    for (const Case& c :
         {Case{"engine start", "Init", 0, true},
          Case{"network status", "SetNetworkStatus", 0, true},
          Case{"echo cancellation", "SetECStatus", 0, true}, Case{"no engine", "", 0, false}}) {
        SCOPED_TRACE(c.name);
        // Each case needs its own sound system and manager, so that neither a scripted failure nor
        // a failed start carries over to the next one.
        test::RecordingSoundSystem sound;
        sound.script->codecs = Codecs();
        sound.script->ec_status = c.ec_status;
        sound.script->results[c.failing] = -1;
        sound.engine_available = c.engine_available;
        MediaManager manager(&sound, registry_);
        EXPECT_FALSE(manager.Init(kRoot));
        // Drops what the failed Init asked, so the empty journal below speaks for the later
        // operations alone, Shutdown included.
        sound.script->Clear();

        CallMedia media = Media("a", "b");
        EXPECT_FALSE(manager.OpenChannel(media, true));
        EXPECT_FALSE(manager.StartCall(media));
        manager.Hold(media, false);
        EXPECT_FALSE(manager.Resume(media));
        manager.MuteMic(media);
        manager.SendDtmf(0, '5');
        manager.StartRecording("/tmp/x.wav", 0);
        EXPECT_EQ(manager.StopCall(media), 0);
        // The manager keeps the level itself: no request reaches an engine, yet SpeakerVolume
        // gives back 20 below.
        manager.SetSpeakerVolume(20);
        manager.Shutdown();
        EXPECT_THAT(sound.script->Journal(), IsEmpty());
        EXPECT_EQ(manager.SpeakerVolume(), 20);
    }
}

TEST_F(MediaManagerTest, EveryOperationIsHarmlessAfterShutdown) {
    Start();
    manager_.Shutdown();
    EXPECT_THAT(Journal(), ElementsAre("Terminate"));
    sound_.script->Clear();
    CallMedia media = Media();
    // A valid-looking channel number, so that the silence below comes from the missing engine and
    // not from a call without a channel.
    media.channel = 0;
    EXPECT_EQ(manager_.StopCall(media), 0);
    manager_.UnmuteMic(media);
    manager_.AddToConference(0);
    manager_.PauseRecording(true);
    manager_.StopRecording(0);
    manager_.SetNetworkStatus("2");
    EXPECT_THAT(Journal(), IsEmpty());
}

TEST_F(MediaManagerTest, ChannelForANewCallTurnsSrtpOnOnlyWhenBothKeyTextsAreSet) {
    Start();
    // The local key is for receiving and the remote key for sending. A key text is cut to its
    // first 16 characters, written three times and followed by a fixed tail: the XYZ is dropped,
    // and the 8 characters of fedcba98 become 24 before the tail.
    CallMedia media = Media("0123456789abcdefXYZ", "fedcba98");
    ASSERT_TRUE(manager_.OpenChannel(media, true));
    EXPECT_EQ(media.channel, 0);
    const std::string tail = VoiceEngineAdapter::SrtpKeyString("");
    // The expected lines take the tail from the same helper, so a wrong length would go unnoticed
    // without this check.
    ASSERT_EQ(tail.size(), 15u);
    EXPECT_THAT(Journal(),
                ElementsAre("CreateChannel",
                            "EnableSRTPReceive 0 1 30 3 16 4 3 0123456789abcdef0123456789abcdef"
                            "0123456789abcdef" +
                                tail,
                            "EnableSRTPSend 0 1 30 3 16 4 3 fedcba98fedcba98fedcba98" + tail,
                            "SetRecPort 0 40000 '127.77.4.11' ''", "SetSpeakerVolume 188",
                            "SetMicVolume 255"));

    // The first OpenChannel took channel 0 and each one in the loop creates another, so the
    // expected SetRecPort lines name 1 and then 2. A single key does not fail the call; the
    // channel opens without SRTP.
    int channel = 1;
    for (auto [local, remote] : {std::pair{"key", ""}, std::pair{"", "key"}}) {
        sound_.script->Clear();
        CallMedia plain = Media(local, remote);
        ASSERT_TRUE(manager_.OpenChannel(plain, true));
        EXPECT_THAT(Journal(), ElementsAre("CreateChannel",
                                           "SetRecPort " + std::to_string(channel++) +
                                               " 40000 '127.77.4.11' ''",
                                           "SetSpeakerVolume 188", "SetMicVolume 255"))
            << "local '" << local << "' remote '" << remote << "'";
    }
}

TEST_F(MediaManagerTest, ConnectingChoosesTheCodecAndStartsReceivingSendingAndPlayout) {
    Start();
    CallMedia media = Media();
    // StartCall works on the channel it finds in the media and creates none. The 3 in GetCodec 3
    // is the index of iLBC in Codecs, not this channel.
    media.channel = 3;
    EXPECT_TRUE(manager_.StartCall(media));
    // Codec, port and address are set before StartSend, and listening starts before sending.
    // Playout comes last, followed by both volumes.
    EXPECT_THAT(Journal(),
                ElementsAre("GetCodec 3", "SetSendCodec 3 iLBC", "SetSendPort 3 41000",
                            "SetSendIP 3 127.77.4.12", "SetVADStatus 3 1 0 0", "StartListen 3",
                            "SetVADStatus 3 1 0 0", "StartSend 3", "StartPlayout 3",
                            "SetSpeakerVolume 188", "SetMicVolume 255"));
}

TEST_F(MediaManagerTest, EngineFailuresWhileConnectingAreReported) {
    Start();
    CallMedia media = Media();
    media.channel = 0;

    // A failed StartSend ends the sequence, so playout must not be started after it.
    sound_.script->results["StartSend"] = -1;
    EXPECT_FALSE(manager_.StartCall(media));
    std::vector<std::string> journal = Journal();
    EXPECT_EQ(std::count(journal.begin(), journal.end(), "StartPlayout 0"), 0);

    sound_.script->Clear();
    // Assigning the whole map also removes the StartSend failure, which lets the sequence get as
    // far as playout. That failure makes the manager ask the engine for its last error.
    sound_.script->results = {{"StartPlayout", -1}};
    EXPECT_FALSE(manager_.StartCall(media));
    journal = Journal();
    EXPECT_NE(std::find(journal.begin(), journal.end(), "GetLastError"), journal.end());

    sound_.script->Clear();
    sound_.script->results = {{"SetSendPort", -1}};
    EXPECT_FALSE(manager_.StartCall(media));
    journal = Journal();
    EXPECT_EQ(std::count(journal.begin(), journal.end(), "SetSendIP 0 127.77.4.12"), 0);

    sound_.script->results = {{"CreateChannel", -1}};
    // Without a channel from the engine the media must be left at -1, the value that also marks an
    // ended call.
    CallMedia fresh = Media();
    EXPECT_FALSE(manager_.OpenChannel(fresh, true));
    EXPECT_EQ(fresh.channel, -1);
}

TEST_F(MediaManagerTest, CodecChoiceTable) {
    struct Case {
        const char* local;
        const char* remote;
        const char* chosen;
    };
    // Equal names are kept, as with G729 on both ends. iLBC against IPCMWB gives iLBC whichever
    // end names it, and the other unequal pairs here give IPCMWB, even when neither end named it.
    for (const Case& c : {Case{"IPCMWB", "iLBC", "iLBC"}, Case{"iLBC", "IPCMWB", "iLBC"},
                          Case{"G729", "G729", "G729"}, Case{"G729", "PCMU", "IPCMWB"},
                          Case{"IPCMWB", "IPCMWB", "IPCMWB"}, Case{"", "PCMA", "IPCMWB"}}) {
        EXPECT_EQ(MediaManager::ChooseCodec(c.local, c.remote), c.chosen)
            << c.local << " / " << c.remote;
    }

    // A name the engine does not offer fails the start and sends no other codec.
    Start();
    CallMedia media = Media();
    media.channel = 0;
    // Both ends get the name because unequal names can fall back to a codec the engine does have.
    // The check below also rules out GetCodec, so the name has to be looked up in what was read at
    // start-up.
    media.local.codec = media.remote.codec = "SPEEX";
    EXPECT_FALSE(manager_.StartCall(media));
    for (const std::string& line : Journal()) {
        EXPECT_THAT(line, Not(HasSubstr("Codec"))) << line;
    }
}

TEST_F(MediaManagerTest, HoldResumeMuteRecordAndEndMatchTheEngineSequences) {
    Start();
    CallMedia media = Media("k1", "k2");
    media.channel = 2;

    // With false the far end hears the music file in place of the microphone and local playout
    // stops; with true, listening, sending and playout all stop.
    manager_.Hold(media, false);
    EXPECT_THAT(Journal(),
                ElementsAre("StopPlayout 2", "PlayPCMAsMicrophone 2 musiconhold.wav 1 0 1 1"));
    sound_.script->Clear();
    manager_.Hold(media, true);
    EXPECT_THAT(Journal(), ElementsAre("StopListen 2", "StopSend 2", "StopPlayout 2"));

    sound_.script->Clear();
    // Resume first takes back the music hold, then sets up keys, receive port and volumes as for a
    // new call but on the existing channel, and finally runs the whole connecting sequence.
    // StartPlayout and the volumes therefore appear twice.
    EXPECT_TRUE(manager_.Resume(media));
    const std::string key1 = VoiceEngineAdapter::SrtpKeyString("k1");
    const std::string key2 = VoiceEngineAdapter::SrtpKeyString("k2");
    EXPECT_THAT(
        Journal(),
        ElementsAreArray(std::vector<std::string>{
            "StopPlayingFileAsMicrophone 2", "StartPlayout 2",
            "EnableSRTPReceive 2 1 30 3 16 4 3 " + key1, "EnableSRTPSend 2 1 30 3 16 4 3 " + key2,
            "SetRecPort 2 40000 '127.77.4.11' ''", "SetSpeakerVolume 188", "SetMicVolume 255",
            "GetCodec 3", "SetSendCodec 2 iLBC", "SetSendPort 2 41000", "SetSendIP 2 127.77.4.12",
            "SetVADStatus 2 1 0 0", "StartListen 2", "SetVADStatus 2 1 0 0", "StartSend 2",
            "StartPlayout 2", "SetSpeakerVolume 188", "SetMicVolume 255"}));

    sound_.script->Clear();
    manager_.MuteMic(media);
    manager_.UnmuteMic(media);
    manager_.AddToConference(2);
    manager_.SetDtmfPayloadType(2);
    manager_.StartRecording("/rec/call.wav", 2);
    manager_.PauseRecording(true);
    manager_.PauseRecording(false);
    manager_.StopRecording(2);
    EXPECT_THAT(
        Journal(),
        ElementsAre("MuteMic 2 1", "MuteMic 2 0", "AddToConference 2 1", "SetDTMFPayloadType 2 101",
                    "StartRecordingCall /rec/call.wav L16 8000 2", "PauseRecordingCall 1",
                    "PauseRecordingCall 0", "StopRecordingCall"));

    sound_.script->Clear();
    // Even when the engine fails to delete the channel, StopCall resets it to -1, so the media no
    // longer names a channel that was given up. The failure shows in the return value alone.
    sound_.script->results["DeleteChannel"] = -1;
    EXPECT_EQ(manager_.StopCall(media), -1);
    EXPECT_EQ(media.channel, -1);
    EXPECT_THAT(Journal(),
                ElementsAre("StopPlayingFileAsMicrophone 2", "StartPlayout 2", "StopListen 2",
                            "StopSend 2", "StopPlayout 2", "DisableSRTPReceive 2",
                            "DisableSRTPSend 2", "DeleteChannel 2"));
}

TEST_F(MediaManagerTest, DtmfKeysGiveTheirEvents) {
    Start();
    // The digits give 0 to 9, the star 10, the hash 11 and A to D 12 to 15. E, the space and the
    // lower-case a have no event and send nothing, so 19 keys leave 16 lines.
    for (char key : std::string("0123456789*#ABCDE a")) {
        manager_.SendDtmf(1, key);
    }
    std::vector<std::string> expected;
    for (int event = 0; event <= 15; ++event) {
        expected.push_back("SendDTMF 1 " + std::to_string(event) + " 1");
    }
    EXPECT_THAT(Journal(), ElementsAreArray(expected));
    EXPECT_EQ(MediaManager::DtmfEvent('#'), 11);
    EXPECT_EQ(MediaManager::DtmfEvent('D'), 15);
    EXPECT_EQ(MediaManager::DtmfEvent('E'), -1);
}

TEST(LeadingNumberTest, ReadsTheLeadingDecimalNumber) {
    struct Case {
        const char* text;
        int value;
    };
    // Reading stops at the first character that is not part of the number, text without a leading
    // number gives 0, and values beyond the range of int stop at its limits. The lowest int is
    // written as a subtraction because 2147483648 does not fit an int.
    for (const Case& c :
         {Case{"", 0}, Case{"2", 2}, Case{"192.168.1.4", 192}, Case{"-7x", -7}, Case{"abc", 0},
          Case{"99999999999999", 2147483647}, Case{"-99999999999999", -2147483647 - 1}}) {
        EXPECT_EQ(LeadingNumber(c.text), c.value) << c.text;
    }
}

}  // namespace
}  // namespace torvex
