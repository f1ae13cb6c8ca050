#include "app/app.h"

#include <cstdio>
#include <cstdlib>

#include "deskshare/share_desk.h"
#include "foundation/configuration_texts.h"
#include "foundation/message_strings.h"
#include "foundation/resource_helpers.h"
#include "foundation/settings.h"
#include "platform/log.h"
#include "platform/termination_signals.h"
#include "shell/program_templates.h"
#include "shell/program_version.h"
#include "shell/ui_messages.h"

namespace torvex {
namespace {

constexpr char kApplicationName[] = "torvex";
constexpr uint32_t kShareResourceId = 128;
constexpr uint32_t kGrammarResourceId = 372;

App* current_app = nullptr;

// The skin of the "LastSkin" setting, read the way atoi reads a number: leading blanks and
// sign, then digits; no number at all counts as 0.
std::string_view SkinOfSetting(const std::string& setting) {
    return platform::SkinName(std::strtol(setting.c_str(), nullptr, 10));
}

}  // namespace

App::App(AppEnvironment& environment) : environment_(environment) {
    current_app = this;
    // The pages are in memory before anything else exists.
    templates_.LoadTemplates();
    NameProgramTemplates(templates_);
    core_ = environment_.MakeCore();
    window_manager_ = environment_.MakeWindowManager(*core_);

    std::string temp_folder;
    GetTempFolder(temp_folder);
    core_->SetTempFolder(std::move(temp_folder));
    core_->SetVersion(kProgramVersion);
    core_->SetRegistryRoot(kRegistryRoot);
    core_->GetSettings().LoadGlobalSettings();
    core_->SetConfigurationTexts(LoadConfigurationTexts(environment_.CoreSystem().SettingsStore()));
}

App::~App() {
    templates_.Clear();
    ForgetProgramTemplates(templates_);
    if (current_app == this) {
        current_app = nullptr;
    }
}

bool App::InitInstance() {
    // A second copy ends here, before it has shown or changed anything.
    instance_lock_ = environment_.LockInstance();
    if (!instance_lock_) {
        return false;
    }

    platform::UiPlatform& ui = environment_.Ui();
    if (!ui.InitKits()) {
        LogLine("no display can be opened; the program ends");
        exit_code_ = EXIT_FAILURE;
        return false;
    }
    platform::Skin& skin = ui.GetSkin();
    skin.Init(kApplicationName);
    const std::string_view skin_name = SkinOfSetting(core_->GetSettings().Slot(SettingSlot::kSkin));
    if (!skin.LoadSkin(skin_name)) {
        LogLine("the skin " + std::string(skin_name) + " cannot be loaded");
    }

    LoadStrings();
    core_->Subsystems().desktop_share.SetResourceId(kShareResourceId);
    core_->SetGrammarResourceId(kGrammarResourceId);

    // A second copy opens beside the first rather than over it.
    window_place_ = environment_.TakeWindowPlace();
    window_manager_->SetMainWindowPlace(window_place_.place);
    window_manager_->CreateMainFrame(true);
    main_window_ = window_manager_->GetMainFrame();
    return true;
}

int App::ExitInstance() {
    if (window_manager_) {
        window_manager_->CloseAll(true);
        window_manager_.reset();
    }
    main_window_ = nullptr;
    DeleteCore();
    // The web views keep no kit-wide state to shut down; the skin does.
    environment_.Ui().GetSkin().Shutdown();
    // Released before the last clean-up, so that a new copy can start as soon as this one has
    // gone.
    instance_lock_.reset();
    FreeStrings();
    templates_.Clear();
    return exit_code_;
}

int App::Run() {
    // Watched from the start, so that a signal during the start-up is not lost, and through
    // ExitInstance, so that one during the exit cannot cut it short.
    platform::TerminationSignals signals([this](int) { RequestEnd(); });
    if (InitInstance()) {
        platform::Loop& loop = environment_.Ui().GetLoop();
        // Only the end of the main window ends the loop; without one nothing ever would.
        if (main_window_ == nullptr) {
            loop.Quit(0);
        } else {
            bool requested = false;
            {
                std::lock_guard lock(end_lock_);
                end_target_ = main_window_->Handle();
                requested = end_requested_;
            }
            if (requested) {
                platform::PostMessage(main_window_->Handle(), kEndProgramMessage, 0, 0);
            }
        }
        if (!environment_.Ui().HasDisplay()) {
            std::printf(
                "torvex runs without a window; press Ctrl+C or send it SIGTERM to end it\n");
            std::fflush(stdout);
        }
        exit_code_ = loop.Run();
    }
    return ExitInstance();
}

// Any thread. The main window ends the program as its Exit command does; before it exists the
// request waits for it.
void App::RequestEnd() {
    platform::WindowHandle target;
    {
        std::lock_guard lock(end_lock_);
        end_requested_ = true;
        target = end_target_;
    }
    if (!target.IsNull()) {
        platform::PostMessage(target, kEndProgramMessage, 0, 0);
    }
}

void App::DeleteCore() {
    if (!core_) {
        return;
    }
    core_->Reset();
    core_.reset();
}

App* GetApp() {
    return current_app;
}

}  // namespace torvex
