#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "app/app_environment.h"
#include "core/app_core.h"
#include "platform/instance_lock.h"
#include "platform/window_handle.h"
#include "shell/template_store.h"
#include "shell/window_manager.h"

namespace torvex {

// The application object: the process's one owner of what lives as long as the process (the
// core, the windows, the page templates) and the keeper of the order in which the program starts
// and ends. Its templates are the program's (shell/program_templates.h) while it lives. Main
// thread, which becomes the user-interface thread.
class App {
public:
    // Loads the templates, makes the core and the windows' manager, and gives the core its
    // version, registry root, temporary folder, settings and configuration texts. The
    // environment must outlive the App.
    explicit App(AppEnvironment& environment);
    virtual ~App();

    App(const App&) = delete;
    App& operator=(const App&) = delete;

    // Starts the user interface. False when the program must end at once, without a window:
    // another copy is running, or no window can be shown. ExitInstance follows either way.
    bool InitInstance();

    // Ends what InitInstance and the constructor started, skipping what does not exist; the
    // result is the program's exit status.
    int ExitInstance();

    // The whole life of the program: InitInstance, the loop while the main window lives,
    // ExitInstance. Returns the exit status.
    int Run();

    // Null after ExitInstance.
    AppCore* GetCore() const { return core_.get(); }
    // Resets the core (a session still signed in ends there) and deletes it.
    void DeleteCore();

    // Null after ExitInstance.
    WindowManager* GetWindowManager() const { return window_manager_.get(); }
    // The window whose end ends the program; null while there is none.
    MainFrame* GetMainWindow() const { return main_window_; }

    // out = a copy of the named page template ("MAINSIGNIN.HTM", exact), or "" when there is
    // none.
    void GetTemplate(std::string_view name, std::string& out) const {
        templates_.GetTemplate(name, out);
    }

    // SIGINT, SIGTERM: ends the program as the Exit command does. Any thread.
    void RequestEnd();

private:
    AppEnvironment& environment_;
    std::unique_ptr<AppCore> core_;
    std::unique_ptr<WindowManager> window_manager_;
    std::unique_ptr<platform::InstanceLock> instance_lock_;
    platform::WindowPlace window_place_;
    TemplateStore templates_;
    MainFrame* main_window_ = nullptr;
    int exit_code_ = 0;
    // Guards the two below, which signals reach on another thread.
    std::mutex end_lock_;
    bool end_requested_ = false;
    platform::WindowHandle end_target_;
};

// The application object of the process (the latest one made); null when there is none.
App* GetApp();

}  // namespace torvex
