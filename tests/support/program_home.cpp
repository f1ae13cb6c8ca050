#include "tests/support/program_home.h"

#include <cstdint>
#include <fstream>
#include <string>

#include "foundation/settings.h"
#include "platform/file_registry.h"

namespace torvex::test {

void WriteLocalServiceConfiguration(const std::filesystem::path& file, const std::string& base_url,
                                    const std::string& service_address,
                                    const std::string& own_address) {
    std::ofstream(file) << "service_address = " << base_url << "/\n"
                        << "stun_server = " << service_address << "\n"
                        << "relay_server = " << service_address << "\n"
                        << "weather_base = " << base_url << "\n"
                        << "weather_path = /weather/\n"
                        << "quote_service = " << base_url << "\n"
                        << "local_address = " << own_address
                        << "\n"
                        // No signature update leaves the machine: the service has none to give.
                        << "signature_mirror = " << base_url << "/signatures\n"
                        << "signature_database = " << SystemSignatureFolder(file).string() << "\n";
}

void RememberSignIn(const std::filesystem::path& home, const std::string& login,
                    const std::string& password) {
    // Where platform::OpenRegistry finds it when TORVEX_HOME names the home.
    platform::FileRegistry registry(home / "registry");
    Settings settings(registry);
    settings.LoadGlobalSettings();
    settings.SaveUserSettings("LOGIN", login);
    settings.SaveUserSettings("AUTOL", password);
}

void RememberVoiceTraining(const std::filesystem::path& home, const std::string& login,
                           const std::string& profile) {
    platform::FileRegistry registry(home / "registry");
    Settings settings(registry);
    settings.SetLogin(login);
    const std::string key = settings.UserKeyPath() + "\\VoiceProfile";
    const uint32_t phrases_heard = 10;
    registry.CreateKey(key);
    registry.SetValue(key, "Profile", {platform::RegType::kString, profile + '\0'});
    registry.SetValue(
        key, "Accuracy",
        {platform::RegType::kDword, std::string(reinterpret_cast<const char*>(&phrases_heard), 4)});
}

void RememberUserSetting(const std::filesystem::path& home, const std::string& login,
                         const std::string& name, const std::string& value) {
    platform::FileRegistry registry(home / "registry");
    Settings settings(registry);
    settings.LoadGlobalSettings();
    settings.SetLogin(login);
    settings.SaveUserSettings(name, value);
}

}  // namespace torvex::test
