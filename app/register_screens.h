#pragma once

namespace torvex {

class AppCore;
class CoreEnvironment;
class WindowManager;
namespace platform {
class MediaSystem;
class UiPlatform;
}  // namespace platform

// Gives the manager every screen of the program, each over its own view of the core
// (app/screen_cores/), and the contact picker. The screens read the program's page templates
// (shell/program_templates.h). The core and the user-interface set must outlive the manager.
void RegisterScreens(WindowManager& manager, AppCore& core, platform::UiPlatform& ui);

// Gives the manager the video sessions' media over that media layer, which must outlive it; a
// graph that stops on an error is reported through the core to the video window.
void RegisterVideoSession(WindowManager& manager, AppCore& core, platform::MediaSystem& media);

// Gives the manager the video-mail screen, which records over that media layer, and tells the
// core whether the layer can record. After RegisterScreens, whose contact picker it uses; the
// media layer must outlive the manager.
void RegisterVideoMail(WindowManager& manager, AppCore& core, platform::UiPlatform& ui,
                       platform::MediaSystem& media);

// Gives the manager the audio and video set-up over the core's sound devices and settings and
// the media layer's cameras (none without a media layer). All must outlive the manager.
void RegisterAudioVideoSetup(WindowManager& manager, CoreEnvironment& environment,
                             platform::UiPlatform& ui, platform::MediaSystem* media);

}  // namespace torvex
