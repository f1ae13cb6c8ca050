#include "tests/support/tape_sound_system.h"

#include "platform/voice/rtp_voice_engine.h"

namespace torvex::test {

std::unique_ptr<platform::VoiceEngine> TapeSoundSystem::MakeVoiceEngine() {
    platform::RtpVoiceEngine::Options options;
    options.devices = [tape = tape](int, int) {
        return std::make_unique<platform::FileSoundDevice>(tape);
    };
    return std::make_unique<platform::RtpVoiceEngine>(std::move(options));
}

}  // namespace torvex::test
