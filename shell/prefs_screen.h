#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/contact_records.h"
#include "service/account_profile.h"
#include "shell/screen.h"

namespace torvex {

// The SMS values the core holds as the service reported them.
struct PrefsSmsValues {
    bool allow = false;
    int32_t provider = -2;  // -2: no provider set
    std::string cell_number;
    std::string other_provider;
};

// What the preferences screen reads and asks of the core and the windows. PrefsScreenCore
// (app/screen_cores/) answers it for the program; tests stand in for it.
class PrefsCore {
public:
    virtual ~PrefsCore() = default;

    // The core's copy of a per-user setting ("DCCO", "WCSM", ...; not "IDND").
    virtual std::string Setting(std::string_view name) = 0;
    // Where received files go while the user names no folder.
    virtual std::string DefaultReceivedFilesFolder() = 0;
    virtual bool DoNotDisturb() = 0;
    virtual void SetDoNotDisturb(bool on) = 0;
    virtual void SaveUserSettings(std::string_view name, std::string_view value) = 0;

    virtual PrefsSmsValues SmsValues() = 0;
    // Provider number to name, in ascending number.
    virtual std::vector<std::pair<int32_t, std::string>> SmsProviders() = 0;
    // The ids of the SIP providers offered, in the configuration's order.
    virtual std::vector<std::string> ProviderTypes() = 0;
    virtual std::optional<ProviderAccount> FirstProviderAccount() = 0;
    virtual AccountProfile Profile() = 0;

    // Country code to name, in ascending code.
    virtual std::map<std::string, std::string> WeatherCountries() = 0;
    // Station code and place, in list order; empty for a country without list.
    virtual std::vector<std::pair<std::string, std::string>> CountryStations(
        const std::string& country_code) = 0;
    virtual std::string StationCountry(std::string_view station_code) = 0;
    virtual std::string StationCountryName(std::string_view station_code) = 0;

    // Each false when nothing was queued, so no answer will come.
    virtual bool SetSmsSettings(bool allow, int32_t provider, const std::string& cell_number,
                                const std::string& other_provider) = 0;
    virtual bool AddProviderAccount(const std::string& provider_type, const std::string& user_name,
                                    const std::string& password, bool connect) = 0;
    virtual bool ModifyProviderAccount(const std::string& account_id, const std::string& user_name,
                                       const std::string& password, bool connect) = 0;
    virtual void UpdateProfile(const std::map<std::string, std::string>& fields) = 0;
    virtual void UpdateOwnProfile(const std::string& email, const std::string& first_name,
                                  const std::string& last_name, const std::string& display_name,
                                  uint16_t gender, int32_t picture_id) = 0;

    // "PROFILEUPDATED" to the screens that follow the own profile.
    virtual void NotifyProfileUpdated() = 0;
    // The main window picks up changed idle settings.
    virtual void RestartIdleTimer() = 0;
};

// The "PREFS" screen: six tabs of the user's preferences, worked on as copies that only Ok
// stores, in the core and, for the SMS, SIP and profile values, at the service.
class PrefsScreen : public Screen {
public:
    // out = the template of that name, "" when there is none.
    using TemplateSource = std::function<void(std::string_view name, std::string& out)>;

    enum Tab : int32_t { kGeneral, kNetwork, kWeather, kSms, kSip, kProfile };

    // The core must outlive the screen.
    PrefsScreen(PrefsCore& core, TemplateSource templates);

    void Render() override;
    bool OnLink(const std::string& href) override;
    void OnEvent(const std::string& name, uint32_t a, uint32_t b,
                 platform::Payload& payload) override;
    void OnSubmit(const FormValues& fields) override;
    bool WantsScrollbars() override { return false; }

    // Leaves out unchanged for a number outside the stock pictures.
    static void GetStockPictureName(int32_t picture, std::string& out);

    int32_t CurrentTab() const { return tab_; }

private:
    std::string FillTab() const;
    std::string FillGeneral(std::string page) const;
    std::string FillWeather(std::string page) const;
    std::string FillSms(std::string page) const;
    std::string FillSip(std::string page) const;
    std::string FillProfile(std::string page) const;
    // The Ok button: checks, stores and sends.
    void Apply();
    // True when a required field is empty; the warning is shown on that field's tab.
    bool Refuses(bool sms_changed, bool sip_changed, bool profile_changed);
    void Warn(Tab tab, int32_t message_id);
    // The SIP password to send: the typed one, or the stored one when none was typed.
    const std::string& EffectivePassword() const;
    void ReadSmsValues();
    void ReadSipValues();
    void ApplyProfile();
    void Finish();

    PrefsCore& core_;
    TemplateSource templates_;

    int32_t tab_ = kGeneral;
    std::string letter_ = "U";
    std::string country_code_ = "US";
    std::string country_name_ = "United States";
    std::string station_;
    std::string double_click_;
    std::string message_sound_;
    std::string online_alert_;
    std::string connection_speed_;
    std::string received_folder_;  // empty: the program's folder in the download folder
    std::string save_conversations_;
    std::string idle_option_;
    std::string idle_presence_;
    std::string idle_minutes_;
    std::string do_not_disturb_;
    std::string cell_number_;
    std::string sms_provider_;
    std::string provider_address_;
    std::string allow_sms_;
    bool has_account_ = false;
    std::string stored_user_;
    std::string stored_password_;
    bool stored_connect_ = false;
    std::string stored_account_id_;
    std::vector<std::string> provider_types_;
    // The provider of the account, or the one chosen for a new account.
    std::string provider_type_;
    std::string user_;
    std::string password_;
    std::string connect_ = "0";
    std::string first_name_;
    std::string last_name_;
    std::string display_name_;
    std::string gender_;
    int32_t picture_ = 0;
    std::map<std::string, std::string> pending_;
    bool sms_failed_ = false;
    bool sip_failed_ = false;
    bool profile_failed_ = false;
};

}  // namespace torvex
