/*
 * Supplies the preferences screen with current values and carries its changes back. Settings and
 * the own profile come from the hub, while SMS, provider accounts, weather stations and the busy
 * state come from their subsystems. Values are returned as copies, so the screen can keep them
 * while the user edits. Lookups that find nothing give an empty string, list or optional rather
 * than an error.
 */
#include "app/screen_cores/prefs_screen_core.h"

#include <algorithm>

#include "core/app_core.h"
#include "shell/window_manager.h"
#include "transfer/received_files_folder.h"

namespace torvex {

PrefsScreenCore::PrefsScreenCore(AppCore& core, WindowManager& windows)
    : core_(core), desks_(core.Subsystems()), windows_(windows) {}

std::string PrefsScreenCore::Setting(std::string_view name) {
    for (const UserSetting& setting : kUserSettings) {
        // An entry that has no slot is passed over even if its name matches, so such a name gives
        // the same empty string as an unknown one.
        if (name == setting.name && setting.slot) {
            return core_.GetSettings().Slot(*setting.slot);
        }
    }
    return {};
}

std::string PrefsScreenCore::DefaultReceivedFilesFolder() {
    // The torvex:: prefix picks the free function. Without it the name would mean this very
    // method, which would then call itself without end.
    return torvex::DefaultReceivedFilesFolder();
}

bool PrefsScreenCore::DoNotDisturb() {
    return desks_.calls.IsBusy();
}

void PrefsScreenCore::SetDoNotDisturb(bool on) {
    desks_.calls.SetBusy(on);
}

void PrefsScreenCore::SaveUserSettings(std::string_view name, std::string_view value) {
    core_.SaveUserSettings(name, value);
}

PrefsSmsValues PrefsScreenCore::SmsValues() {
    const SmsSettings sms = desks_.provider_desk.CopySmsSettings();
    // Filled by position, so the order must follow the members of PrefsSmsValues. Exactly 1 counts
    // as allowed; any other number gives false.
    return {sms.allow_sms == 1, sms.provider, sms.cell_number, sms.other_provider};
}

std::vector<std::pair<int32_t, std::string>> PrefsScreenCore::SmsProviders() {
    std::vector<std::pair<int32_t, std::string>> providers = desks_.provider_desk.SmsProviders();
    // Sorts by number alone, and the stable sort keeps the given order among equal numbers: (2,
    // B), (1, A), (2, C) becomes (1, A), (2, B), (2, C).
    std::stable_sort(providers.begin(), providers.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    return providers;
}

std::vector<std::string> PrefsScreenCore::ProviderTypes() {
    const ContactBook::Reader contacts = desks_.contacts.Read();
    std::vector<std::string> ids;
    for (const auto& type : contacts.Store().provider_types) {
        ids.push_back(type->id);
    }
    return ids;
}

std::optional<ProviderAccount> PrefsScreenCore::FirstProviderAccount() {
    const ContactBook::Reader contacts = desks_.contacts.Read();
    const auto& accounts = contacts.Store().provider_accounts;
    // front() on an empty container is undefined, so this test has to come first.
    if (accounts.empty()) {
        return std::nullopt;
    }
    // Copies the account into the result, so that it outlives the reader.
    return *accounts.front();
}

AccountProfile PrefsScreenCore::Profile() {
    return core_.OwnProfile();
}

std::map<std::string, std::string> PrefsScreenCore::WeatherCountries() {
    return desks_.weather.Countries();
}

std::vector<std::pair<std::string, std::string>> PrefsScreenCore::CountryStations(
    const std::string& country_code) {
    std::vector<const WeatherStation*> stations;
    std::vector<std::pair<std::string, std::string>> out;
    // A failed lookup gives an empty list, the same as a country without stations. The pointers
    // are used just within this call; the code and place are copied out, and null entries are
    // skipped.
    if (desks_.weather.GetCountryStations(country_code, stations)) {
        for (const WeatherStation* station : stations) {
            if (station != nullptr) {
                out.emplace_back(station->code, station->place);
            }
        }
    }
    return out;
}

std::string PrefsScreenCore::StationCountry(std::string_view station_code) {
    std::string code;
    desks_.weather.FindStationCountry(station_code, code);
    return code;
}

std::string PrefsScreenCore::StationCountryName(std::string_view station_code) {
    std::string name;
    std::string place;
    // The lookup fills in both the country name and the place, and the place is dropped here. name
    // stays empty if nothing is written to it.
    desks_.weather.FindStationPlace(station_code, name, place);
    return name;
}

bool PrefsScreenCore::SetSmsSettings(bool allow, int32_t provider, const std::string& cell_number,
                                     const std::string& other_provider) {
    return desks_.provider_desk.SetSmsSettings(allow, provider, cell_number, other_provider);
}

bool PrefsScreenCore::AddProviderAccount(const std::string& provider_type,
                                         const std::string& user_name, const std::string& password,
                                         bool connect) {
    return desks_.provider_desk.AddProviderAccount(provider_type, user_name, password, connect);
}

bool PrefsScreenCore::ModifyProviderAccount(const std::string& account_id,
                                            const std::string& user_name,
                                            const std::string& password, bool connect) {
    return desks_.provider_desk.ModifyProviderAccount(account_id, user_name, password, connect);
}

void PrefsScreenCore::UpdateProfile(const std::map<std::string, std::string>& fields) {
    // Sends the fields to the service but leaves the hub's own profile and the windows alone.
    // UpdateOwnProfile and NotifyProfileUpdated are separate calls for those, and none of the
    // three triggers another here.
    desks_.service.UpdateProfile(fields);
}

void PrefsScreenCore::UpdateOwnProfile(const std::string& email, const std::string& first_name,
                                       const std::string& last_name,
                                       const std::string& display_name, uint16_t gender,
                                       int32_t picture_id) {
    core_.UpdateOwnProfile(email, first_name, last_name, display_name, gender, picture_id);
}

void PrefsScreenCore::NotifyProfileUpdated() {
    // Carries no data beyond the name, so a window that reacts to it has to read the profile
    // again. Call it after UpdateOwnProfile, or the window may read the old values.
    windows_.Notify("PROFILEUPDATED", 0, 0);
}

void PrefsScreenCore::RestartIdleTimer() {
    windows_.PostStartIdleTimer();
}

}  // namespace torvex
