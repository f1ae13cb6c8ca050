/*
 * Checks the table of named configuration texts, which are held enciphered under a key and
 * deciphered on request. The tests start from the built-in table, change it through ApplyText,
 * SetPlain or SetKey, and read it back through Plain and Enciphered. The last test runs the whole
 * loading path, in which a registry value supplies the key and a file named by an environment
 * variable overrides single texts.
 */
#include "foundation/configuration_texts.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "foundation/hex_text.h"
#include "foundation/reg_value.h"
#include "platform/file_registry.h"
#include "service/web_operations.h"
#include "tests/support/temp_folder.h"

namespace torvex {
namespace {

TEST(ConfigurationTextsTest, BuiltInTextsDecipherUnderTheBuiltInKey) {
    const ConfigurationTexts texts = ConfigurationTexts::BuiltIn();
    EXPECT_EQ(texts.Key(), kDefaultConfigurationKey);
    for (std::string_view name : ConfigurationTexts::Names()) {
        // These names have no built-in value. They are checked through Enciphered, which shows
        // that nothing is stored for them; every other name must decipher to some text.
        if (name == "service_link_u" || name == "service_link_s" || name == "local_address" ||
            name == "credit_authorities" || name == "upgrade_address" || name == "upgrade_sha256" ||
            name == "iptv_address" || name == kConfigSipProvider || name == "signature_database") {
            EXPECT_TRUE(texts.Enciphered(name).empty()) << name;
            continue;
        }
        EXPECT_FALSE(texts.Plain(name).empty()) << name;
    }
    EXPECT_EQ(texts.Plain(kConfigServiceAddress), "https://service.torvex.invalid/");
    EXPECT_EQ(texts.Plain(kConfigStunServer), "198.51.100.20");
    EXPECT_EQ(texts.Plain(kConfigRelayServer), "198.51.100.21");
    EXPECT_TRUE(texts.Plain("no_such_text").empty());
}

// Ties two tables together: the paths of a web operation are names of configuration texts. Plain
// gives an empty text for an unknown name, so a misspelt path name fails here, while an empty path
// means the slot is unused and is skipped.
TEST(ConfigurationTextsTest, EveryWebOperationHasItsPaths) {
    const ConfigurationTexts texts = ConfigurationTexts::BuiltIn();
    for (const WebOperation& operation : WebOperations()) {
        for (std::string_view path : operation.paths) {
            if (!path.empty()) {
                EXPECT_FALSE(texts.Plain(path).empty()) << operation.name << " " << path;
            }
        }
    }
}

TEST(ConfigurationTextsTest, TheFileOverridesTextsAndTheKeyInPlainText) {
    ConfigurationTexts texts = ConfigurationTexts::BuiltIn();
    // The lines cover the parser's cases in turn: a comment, a blank line, blanks and a carriage
    // return around a value, no blanks at all, an empty value, an unknown name and a line without
    // an equals sign. The empty value clears its text, and the last two lines are passed over
    // without stopping the rest.
    texts.ApplyText(
        "# the local service double\n"
        "\n"
        "  stun_server =  127.0.0.1:3478  \r\n"
        "service_address=http://127.0.0.1:8080/\n"
        "weather_path =\n"
        "no_such_text = 1\n"
        "a line without an equals sign\n");

    EXPECT_EQ(texts.Plain(kConfigStunServer), "127.0.0.1:3478");
    EXPECT_EQ(texts.Plain(kConfigServiceAddress), "http://127.0.0.1:8080/");
    EXPECT_TRUE(texts.Enciphered("weather_path").empty());
    EXPECT_EQ(texts.Plain("signin"), "ws/signin");
    // Nothing is held in plain text.
    EXPECT_EQ(texts.Enciphered(kConfigStunServer).find("127.0.0.1"), std::string::npos);
}

// Unlike other names, this one may occur several times in a file. Its values are joined with
// newlines in file order, even when another setting stands between them, and a second ApplyText
// starts the list again instead of adding to it.
TEST(ConfigurationTextsTest, EverySipProviderLineIsKeptInItsOrder) {
    ConfigurationTexts texts = ConfigurationTexts::BuiltIn();
    texts.ApplyText(
        "sip_provider = lab, 127.77.86.22, 5070, lab.test\n"
        "stun_server = 127.77.86.1\n"
        "sip_provider = other, sip.example.net, 5060, example.net\n");
    EXPECT_EQ(texts.Plain(kConfigSipProvider),
              "lab, 127.77.86.22, 5070, lab.test\nother, sip.example.net, 5060, example.net");
    // Another file's lines replace them.
    texts.ApplyText("sip_provider = third, 198.51.100.7, 5060, third.test\n");
    EXPECT_EQ(texts.Plain(kConfigSipProvider), "third, 198.51.100.7, 5060, third.test");
}

// Changing the key must not lose the texts: signin still reads the same, but its stored form
// differs from the one a fresh built-in table holds under the built-in key.
TEST(ConfigurationTextsTest, ANewKeyEnciphersEveryTextAgain) {
    ConfigurationTexts texts = ConfigurationTexts::BuiltIn();
    ASSERT_TRUE(texts.SetKey("0123456789ABCDEF0123456789ABCDEF"));
    EXPECT_EQ(texts.Key(), "0123456789ABCDEF0123456789ABCDEF");
    EXPECT_EQ(texts.Plain("signin"), "ws/signin");
    EXPECT_NE(texts.Enciphered("signin"), ConfigurationTexts::BuiltIn().Enciphered("signin"));
}

// The setters report refusal by returning false. The value here is one byte over the limit, the
// name is unknown and the key is empty; none of these calls may disturb the stored text.
TEST(ConfigurationTextsTest, ATooLongValueLeavesTheTextAsItWas) {
    ConfigurationTexts texts = ConfigurationTexts::BuiltIn();
    EXPECT_FALSE(texts.SetPlain(kConfigStunServer, std::string(kMaxHexPlainBytes + 1, 'x')));
    EXPECT_FALSE(texts.SetPlain("no_such_text", "x"));
    EXPECT_FALSE(texts.SetKey(""));
    EXPECT_EQ(texts.Plain(kConfigStunServer), "198.51.100.20");
}

TEST(ConfigurationTextsTest, LoadTakesTheKeySettingAndTheFileTheEnvironmentNames) {
    testing::TempFolder folder;
    platform::FileRegistry registry(folder.Path() / "registry");
    const std::filesystem::path file = folder.Path() / "torvex.conf";
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before anything loads it.
    std::ofstream(file) << "relay_server = 127.0.0.5\n";
    setenv("TORVEX_CONFIG", file.c_str(), 1);
    EXPECT_EQ(ConfigurationFilePath(), file.string());

    ConfigurationTexts texts = LoadConfigurationTexts(registry);
    EXPECT_EQ(texts.Key(), kDefaultConfigurationKey);
    EXPECT_EQ(texts.Plain(kConfigRelayServer), "127.0.0.5");

    ASSERT_TRUE(RegValue("Software\\torvex\\ConfigurationKey", registry).WriteText("other key"));
    // With the file gone, the second load must still succeed: the relay server falls back to its
    // built-in text, now readable under the key from the registry.
    std::filesystem::remove(file);
    texts = LoadConfigurationTexts(registry);
    EXPECT_EQ(texts.Key(), "other key");
    EXPECT_EQ(texts.Plain(kConfigRelayServer), "198.51.100.21");
    // The environment is shared by the whole process, so the variable is removed before other
    // tests run.
    unsetenv("TORVEX_CONFIG");
}

}  // namespace
}  // namespace torvex
