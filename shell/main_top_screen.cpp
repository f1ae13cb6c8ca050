#include "shell/main_top_screen.h"

#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>

#include "commands/core_event.h"
#include "core/core_for_shell.h"
#include "foundation/html_escape.h"
#include "foundation/message_strings.h"
#include "services/lzw_decode.h"
#include "services/weather_record.h"
#include "shell/base_view.h"
#include "shell/page_fill.h"
#include "shell/window_manager.h"

namespace torvex {
namespace {

constexpr int32_t kPresenceOnline = 1;
constexpr int32_t kPresenceBusy = 2;
constexpr int32_t kPresenceAway = 3;
constexpr int32_t kPresenceHidden = 4;

constexpr int32_t kPresenceFailedId = 10078;
constexpr int32_t kOnlineWordId = 10163;
constexpr int32_t kHiddenWordId = 10166;
constexpr int32_t kNoWeatherId = 10226;

// Sign-in results that leave the user signed out: unreadable, upgrade required, never started,
// newer version.
constexpr uint32_t kFailedSignInCodes[] = {500, 600, 700, 999};

constexpr uint16_t kStationListId = 264;

std::string Decimal(int32_t value) {
    return std::to_string(value);
}

std::string Escaped(std::string_view text) {
    return HtmlEscape(text, true);
}

}  // namespace

MainTopScreen::MainTopScreen(CoreForShell& core, WindowManager& windows, platform::PopupMenu& menu,
                             const platform::Resources& resources, TemplateSource templates)
    : core_(core),
      windows_(windows),
      menu_(menu),
      resources_(resources),
      templates_(std::move(templates)) {
    subscriptions_ = {
        "LOGINDONE",           "WEATHER",    "CHANGEPRESENCE",     "PROFILEUPDATED",
        "MWISTATUS",           "SIGNOUTHDR", "IDLECHANGEPRESENCE", "CHANGEPRESENCEFROMMENU",
        "CUSTOMPICTUREUPDATE", "BALANCE",    "VOICESTATUS"};
}

std::string MainTopScreen::Template(std::string_view name) const {
    std::string page;
    if (templates_) {
        templates_(name, page);
    }
    return page;
}

void MainTopScreen::Render() {
    if (!signed_in_) {
        page_text_ = Template("MAINTOPIDLE.HTM");
        weather_known_ = false;
        celsius_ = 0;
        fahrenheit_ = 0;
        country_.clear();
        city_.clear();
        presence_change_pending_ = false;
    } else {
        page_text_ = BuildPage();
    }
    Redraw();
}

// A link to a screen this program does not build is grayed and takes no clicks.
const char* MainTopScreen::LinkClass(std::string_view screen) const {
    return windows_.HasScreen(screen) ? "on" : "off";
}

// Every value goes in escaped, and in one pass, so that no value (the user's name, a picture
// path, the service's balance) is read as markup or as another placeholder.
std::string MainTopScreen::BuildPage() {
    std::string page = Template("MAINTOP.HTM");
    ReplaceImagesPath(page);

    const bool trained = core_.IsVoiceProfileTrained();
    const char* voice_image = !trained                         ? "btn_voice_notrained.png"
                              : core_.AreVoiceCommandsActive() ? "btn_voice_on.png"
                                                               : "btn_voice_off.png";
    const char* voice_title = trained ? "Turn On/Off Voice Commands"
                                      : "Please complete Voice Training to activate Voice Commands";
    const bool telephone = core_.HasTelephoneCalling();
    const std::string funds = telephone ? "<font color=\"#E60E02\"><strong>$" +
                                              Escaped(core_.BalanceText()) + "</strong></font>"
                                        : "no funds";
    const std::string funds_update =
        telephone ? "<em><a href=\"BALANCE_PSTN\" title=\"Update Account Balance Now...\">"
                    "update</a></em>"
                  : "&nbsp;";

    const AccountProfile& profile = core_.OwnProfile();
    std::string picture;
    if (!profile.picture_file.empty()) {
        picture = profile.picture_file;
    } else {
        picture = StockPicture(profile.picture_id);
        ReplaceImagesPath(picture);
    }

    const bool hidden = core_.IsHidden();
    const uint32_t presence = core_.OwnPresence();
    std::string presence_word;
    std::string presence_text;
    if (hidden) {
        presence_word = "HIDDEN";
        presence_text = GetString(kHiddenWordId);
    } else if (presence >= kPresenceOnline && presence <= kPresenceAway) {
        static constexpr const char* kWords[] = {"ONLINE", "BUSY", "AWAY"};
        presence_word = kWords[presence - kPresenceOnline];
        presence_text = GetString(kOnlineWordId + static_cast<int32_t>(presence) - 1);
    }

    const std::string temperature = weather_known_ ? Decimal(fahrenheit_) +
                                                         " \xC2\xB0"
                                                         "F / " +
                                                         Decimal(celsius_) +
                                                         " \xC2\xB0"
                                                         "C"
                                                   : GetString(kNoWeatherId);

    const std::string funds_page = Escaped(core_.WebSitePage("account/buycredit.aspx"));

    return FillPlaceholders(page, {{":VIMAGE:", voice_image},
                                   {":VOICETITLE:", voice_title},
                                   {":FUNDSUPDATE:", funds_update},
                                   {":FUNDS:", funds},
                                   {":FUNDSPAGE:", funds_page},
                                   {":IMAGE:", Escaped(picture)},
                                   {":PRESENCE:", presence_word},
                                   {":NAME:", Escaped(profile.display_name)},
                                   {":PINWORDS:", Escaped(presence_text)},
                                   {":VM:", Decimal(core_.CountUnheardVoicemails())},
                                   {":OM:", Decimal(core_.OfflineMessageCount())},
                                   {":CITY:", Escaped(city_)},
                                   {":COUNTRY:", Escaped(country_)},
                                   {":TEMP:", Escaped(temperature)},
                                   {":MISS:", Decimal(core_.MissedCallCount())},
                                   {":CHANGEDISPLAYLINK:", LinkClass("CUSTOMPICTURE")},
                                   {":MISSLINK:", LinkClass("CALLLOGS")},
                                   {":VMLINK:", LinkClass("VM")},
                                   {":OMLINK:", LinkClass("OFFLINEMSG")},
                                   {":IPTVLINK:", core_.IptvAddress().empty() ? "off" : "on"}});
}

bool MainTopScreen::OnLink(const std::string& href) {
    if (href == "VM") {
        windows_.ShowScreen("VM", true);
    } else if (href == "MISS") {
        windows_.ShowScreen("CALLLOGS", true);
    } else if (href == "OM") {
        windows_.ShowScreen("OFFLINEMSG", true);
    } else if (href == "WEATHER") {
        windows_.ShowScreen("PREFS", true);
        windows_.Notify("SHOWWEATHER", 0, 0);
    } else if (href == "CHANGEDISPLAY") {
        windows_.ShowScreen("CUSTOMPICTURE", true);
    } else if (href == "BALANCE_PSTN") {
        core_.RequestBalance();
    } else if (href == "VOICE") {
        if (!core_.IsVoiceProfileTrained()) {
            windows_.PostVoiceMenu();
        } else if (!core_.AreVoiceCommandsActive()) {
            core_.StartVoiceCommands();
        } else {
            core_.PauseVoiceCommands();
        }
    } else if (href == "IPTV") {
        windows_.OpenIptv();
    } else {
        return false;
    }
    return true;
}

void MainTopScreen::ShowLinkMenu(const std::string& href, int x, int y, BaseView* view) {
    if (href != "STATUS") {
        return;
    }
    std::vector<platform::MenuItem> items = {
        {"Online", kPresenceMenuCommands[0], {}},
        {"Busy", kPresenceMenuCommands[1], {}},
        {"Away", kPresenceMenuCommands[2], {}},
        {"Hidden", kPresenceMenuCommands[3], {}},
    };
    // The presence the user has now is marked.
    const int64_t current = core_.IsHidden() ? kPresenceHidden : core_.OwnPresence();
    for (int32_t i = 0; i < 4; ++i) {
        items[static_cast<size_t>(i)].checked = current == kPresenceOnline + i;
    }
    platform::ChildWindow* owner = view;
    const uint32_t chosen = menu_.Track(items, {x, y}, owner);
    for (int32_t i = 0; i < 4; ++i) {
        if (chosen == kPresenceMenuCommands[i]) {
            RequestPresence(kPresenceOnline + i);
            return;
        }
    }
}

void MainTopScreen::RequestPresence(int32_t presence) {
    if (presence_change_pending_) {
        return;
    }
    if ((core_.IsHidden() && presence == kPresenceHidden) ||
        static_cast<int64_t>(core_.OwnPresence()) == presence) {
        return;
    }
    presence_change_pending_ = true;
    core_.SetPresence(presence);
}

void MainTopScreen::FindPlace() {
    core_.FindStationPlace(core_.GetSettings().Slot(SettingSlot::kWeatherStation), country_, city_);
}

void MainTopScreen::LoadStationList() {
    const std::optional<platform::ResourceBytes> packed =
        resources_.Find("WEATHER", kStationListId);
    if (!packed) {
        return;
    }
    uint8_t* text = nullptr;
    uint32_t length = 0;
    if (!LzwDecode(packed->data(), packed->size(), &text, &length)) {
        return;
    }
    std::unique_ptr<uint8_t, decltype(&std::free)> owned(text, &std::free);
    core_.LoadWeatherStations({reinterpret_cast<const char*>(text), length});
}

void MainTopScreen::OnEvent(const std::string& name, uint32_t a, uint32_t b,
                            platform::Payload& payload) {
    if (name == "CHANGEPRESENCEFROMMENU" || name == "IDLECHANGEPRESENCE") {
        windows_.Notify("NOTIFYHIDDEN", 0, 0);
        int32_t presence = static_cast<int32_t>(b);
        if (name == "IDLECHANGEPRESENCE") {
            const std::string idle = core_.GetSettings().Slot(SettingSlot::kIdlePresence);
            if (idle == "0") {
                presence = kPresenceAway;
            } else if (idle == "1") {
                presence = kPresenceBusy;
            } else if (idle == "2") {
                presence = kPresenceHidden;
            }
        }
        // Anything but a presence (the idle setting damaged, a stray argument) asks for nothing.
        if (presence >= kPresenceOnline && presence <= kPresenceHidden) {
            RequestPresence(presence);
        }
    } else if (name == "LOGINDONE") {
        for (uint32_t failed : kFailedSignInCodes) {
            if (a == failed) {
                return;
            }
        }
        if (b == 0) {
            return;
        }
        signed_in_ = true;
        windows_.ShowTabsPane();
        LoadStationList();
        FindPlace();
        Render();
    } else if (name == "WEATHER") {
        std::unique_ptr<CoreEvent> event = payload.Take<CoreEvent>();
        if (event == nullptr || event->GetType() != CEV_WEATHER) {
            return;
        }
        const auto& weather = static_cast<const WeatherEvent&>(*event);
        weather_known_ = weather.ok != 0;
        FindPlace();
        fahrenheit_ = weather.fahrenheit;
        celsius_ = weather.celsius;
        Render();
    } else if (name == "CHANGEPRESENCE") {
        presence_change_pending_ = false;
        if (b == 0) {
            ShowError(kPresenceFailedId);
            return;
        }
        windows_.Notify("NOTIFYHIDDEN", 0, 0);
        Render();
    } else if (name == "SIGNOUTHDR") {
        signed_in_ = false;
        Render();
    } else if (name == "PROFILEUPDATED" || name == "MWISTATUS" || name == "CUSTOMPICTUREUPDATE" ||
               name == "BALANCE" || name == "VOICESTATUS") {
        Render();
    }
}

}  // namespace torvex
