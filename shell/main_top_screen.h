#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/popup_menu.h"
#include "platform/resources.h"
#include "shell/screen.h"

namespace torvex {

class CoreForShell;
class WindowManager;

// The presence pop-up menu's commands, Online to Hidden.
inline constexpr uint32_t kPresenceMenuCommands[] = {32916, 32917, 32918, 32919};

// The band at the top of the main window ("MAINTOP"). Signed out it shows the logo; signed in
// the own picture, name and presence, the voice-command and TV buttons, the counts of missed
// calls, new voicemail and offline messages, the temperature at the user's weather station and
// the telephone balance. Every presence the user chooses (menu, voice, the pop-up menu, the idle
// timer) becomes a request here, one at a time: a choice made while a request is unanswered is
// dropped.
class MainTopScreen : public Screen {
public:
    // out = the named page template, "" when there is none.
    using TemplateSource = std::function<void(std::string_view name, std::string& out)>;

    // All must outlive the screen.
    MainTopScreen(CoreForShell& core, WindowManager& windows, platform::PopupMenu& menu,
                  const platform::Resources& resources, TemplateSource templates);

    void Render() override;
    bool OnLink(const std::string& href) override;
    void OnEvent(const std::string& name, uint32_t a, uint32_t b,
                 platform::Payload& payload) override;
    bool WantsScrollbars() override { return false; }
    bool HasLinkMenu(const std::string& /*href*/) override { return true; }
    void ShowLinkMenu(const std::string& href, int x, int y, BaseView* view) override;
    bool IsLeftClickMenuLink(const std::string& href) override { return href == "STATUS"; }

    bool SignedIn() const { return signed_in_; }
    bool PresenceChangePending() const { return presence_change_pending_; }

private:
    std::string Template(std::string_view name) const;
    std::string BuildPage();
    const char* LinkClass(std::string_view screen) const;
    // Asks for presence p unless a request is unanswered or p is in force already.
    void RequestPresence(int32_t presence);
    void FindPlace();
    void LoadStationList();

    CoreForShell& core_;
    WindowManager& windows_;
    platform::PopupMenu& menu_;
    const platform::Resources& resources_;
    TemplateSource templates_;

    bool signed_in_ = false;
    std::string country_;
    std::string city_;
    bool weather_known_ = false;
    int32_t celsius_ = 0;
    int32_t fahrenheit_ = 0;
    bool presence_change_pending_ = false;
};

}  // namespace torvex
