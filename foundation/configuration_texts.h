#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/settings.h"
#include "platform/registry.h"

namespace torvex {

// The setting below the registry root that holds the configuration key; without it the built-in
// key applies.
inline constexpr std::string_view kConfigKeySetting = "ConfigurationKey";

// Names of the configuration texts that the core reads itself. Each web operation's path is a
// text named as in the operation table; the weather, quote, credit and web-site addresses and the
// two service links have texts of their own.
inline constexpr std::string_view kConfigServiceAddress = "service_address";
inline constexpr std::string_view kConfigPublicIpPath = "get_public_ip";
inline constexpr std::string_view kConfigStunServer = "stun_server";
inline constexpr std::string_view kConfigRelayServer = "relay_server";
// The weather source: base + path + station code + ".TXT" is a station's report file.
inline constexpr std::string_view kConfigWeatherBase = "weather_base";
inline constexpr std::string_view kConfigWeatherPath = "weather_path";
// The client's own IPv4 address when it must not be taken from the adapters: copies of the
// program side by side on one machine each use an address of their own.
inline constexpr std::string_view kConfigLocalAddress = "local_address";
// The telephone partner's https address, and a file of the authorities its certificate is
// checked against (empty: the system's).
inline constexpr std::string_view kConfigCreditAddress = "credit_address";
inline constexpr std::string_view kConfigCreditAuthorities = "credit_authorities";
// Where a required upgrade is fetched from, and the SHA-256 it must have when one is given.
inline constexpr std::string_view kConfigUpgradeAddress = "upgrade_address";
inline constexpr std::string_view kConfigUpgradeSha256 = "upgrade_sha256";
// The mirror the virus signatures are fetched from.
inline constexpr std::string_view kConfigSignatureMirror = "signature_mirror";
// The SIP providers the user may hold accounts with, one a line: "id, host, port, domain". The
// configuration file gives one "sip_provider" line per provider.
inline constexpr std::string_view kConfigSipProvider = "sip_provider";
// The system's virus signature folder, read where the program's own has none; empty: the one
// the system's ClamAV keeps.
inline constexpr std::string_view kConfigSignatureDatabase = "signature_database";

// The program's configuration texts: the key and, enciphered with it, the service address, one
// path per web operation, the STUN and relay servers, the weather source and a few more
// addresses. They stay enciphered in memory and are deciphered where they are used, so a memory
// dump or a glance at the program does not hand out the service's addresses.
//
// The configuration file (see ConfigurationFilePath) may replace any text in plain text; what it
// gives is enciphered on the way in like the built-in texts.
class ConfigurationTexts {
public:
    // Every text empty, no key.
    ConfigurationTexts();

    // The built-in texts under the built-in key.
    static ConfigurationTexts BuiltIn();

    // The names of all texts but the key, in slot order.
    static std::span<const std::string_view> Names();

    const std::string& Key() const { return key_; }

    // Takes a new key and enciphers every text again under it. False, nothing changed, for an
    // empty key.
    bool SetKey(std::string_view key);

    // Stores the plain value enciphered under the current key; an empty value empties the text.
    // False for an unknown name or a value too long to encipher.
    bool SetPlain(std::string_view name, std::string_view plain);

    // The enciphered text; empty when the name is unknown or the text is empty.
    const std::string& Enciphered(std::string_view name) const;

    // The deciphered text; empty when the text is empty, the name is unknown or the text cannot
    // be deciphered.
    std::string Plain(std::string_view name) const;

    // Applies the lines of a configuration file: "name = value", blanks around both trimmed;
    // empty lines and lines starting with "#" are skipped. Unknown names and unusable values are
    // logged and skipped. A name that may stand on several lines (kConfigSipProvider) keeps them
    // all, in their order, one a line of its text.
    void ApplyText(std::string_view text);

private:
    // The slot of a name, or -1.
    static int SlotOf(std::string_view name);

    std::string key_;
    std::vector<std::string> texts_;  // enciphered, one per name
};

// TORVEX_CONFIG when set; else torvex.conf in the program's settings folder (platform::TorvexHome).
std::string ConfigurationFilePath();

// The built-in texts, under the key of the configuration-key setting when one is stored, with
// what the configuration file gives applied; a missing file leaves the texts as they are.
ConfigurationTexts LoadConfigurationTexts(platform::Registry& registry,
                                          std::string_view root = kRegistryRoot);

}  // namespace torvex
