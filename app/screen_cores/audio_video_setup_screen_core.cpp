/*
 * Builds the audio and video set-up from the devices and settings at hand, and passes its requests
 * for a video session on to the window manager, which owns the session.
 */
#include "app/screen_cores/audio_video_setup_screen_core.h"

#include <vector>

#include "core/core_environment.h"
#include "foundation/resource_helpers.h"
#include "shell/window_manager.h"

namespace torvex {

std::unique_ptr<AudioVideoSetup> AudioVideoSetupScreenCore::MakeSetup() {
    // Stays empty without a media layer. The cameras are listed anew for each set-up made.
    std::vector<std::string> webcams;
    if (media_ != nullptr) {
        webcams = CameraNames(media_->VideoInputDevices());
    }
    // May be null; the set-up then gets a null device list instead of a reference through a null
    // pointer.
    platform::SoundSystem* sound = environment_.Sound();
    return std::make_unique<AudioVideoSetup>(sound ? &sound->Devices() : nullptr,
                                             environment_.SettingsStore(), std::move(webcams),
                                             GetProgramFolder() + "/testsound.wav");
}

bool AudioVideoSetupScreenCore::OpenVideoSession() {
    return windows_.OpenVideoSession();
}

VideoSession* AudioVideoSetupScreenCore::OpenedVideoSession() {
    return windows_.OpenedVideoSession();
}

void AudioVideoSetupScreenCore::CloseVideoSession() {
    windows_.CloseVideoSession();
}

}  // namespace torvex
