/*
 * Supplies App with the real core, window manager, instance lock and window place, built from the
 * user-interface set, core environment and media layer it was given.
 */
#include "app/app_environment.h"

#include "app/register_screens.h"

namespace torvex {

std::unique_ptr<AppCore> AppEnvironment::MakeCore() {
    return std::make_unique<AppCore>(core_);
}

std::unique_ptr<WindowManager> AppEnvironment::MakeWindowManager(AppCore& core) {
    auto manager =
        std::make_unique<WindowManager>(ui_.GetLoop(), ui_.Toolkit(), core, ui_.GetSkin());
    RegisterScreens(*manager, core, ui_);
    // After RegisterScreens, whose contact picker the video mail takes. Without a media layer
    // neither video sessions nor video mail are registered.
    if (media_ != nullptr) {
        RegisterVideoSession(*manager, core, *media_);
        RegisterVideoMail(*manager, core, ui_, *media_);
    }
    // core_ is the CoreEnvironment here, not the AppCore. The set-up is registered even when
    // media_ is null.
    RegisterAudioVideoSetup(*manager, core_, ui_, media_);
    return manager;
}

std::unique_ptr<platform::InstanceLock> AppEnvironment::LockInstance() {
    return platform::InstanceLock::Acquire(platform::InstanceLockPath());
}

platform::WindowPlace AppEnvironment::TakeWindowPlace() {
    return platform::TakeWindowPlace(platform::WindowPlaceFolder());
}

}  // namespace torvex
