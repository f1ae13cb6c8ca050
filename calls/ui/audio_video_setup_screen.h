#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "calls/audio_video_setup.h"
#include "calls/ui/sense_bar.h"
#include "calls/video_session.h"
#include "platform/loop.h"
#include "platform/ui_toolkit.h"
#include "shell/screen.h"

namespace torvex {

// What the set-up wizard asks of the program. AudioVideoSetupScreenCore (app/screen_cores/)
// answers it.
class AudioVideoSetupCore {
public:
    virtual ~AudioVideoSetupCore() = default;

    // The choices and sound tests over the machine's devices and the saved settings.
    virtual std::unique_ptr<AudioVideoSetup> MakeSetup() = 0;
    // The window manager's one video session: opened with a camera (false when there is none),
    // the open one, closed.
    virtual bool OpenVideoSession() = 0;
    virtual VideoSession* OpenedVideoSession() = 0;
    virtual void CloseVideoSession() = 0;
};

// The audio and video set-up ("AUDIOVIDEOSETUP"): five pages in one frame, an introduction, the
// speaker, the microphone, the webcam and the end. The user picks each device, sets the volumes,
// tries each device (a test sound, a level meter that follows the microphone, the camera's
// picture in the page), and Finish saves the choice for the next sign-in. A test ends when its
// page is left, on Finish and when the window closes. User-interface thread.
class AudioVideoSetupScreen : public Screen {
public:
    using TemplateSource = std::function<void(std::string_view name, std::string& out)>;

    static constexpr int32_t kFirstPage = 1;
    static constexpr int32_t kLastPage = 5;

    // All must outlive the screen.
    AudioVideoSetupScreen(AudioVideoSetupCore& core, TemplateSource templates, platform::Loop& loop,
                          platform::UiToolkit& toolkit);
    ~AudioVideoSetupScreen() override;

    void Render() override;
    bool OnLink(const std::string& href) override;
    void OnSubmit(const FormValues& fields) override;
    bool WantsScrollbars() override { return false; }

    int32_t Page() const { return page_; }
    const AudioVideoSetup& Setup() const { return *setup_; }
    SenseBar& LevelMeter() { return *meter_; }

private:
    std::string Template(std::string_view name) const;
    std::string BuildPage() const;
    // Over the page's room for it, once a view hosts the screen.
    void PlaceLevelMeter();
    void Act(std::string_view button);
    void PlaySound();
    void TestMicrophone();
    void TestWebcam();
    void StopTests();
    void LeavePage();
    void ClosePreview();

    AudioVideoSetupCore& core_;
    TemplateSource templates_;
    int32_t page_ = kFirstPage;
    // The meter goes after the set-up: its capture, which sets the level, has ended by then.
    std::unique_ptr<SenseBar> meter_;
    std::unique_ptr<AudioVideoSetup> setup_;
    bool meter_placed_ = false;
    // Whether the open video session is this wizard's preview (and not a call's).
    bool previewing_ = false;
};

}  // namespace torvex
