/*
 * Keeps a fixed table of named texts in enciphered form and lets a stored key and a plain-text
 * configuration file change them. A name's position in the table is its slot, and the same index
 * finds its text in the object, so the lookups by name all go through one search. Reading
 * deciphers a text on request, and writing enciphers it under the current key before it is stored.
 * Loading starts from the table under the built-in key, moves the texts to a stored key if there
 * is one, and then applies the file's lines. An empty text stays empty without passing through the
 * cipher, and a text that fails to decipher reads as empty too.
 */
#include "foundation/configuration_texts.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

#include "foundation/hex_text.h"
#include "foundation/reg_value.h"
#include "foundation/text_helpers.h"
#include "platform/log.h"

namespace torvex {
namespace {

// One row of the table below. A row's position is its slot in ConfigurationTexts::texts_ and its
// place in Names(), so a new row shifts the slots after it; nothing here keeps slot numbers beyond
// a call. The name must be unique, since the search stops at the first match.
struct BuiltInText {
    std::string_view name;
    std::string_view enciphered;  // under kDefaultConfigurationKey; empty for an empty text
};

// Made with tools/encipher_config_texts. The addresses are placeholders in reserved name and
// address ranges: a real installation or the local service double names its own in the
// configuration file. The service links are empty until the sign-in answer gives them.
constexpr BuiltInText kBuiltIn[] = {
    {"service_address", "A124A70CDF3A50A7CBB4F51A03344BE94F73DB59DF1FA53C9F038AF872A2030F"},
    {"get_public_ip", "766959CD4D993EB2C3022FBE580B146E2A7788718D98BAD140B9EBCCE2A10638"},
    {"signin", "2969CD3981FAFC0A31E894877954FA2E5D449B993A56B648D8EB1008D4F91CFF"},
    {"signout", "3F9579AC3D0CA924ABD73D43F5B728A7C1ED1693B1B8E9AE1D35B58BD17E9312"},
    {"set_presence", "20BD1944D240904A53BAE1AF5652DBDF41E783C3CC1875D628E2CBA6C9E0CB4E"},
    {"unhide", "488B53FFD281EDBDF4DA6D77D03488F8D94D2E88EB5FD990C9E615644D43F518"},
    {"add_contact", "F70EF2BE4AB9552D50FD6CD7B3DD435D9F569000EABF19FBF710F67A876FAA8A"},
    {"accept_contact", "D1BC4B779D3788EECD205ED3CE054B6B56AA02B48ADB3A463FC70AF86E3372D3"},
    {"reject_contact", "95603F621A02A1777BE0977DB60853C12171DF7DAD72253BB0FF419D71ED0780"},
    {"add_group", "8A5727F0C463FCB20D67C2343561B52B324461BCCD6878612F4C58DAA9EB4FE3"},
    {"rename_group", "97B3D55891EDE2D38A207A8ADF6547A147E6152E04D396CFCA82592C9E198D68"},
    {"delete_group", "C7EEB443317BACAC5338255E888ED3E1B39BADBDB2B878A9A60CF4924E17783A"},
    {"move_contact", "EB26D050EE86DB1BEBE259A078F6A7563759551AD9695C3BA2828D5B8AB5D09F"},
    {"move_other_contact", "A6E104E67474187E1C0CAB8A08C08DD24141F6242111200B93AD92EA386096DB"},
    {"block_contact", "07B7AE9431B870842D4A6840F3FB9BFE55904E9416742FD0BCD3F4867B8DE08A"},
    {"delete_contact", "6660E98E18CB5B3EEBAE2F3FBB2EF184C59B39866A32DDC3A32A514676404413"},
    {"update_profile", "4553B0B452EA8C7EB3ED8F840A372C20D6794485B609FAD1277BE3ED486405F2"},
    {"change_password", "3C71940D59CFBDD938775255513336207436450BE39BE58683B97ACD2A192924"},
    {"get_contact", "F5A4E43F3637CA7575B51DA3496D289B0A65FBDF241DE2C6AAE578B806CAF4E1"},
    {"report_usage", "B63F69E5765CD54D6B64C88218FFE7AE4B885533A05BFFAE1AB64044E14D5CBE"},
    {"report_call_begin", "5C2D492F98644B53493269908ECBA2F12ABA15238155DAAA459613ED6D46382D"},
    {"report_call_end", "E02E4AAF9B15F8F9DF80F733481E8B6F639899C08D65C7A18E911C7A7B8C1A39"},
    {"add_provider", "9B0A9069FDFE6AA7607781A8F5DEADAD37F072E05E591A79B630C052985BBA2E"},
    {"modify_provider", "EFD80A64C3C9A615051F10E1C16A3F7D61A257A68035E97BE14ED302487B847A"},
    {"delete_provider", "E51768E3312A182A59A0201E7EB6F7829AC2B1F12E06DAE49B659A7E4007D091"},
    {"add_sip_contact", "F36C9CCF50D5F87212BED8FE656A5D2EA72DED0C5723DDF87A8E3C01837F7D1F"},
    {"delete_sip_contact", "E1B4F71079057411E95C38F1A318077D218065C34314685615A753AD4FA854FE"},
    {"send_offline_message", "5B29A7582A554D3137DF35270E64FDBB66039804BC8DF76A3C22689D53A74CB8"},
    {"delete_offline_message", "D1E0F5973D4D449420B9235551DCD597972CAEC876E0688EC114162F7D2EF327"},
    {"delete_all_offline_messages",
     "194A297ED548E13175E68A851D52995C8D5561702569E37F762F359B2880FE98"},
    {"set_sms_settings", "5F0BDA5D6020E053042378ECDB701C3B87472FF7A2A916CA1C73BDB281A93E92"},
    {"send_sms", "525774B053895BCC3A6A5B7DF7E32810C7E9526DBC462039539F2961C3B1AACF"},
    {"send_email", "CC797BA0A8EDED4C64708B76F9E9B2EC092CABB8F29FBCF08020993BCF3B0209"},
    {"create_portfolio", "4695EC172E6AEEF5382089960731C0DA40AB8415446B795BF9B0107D4F042B86"},
    {"change_portfolio", "6F4AB924FC990947CB3564D357924BD2EF3033DEF2FEA18D0C895923F1DE1881"},
    {"delete_portfolio", "EC9B5528079C879627E69264FA5F8033FB27F46C0FD3319140A0CC0959423E6A"},
    {"add_address_entry", "24D909C854B90AD97FF1E71B5BEBD14B2C5C2905BE8B70AAB41DE4DFBAF93425"},
    {"modify_address_entry", "22C471EBCE19769D87E2BCA06AB36B1FF9B32D0DA848BEA28AD9C88B7CED80CA"},
    {"delete_address_entry", "CECA7F5BCC6E6C258960DCDE34EAFF254F4707C3609E1E11D4A29CEEBE2F62E9"},
    {"send_voicemail", "B217DBCF42C768D9D0626F17809B1847D4849C0E93A6C735910742A24C9EB36C"},
    {"get_voicemail", "BCB17AAD0125208C4F2E5BD9B3C11B3701ABB69640DB508C1EAA138E0C5764FB"},
    {"delete_voicemail", "5E64ABCECD7B9746B5EA56B0A294AB2F648A203C43842D3184F390EB50A16E76"},
    {"forward_voicemail", "C5E9E8D8A91C6A3A8F05B9E1D91564FD7598F165BF03E92B840AD397FAA59CD6"},
    {"add_call_log", "81D01D6B722193CEA56290F6EA9368DFEEDFA051A18B6E7568B7CA1004F2D6F7"},
    {"get_call_logs", "2C8998F520F44C2DCC77295A16FC255E563ECEB4E2DAF4A7DBC0A2831210277A"},
    {"delete_call_logs", "14A197A9423D96E95C3586EFF64E2BD7A18CEC65BF50294A602742A7E73D0B50"},
    {"delete_call_log", "F855C7F1917AA438CE7877BED518BB620B4ECB0E6AB8E86222112990E1F59C6B"},
    {"add_feed", "023E8689F489AA461B064E81D6174A824340BBEF81F36C7548A9F145E71D29FE"},
    {"delete_feed", "AF2D60B27836296D1F17EB8B9ECDED3ABE91D77380ADCBA48C9D7BE19B0A1EAD"},
    {"upload_picture", "EF84A6878DF50EB598A3A3D2363C73A2C2C3601E4128C1FE3CE7AAB4780E68AB"},
    {"delete_picture", "6B14F6A7DF0825D20C5DCFEB1A493E94CCF5079199024894BE602D97EFA5A5A6"},
    {"get_pictures", "C77678D9B66551A42DA238CD0B8D1E6B0A74C3845ACA28BC6C39B8D7C2BF4F8D"},
    {"get_stations", "52DA8BC0C947B5BC41BFCA381F553F442C9A2EC59979040F1278A4F9142DCBA2"},
    {"cancel_contact_request", "E85BC896F7170D84CB27F6951F7E4EF39930193409C644682E771548145C1F04"},
    {"send_videomail", "208E3FD321F1644C59612080A1F252FA6E2289D8DEA8C2332BCF45A78661B9BF"},
    {"stun_server", "3F3F04B02DF23FD66518F6DF66E800FFFA33431CA2B3C6C4C28DA3A00CBFDA28"},
    {"relay_server", "5FC49668A68A1BAA7E01A8E18400875422DAC7E3BF1AF80D4238017A640D914E"},
    {"weather_base", "85E5174DF06A99E6259571EDABEB0194025FD1AE51A1F27E0E11E14181CF66D5"},
    {"weather_path", "1512BB73CFD93C00556A3761EC03DBBFBE79CE59C199E90D76D8FEFB110D432F"},
    {"quote_service", "DAA2AA8E21B32FA969BCEDA54C49B40DD71C2F59EC6864223D1ECC99CBC28EEA"},
    {"credit_address",
     "B0BF57B32FCEF6E8CE17374AFB0F191506F581C34A624A88012F86F80A10AC139D8794B9134A9EBF0221632568AFF"
     "B957BAA99233A94C756B5D1A9DBD4C1D8B0"},
    // Empty: the partner's certificate is checked against the system's authorities.
    {"credit_authorities", ""},
    {"web_site", "2183CF88673C9BD68EDF16E451B30F65189854709C8954BA5074C144065EF972"},
    // Empty: the installer's path below the web site.
    {"upgrade_address", ""},
    // The installer's SHA-256 in hex; empty when none is published.
    {"upgrade_sha256", ""},
    // Empty: there is no online-TV page, and IPTV is grayed.
    {"iptv_address", ""},
    {"service_link_u", ""},
    {"service_link_s", ""},
    // Empty: the address is found among the network adapters.
    {"local_address", ""},
    {"signature_mirror", "737A4CB2C0E4527C393CB66E64B35999EF2B9DD984A7F7735BFC5A2D59F54ECC"},
    // Empty: no SIP provider is offered until the configuration file names one.
    {"sip_provider", ""},
    // Empty: the folder the system's ClamAV keeps its signatures in.
    {"signature_database", ""},
};

// The carriage return is among them because lines are split at the line feed alone: a file with CR
// LF line ends leaves a "\r" at the end of each line, which would otherwise become part of the
// value.
constexpr const char* kBlanks = " \t\r";

// Empty input gives an empty result without calling the cipher, and a failure gives the same, so a
// caller cannot tell an empty text from one that does not decipher under this key.
std::string Decipher(std::string_view key, std::string_view enciphered) {
    std::string plain;
    if (enciphered.empty()) {
        return plain;
    }
    try {
        DecryptHexString(key, enciphered, plain);
    } catch (const std::exception&) {
        // Drops whatever was written to the string before the exception, so that no partial text
        // is returned.
        plain.clear();
    }
    return plain;
}

// False when the text is too long to encipher.
bool Encipher(std::string_view key, std::string_view plain, std::string& enciphered) {
    // Cleared first so that an empty plain text leaves an empty enciphered one, the form Decipher
    // turns back into an empty text.
    enciphered.clear();
    if (plain.empty()) {
        return true;
    }
    try {
        EncryptToHexString(key, plain, enciphered);
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

// One "name = value" line after trimming. The name has not been checked against the table yet;
// SetPlain does that.
struct ConfigLine {
    std::string name;
    std::string value;
};

// Keeps the lines in file order, repeated names included, since ApplyText depends on the order.
std::vector<ConfigLine> ReadLines(std::string_view text) {
    std::vector<ConfigLine> lines;
    std::vector<std::string> raw;
    // The temporary copy supplies the terminating zero that a string_view need not have; it lives
    // to the end of this statement, and raw holds strings of its own.
    SplitString(raw, std::string(text).c_str(), '\n');
    for (std::string& line : raw) {
        Trim(line, kBlanks);
        // Tested after trimming, so an indented "#" line is skipped as well. A "#" further along
        // is ordinary text and stays in the value.
        if (line.empty() || line[0] == '#') {
            continue;
        }
        // Only the first "=" divides the line, so a value may contain more of them: "weather_path
        // = a?b=c" gives the name "weather_path" and the value "a?b=c".
        const size_t equals = line.find('=');
        if (equals == std::string::npos) {
            LogLine("configuration: a line without \"=\" is skipped");
            continue;
        }
        // With "=" as the last character, equals + 1 is the line's length, which substr accepts
        // and answers with an empty string. A line such as "web_site =" therefore empties that
        // text.
        ConfigLine entry{line.substr(0, equals), line.substr(equals + 1)};
        Trim(entry.name, kBlanks);
        Trim(entry.value, kBlanks);
        lines.push_back(std::move(entry));
    }
    return lines;
}

}  // namespace

// One empty string per table row from the start, so any slot SlotOf finds is a valid index.
ConfigurationTexts::ConfigurationTexts() : texts_(std::size(kBuiltIn)) {}

// Copies the enciphered texts as they are. That is right only together with
// kDefaultConfigurationKey, the key they were made with, so the two must change together.
ConfigurationTexts ConfigurationTexts::BuiltIn() {
    ConfigurationTexts texts;
    texts.key_ = kDefaultConfigurationKey;
    for (size_t i = 0; i < std::size(kBuiltIn); ++i) {
        texts.texts_[i] = kBuiltIn[i].enciphered;
    }
    return texts;
}

std::span<const std::string_view> ConfigurationTexts::Names() {
    // Built once, on the first call, and kept until the program ends, so the returned span stays
    // valid; the views in it point at the table's string literals.
    static const std::vector<std::string_view> names = [] {
        std::vector<std::string_view> list;
        for (const BuiltInText& text : kBuiltIn) {
            list.push_back(text.name);
        }
        return list;
    }();
    return names;
}

// An exact, case-sensitive comparison, row by row.
int ConfigurationTexts::SlotOf(std::string_view name) {
    for (size_t i = 0; i < std::size(kBuiltIn); ++i) {
        if (kBuiltIn[i].name == name) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

bool ConfigurationTexts::SetKey(std::string_view key) {
    if (key.empty()) {
        return false;
    }
    // The new texts are collected apart because Decipher still needs key_ and the old texts during
    // the loop; both are replaced only after it.
    std::vector<std::string> texts(texts_.size());
    for (size_t i = 0; i < texts_.size(); ++i) {
        // Every text fitted under the old key, and the cipher keeps lengths, so none can fail.
        Encipher(key, Decipher(key_, texts_[i]), texts[i]);
    }
    key_ = key;
    texts_ = std::move(texts);
    return true;
}

bool ConfigurationTexts::SetPlain(std::string_view name, std::string_view plain) {
    const int slot = SlotOf(name);
    std::string enciphered;
    // An unknown name is refused before any cipher work. The result goes to a local string first,
    // so a refused value leaves the stored text as it was.
    if (slot < 0 || !Encipher(key_, plain, enciphered)) {
        return false;
    }
    texts_[slot] = std::move(enciphered);
    return true;
}

const std::string& ConfigurationTexts::Enciphered(std::string_view name) const {
    // Gives an unknown name something lasting to refer to, as the method returns a reference. A
    // reference to a stored text should not be kept across SetKey, which replaces the whole list.
    static const std::string kNone;
    const int slot = SlotOf(name);
    return slot < 0 ? kNone : texts_[slot];
}

std::string ConfigurationTexts::Plain(std::string_view name) const {
    return Decipher(key_, Enciphered(name));
}

// Lines take effect in order, so for a name given twice the last usable value stands, except for
// the provider lines, which add up. A refused line does not stop those after it.
void ConfigurationTexts::ApplyText(std::string_view text) {
    bool provider_given = false;
    for (const ConfigLine& line : ReadLines(text)) {
        std::string value = line.value;
        // The file's first provider line replaces the built-in list, the others join it.
        if (line.name == kConfigSipProvider) {
            // Given lines A, B and C, the first stores "A", the second reads that back and stores
            // "A\nB", and the third stores "A\nB\nC". The flag lasts for one call, so another
            // ApplyText begins the list anew.
            if (provider_given) {
                value = Plain(line.name) + "\n" + value;
            }
            provider_given = true;
        }
        if (!SetPlain(line.name, value)) {
            LogLine("configuration: \"" + line.name + "\" is unknown or its value too long");
        }
    }
}

std::string ConfigurationFilePath() {
    // A variable that is set but empty counts as not set.
    if (const char* file = std::getenv("TORVEX_CONFIG"); file && *file) {
        return file;
    }
    return (platform::TorvexHome() / "torvex.conf").string();
}

ConfigurationTexts LoadConfigurationTexts(platform::Registry& registry, std::string_view root) {
    ConfigurationTexts texts = ConfigurationTexts::BuiltIn();
    const std::string key =
        RegValue(std::string(root) + "\\" + std::string(kConfigKeySetting), registry).ReadString();
    // The key is changed before the file is read, so the file's values are enciphered just once,
    // under the key that stays in use.
    if (!key.empty()) {
        texts.SetKey(key);
    }
    // Binary mode hands over the line ends unchanged; ReadLines trims the carriage returns.
    std::ifstream file(ConfigurationFilePath(), std::ios::binary);
    if (!file) {
        return texts;
    }
    std::ostringstream content;
    // An empty file inserts nothing and leaves content empty, so no text changes.
    content << file.rdbuf();
    texts.ApplyText(content.str());
    return texts;
}

}  // namespace torvex
