#include "shell/app_environment.h"

#include "presence/ui/custom_picture_screen.h"
#include "presence/ui/main_view_screen_factory.h"
#include "services/ui/rss_screen_factory.h"
#include "shell/about_screen.h"
#include "shell/app.h"
#include "shell/contact_picker_window.h"
#include "shell/main_top_screen.h"
#include "shell/prefs_screen_core.h"

namespace torvex {

std::unique_ptr<AppCore> AppEnvironment::MakeCore() {
    return std::make_unique<AppCore>(core_);
}

std::unique_ptr<WindowManager> AppEnvironment::MakeWindowManager(AppCore& core) {
    auto manager =
        std::make_unique<WindowManager>(ui_.GetLoop(), ui_.Toolkit(), core, ui_.GetSkin());
    // The screens read the pages of the application object that made the manager.
    const auto templates = &GetAppTemplate;
    RegisterRssScreen(manager->Screens(), core, templates);
    WindowManager& windows = *manager;
    platform::PopupMenu& menu = ui_.Toolkit().GetPopupMenu();
    manager->Screens().RegisterFactory("MAINTOP", [&core, &windows, &menu, templates] {
        return std::make_unique<MainTopScreen>(core, windows, menu, platform::ProgramResources(),
                                               templates);
    });
    RegisterAboutScreen(manager->Screens(), templates);
    RegisterPrefsScreen(manager->Screens(), core, *manager, templates);
    RegisterMainViewScreen(manager->Screens(), core, *manager, ui_.Toolkit(), templates);
    RegisterCustomPictureScreen(manager->Screens(), core, ui_.Toolkit().GetFileChooser(),
                                templates);
    manager->SetContactPicker(
        std::make_unique<ContactPickerWindow>(ui_.GetLoop(), ui_.Toolkit(), core, templates));
    return manager;
}

std::unique_ptr<platform::InstanceLock> AppEnvironment::LockInstance() {
    return platform::InstanceLock::Acquire(platform::InstanceLockPath());
}

}  // namespace torvex
