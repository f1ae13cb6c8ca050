/*
 * Declares the adapter between the preferences screen and the rest of the program: the screen
 * calls the PrefsCore interface, and this class overrides it with access to the hub, its
 * subsystems and the window manager. The calls fall into reads, which hand their results back by
 * value, and writes, some of which report a bool while others return nothing.
 */
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/subsystem_refs.h"
#include "shell/prefs_screen.h"

namespace torvex {

// Forward declarations are enough here because the class holds only references to these two;
// SubsystemRefs is held by value, so its header has to be included.
class AppCore;
class WindowManager;

// The preferences screen's view of the hub and of the window manager.
class PrefsScreenCore : public PrefsCore {
public:
    // Both must outlive this.
    PrefsScreenCore(AppCore& core, WindowManager& windows);

    std::string Setting(std::string_view name) override;
    std::string DefaultReceivedFilesFolder() override;
    bool DoNotDisturb() override;
    void SetDoNotDisturb(bool on) override;
    void SaveUserSettings(std::string_view name, std::string_view value) override;
    PrefsSmsValues SmsValues() override;
    std::vector<std::pair<int32_t, std::string>> SmsProviders() override;
    std::vector<std::string> ProviderTypes() override;
    // An empty optional lets the screen tell "no account" from an account whose fields are blank.
    std::optional<ProviderAccount> FirstProviderAccount() override;
    AccountProfile Profile() override;
    // The map is ordered by its key and holds each key once, while the vector of stations below
    // keeps whatever order it was filled in and could repeat an entry.
    std::map<std::string, std::string> WeatherCountries() override;
    std::vector<std::pair<std::string, std::string>> CountryStations(
        const std::string& country_code) override;
    std::string StationCountry(std::string_view station_code) override;
    std::string StationCountryName(std::string_view station_code) override;
    bool SetSmsSettings(bool allow, int32_t provider, const std::string& cell_number,
                        const std::string& other_provider) override;
    bool AddProviderAccount(const std::string& provider_type, const std::string& user_name,
                            const std::string& password, bool connect) override;
    bool ModifyProviderAccount(const std::string& account_id, const std::string& user_name,
                               const std::string& password, bool connect) override;
    void UpdateProfile(const std::map<std::string, std::string>& fields) override;
    void UpdateOwnProfile(const std::string& email, const std::string& first_name,
                          const std::string& last_name, const std::string& display_name,
                          uint16_t gender, int32_t picture_id) override;
    void NotifyProfileUpdated() override;
    void RestartIdleTimer() override;

private:
    AppCore& core_;
    SubsystemRefs desks_;
    WindowManager& windows_;
};

}  // namespace torvex
