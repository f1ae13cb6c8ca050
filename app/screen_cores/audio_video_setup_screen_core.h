#pragma once

#include <memory>
#include <string>

#include "calls/ui/audio_video_setup_screen.h"
#include "platform/media_graph.h"

namespace torvex {

class CoreEnvironment;
class WindowManager;

// The set-up wizard's view of the program: the sound system's devices, the settings store, the
// media layer's cameras and the window manager's video session.
class AudioVideoSetupScreenCore : public AudioVideoSetupCore {
public:
    // All must outlive this; media may be null (no cameras).
    AudioVideoSetupScreenCore(CoreEnvironment& environment, platform::MediaSystem* media,
                              WindowManager& windows)
        : environment_(environment), media_(media), windows_(windows) {}

    std::unique_ptr<AudioVideoSetup> MakeSetup() override;
    bool OpenVideoSession() override;
    VideoSession* OpenedVideoSession() override;
    void CloseVideoSession() override;

private:
    CoreEnvironment& environment_;
    platform::MediaSystem* media_;
    WindowManager& windows_;
};

}  // namespace torvex
