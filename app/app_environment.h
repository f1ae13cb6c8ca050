#pragma once

#include <memory>

#include "core/app_core.h"
#include "core/core_environment.h"
#include "platform/instance_lock.h"
#include "platform/media_graph.h"
#include "platform/ui_platform.h"
#include "shell/window_manager.h"

namespace torvex {

// What the application object takes from outside: the user-interface set it runs on, the
// environment of its core, and the makers of what it owns. The program uses it as it is; tests
// replace the makers to watch what is made and destroyed, and in which order.
class AppEnvironment {
public:
    // Both must outlive the environment and every App made with it.
    AppEnvironment(platform::UiPlatform& ui, CoreEnvironment& core) : ui_(ui), core_(core) {}
    virtual ~AppEnvironment() = default;

    AppEnvironment(const AppEnvironment&) = delete;
    AppEnvironment& operator=(const AppEnvironment&) = delete;

    platform::UiPlatform& Ui() const { return ui_; }
    CoreEnvironment& CoreSystem() const { return core_; }

    virtual std::unique_ptr<AppCore> MakeCore();
    // The manager with every screen of the program registered (app/register_screens.h). The
    // core must outlive the manager.
    virtual std::unique_ptr<WindowManager> MakeWindowManager(AppCore& core);
    // The single-instance lock; null when another copy of the program holds it or it cannot be
    // taken.
    virtual std::unique_ptr<platform::InstanceLock> LockInstance();
    // The place of the main window beside those of the user's other running copies.
    virtual platform::WindowPlace TakeWindowPlace();

    // The media layer of video sessions; without one no video session can open. It must outlive
    // every window manager made.
    void UseMedia(platform::MediaSystem* media) { media_ = media; }

private:
    platform::UiPlatform& ui_;
    CoreEnvironment& core_;
    platform::MediaSystem* media_ = nullptr;
};

}  // namespace torvex
