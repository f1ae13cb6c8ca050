/*
 * Checks how settings travel between memory slots and a registry kept in files. The fixture points
 * TORVEX_HOME at a temporary folder, opens the registry there and builds Settings on it. Tests
 * then save through Settings and look at both ends: the slot in memory, and the stored value read
 * through RegValue. Global values need no user, while per-user values and fonts go below a key
 * made from the login, so SetLogin comes first. To imitate a restart, a test builds a second
 * Settings on the same registry, or starts another process.
 */
#include "foundation/settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <ostream>
#include <string>

#include "foundation/hex_text.h"
#include "foundation/reg_value.h"
#include "platform/file_registry.h"
#include "platform/registry.h"
#include "tests/support/temp_folder.h"

namespace torvex {

// Stands outside the unnamed namespace below, because GoogleTest looks for it by
// argument-dependent lookup in the namespace of ChatFont itself. The fields appear in the order in
// which the stored font text has them.
void PrintTo(const ChatFont& f, std::ostream* out) {
    *out << f.colour << "|" << f.mask << "|" << f.effects << "|" << f.height << "|" << f.charset
         << "|" << f.pitch_family << "|" << f.face_name;
}

namespace {

namespace fs = std::filesystem;

// Every test runs against a fresh store in its own TORVEX_HOME, as the program would see it.
class SettingsTest : public ::testing::Test {
protected:
    // The order matters: the variable must name the temporary folder before OpenRegistry runs, or
    // the test would work on the store of whoever runs it.
    void SetUp() override {
        const char* saved = std::getenv("TORVEX_HOME");
        // Copied before setenv, which may make the pointer from getenv invalid. An empty optional
        // records that the variable was not set at all.
        saved_home_ = saved ? std::optional<std::string>(saved) : std::nullopt;
        ::setenv("TORVEX_HOME", home_.Path().c_str(), 1);
        registry_ = platform::OpenRegistry();
        settings_ = std::make_unique<Settings>(*registry_);
    }
    // Runs while the members are still alive; the folder and the registry go only afterwards, with
    // the fixture.
    void TearDown() override {
        if (saved_home_) {
            ::setenv("TORVEX_HOME", saved_home_->c_str(), 1);
        } else {
            ::unsetenv("TORVEX_HOME");
        }
    }

    // Asks the registry and not Settings, so a value that reached only a memory slot is not found
    // here.
    std::string Read(const std::string& path) { return RegValue(path, *registry_).ReadString(); }
    bool Exists(const std::string& path) { return RegValue(path, *registry_).Exists(); }

    // Every file of the store with its content, to show that nothing changed.
    std::map<std::string, std::string> StoreFiles() {
        // Keyed by path, so comparing two of these maps shows added and removed files as well as
        // changed content.
        std::map<std::string, std::string> files;
        for (const auto& entry : fs::recursive_directory_iterator(home_.Path())) {
            if (entry.is_regular_file()) {
                std::ifstream in(entry.path(), std::ios::binary);
                files[entry.path()] = std::string(std::istreambuf_iterator<char>(in), {});
            }
        }
        return files;
    }

    // The order of these members is also a rule for their end: they are destroyed from the last to
    // the first, so settings_ goes before the registry it refers to, and the folder outlives both.
    testing::TempFolder home_;
    std::optional<std::string> saved_home_;
    std::unique_ptr<platform::Registry> registry_;
    std::unique_ptr<Settings> settings_;
};

TEST(RegValueTest, SplitsThePathAtItsLastBackslash) {
    // Without a backslash the whole path serves as key and as value name. With a backslash at the
    // end the value name is empty.
    struct Case {
        const char* path;
        const char* key;
        const char* value;
    } cases[] = {
        {"Software\\torvex\\LastSkin", "Software\\torvex", "LastSkin"},
        {"LastSkin", "LastSkin", "LastSkin"},
        {"Software\\torvex\\", "Software\\torvex", ""},
    };
    testing::TempFolder folder;
    platform::FileRegistry registry(folder.Path());
    for (const Case& c : cases) {
        RegValue value(c.path, registry);
        EXPECT_EQ(value.KeyPath(), c.key) << c.path;
        EXPECT_EQ(value.ValueName(), c.value) << c.path;
    }
}

TEST_F(SettingsTest, RegValueReadsTextUpToItsFirstNulAndMissingAsEmpty) {
    // Building the object creates nothing. Open(false) fails while the key is missing, and Set
    // needs an open key; Open(true) creates it.
    RegValue value("Software\\torvex\\Mixed", *registry_);
    EXPECT_EQ(value.ReadString(), "");
    EXPECT_FALSE(value.Exists());
    EXPECT_FALSE(value.Open(false)) << "the key is missing";
    EXPECT_FALSE(value.Set(platform::RegType::kString, "x")) << "no key open";

    ASSERT_TRUE(value.Open(true));
    // The length is given because the text holds a NUL; built from the literal alone, the string
    // would end after "ab". All five bytes are stored, and ReadString stops at the NUL.
    ASSERT_TRUE(value.Set(platform::RegType::kBinary, std::string("ab\0cd", 5)));
    value.Close();
    // Exists, ReadString and WriteText are called here after Close, so they don't rely on the
    // caller to open the key.
    EXPECT_TRUE(value.Exists());
    EXPECT_EQ(value.ReadString(), "ab");
    ASSERT_TRUE(value.WriteText(""));
    EXPECT_TRUE(value.Exists()) << "an empty text is still a value";
}

TEST_F(SettingsTest, FirstStartWritesTheDefaultsIntoOwnerOnlyFiles) {
    settings_->LoadGlobalSettings();

    for (const char* name : {"LastLogin", "AutoLogin", "LastSkin"}) {
        EXPECT_TRUE(Exists(std::string(kRegistryRoot) + "\\" + name)) << name;
    }
    // Read gives an empty text for a missing value too, so only the Exists checks above prove that
    // these defaults were written.
    EXPECT_EQ(Read("Software\\torvex\\LastLogin"), "");
    EXPECT_EQ(Read("Software\\torvex\\AutoLogin"), "");
    EXPECT_EQ(Read("Software\\torvex\\LastSkin"), "0");
    EXPECT_EQ(settings_->Slot(SettingSlot::kLastLogin), "");
    EXPECT_EQ(settings_->Slot(SettingSlot::kRememberedPassword), "");
    EXPECT_EQ(settings_->Slot(SettingSlot::kSkin), "0");

    for (const auto& entry : fs::recursive_directory_iterator(home_.Path())) {
        struct stat info {};
        ASSERT_EQ(::stat(entry.path().c_str(), &info), 0);
        // The mask drops the file type but keeps the special bits, so a set-user-id or sticky bit
        // would fail the comparison as well.
        EXPECT_EQ(info.st_mode & 07777, entry.is_directory() ? 0700u : 0600u) << entry.path();
    }
}

TEST_F(SettingsTest, StoredGlobalsAreKeptAndRead) {
    settings_->SaveUserSettings("LOGIN", "alice");
    settings_->SaveUserSettings("SKIN", "4");
    settings_->SaveUserSettings("AUTOL", "0123456789abcdef0123456789abcdef");

    // A new object has none of the slots that the saves above filled, so what it holds after
    // loading came from the store.
    Settings restarted(*registry_);
    restarted.LoadGlobalSettings();
    EXPECT_EQ(restarted.Slot(SettingSlot::kLastLogin), "alice");
    EXPECT_EQ(restarted.Slot(SettingSlot::kSkin), "4");
    EXPECT_EQ(restarted.Slot(SettingSlot::kRememberedPassword), "0123456789abcdef0123456789abcdef");
}

TEST_F(SettingsTest, CredentialsAreStoredEncipheredAndEmptyStaysEmpty) {
    // The store holds no settings key of its own here, so the default key is the one that
    // deciphers the value. The slot keeps the plain text.
    settings_->SaveUserSettings("AUTOL", "secret");
    std::string stored = Read("Software\\torvex\\AutoLogin");
    EXPECT_NE(stored, "secret");
    std::string plain;
    DecryptHexString(kDefaultSettingsKey, stored, plain);
    EXPECT_EQ(plain, "secret");
    EXPECT_EQ(settings_->Slot(SettingSlot::kRememberedPassword), "secret");

    // An empty password is stored as an empty text and not as the cipher text of one, yet the
    // value still exists.
    settings_->SaveUserSettings("AUTOL", "");
    EXPECT_TRUE(Exists("Software\\torvex\\AutoLogin"));
    EXPECT_EQ(Read("Software\\torvex\\AutoLogin"), "");
    EXPECT_EQ(settings_->Slot(SettingSlot::kRememberedPassword), "");

    // IMCY belongs to a user, so the login must be set before it is saved. Unlike the settings in
    // the table walked further below, it is stored enciphered.
    settings_->SetLogin("alice");
    settings_->SaveUserSettings("IMCY", "YWxpY2V8cHc=");
    std::string im = Read(settings_->UserKeyPath() + "\\IMCY");
    EXPECT_EQ(settings_->Decipher(im), "YWxpY2V8cHc=");
    EXPECT_NE(im, "YWxpY2V8cHc=");
}

TEST_F(SettingsTest, TheSettingsKeyComesFromTheStoreWhenItHoldsOne) {
    const std::string own_key(96, 'A');
    // Written before LoadGlobalSettings, which is the step that takes the key over; the later save
    // then enciphers with it.
    ASSERT_TRUE(RegValue("Software\\torvex\\SettingsKey", *registry_).WriteText(own_key));
    settings_->LoadGlobalSettings();
    EXPECT_EQ(settings_->SettingsKey(), own_key);

    settings_->SaveUserSettings("AUTOL", "secret");
    std::string plain;
    DecryptHexString(own_key, Read("Software\\torvex\\AutoLogin"), plain);
    EXPECT_EQ(plain, "secret");
}

TEST_F(SettingsTest, DamagedRememberedPasswordGivesAnEmptySlot) {
    std::string whole;
    EncryptToHexString(kDefaultSettingsKey, "secret", whole);
    // Four kinds of damage: text that is no hex, a cipher text cut off after 60 characters, one
    // with its first four characters replaced, and two whole ones joined by "ZZ".
    const std::string damaged[] = {"not hex at all", whole.substr(0, 60), "abcd" + whole.substr(4),
                                   whole + "ZZ" + whole};
    for (const std::string& text : damaged) {
        ASSERT_TRUE(RegValue("Software\\torvex\\AutoLogin", *registry_).WriteText(text));
        // A new object for each text, so the empty slot can't be left over from the round before.
        // Loading must not repair or remove the stored text.
        Settings settings(*registry_);
        settings.LoadGlobalSettings();
        EXPECT_EQ(settings.Slot(SettingSlot::kRememberedPassword), "") << text;
        EXPECT_EQ(Read("Software\\torvex\\AutoLogin"), text) << "left for the next sign-in";
    }
}

TEST_F(SettingsTest, NamesAreComparedExactlyAndUnknownOnesWriteNothing) {
    settings_->LoadGlobalSettings();
    settings_->SetLogin("alice");
    // Taken after LoadGlobalSettings, so that the defaults it writes are already part of the
    // picture.
    auto before = StoreFiles();
    for (const char* name : {"imcy", "skin", "Login", "autol", "dcco", "XYZ", "", "IMDND"}) {
        EXPECT_EQ(settings_->SaveUserSettings(name, "1"), SettingFollowUp::kNone) << name;
    }
    EXPECT_EQ(StoreFiles(), before);
    // Not even the user's key is created when a name is unknown.
    EXPECT_FALSE(registry_->KeyExists(settings_->UserKeyPath()));
    EXPECT_EQ(settings_->Slot(SettingSlot::kSkin), "0");
}

TEST_F(SettingsTest, PerUserSettingsGoBelowTheUsersKeyWithTheirSlots) {
    settings_->SetLogin("alice");
    EXPECT_EQ(settings_->UserKeyPath(), "Software\\torvex\\b6b818304a439f91fc90b3fe8dd35be8");
    // The key name is the same for both spellings, so the case of a login doesn't split a user's
    // settings in two.
    settings_->SetLogin("ALICE");
    EXPECT_EQ(settings_->UserKeyPath(), "Software\\torvex\\b6b818304a439f91fc90b3fe8dd35be8");

    // Goes through the table itself, so a new entry is tested without a change here, unless it has
    // a follow-up of its own.
    for (const UserSetting& setting : kUserSettings) {
        // The name is part of the value, so a setting that lands in another one's slot or registry
        // value is noticed.
        std::string value = std::string("v-") + setting.name;
        SettingFollowUp follow_up = settings_->SaveUserSettings(setting.name, value);
        EXPECT_EQ(Read(settings_->UserKeyPath() + "\\" + setting.name), value);
        if (setting.slot) {
            EXPECT_EQ(settings_->Slot(*setting.slot), value) << setting.name;
        }
        SettingFollowUp expected =
            std::string_view(setting.name) == "ICOS"   ? SettingFollowUp::kConnectionSpeed
            : std::string_view(setting.name) == "ICAO" ? SettingFollowUp::kWeatherStation
                                                       : SettingFollowUp::kNone;
        EXPECT_EQ(follow_up, expected) << setting.name;
    }

    // The loop above gave the table's slots values that begin with "v-", so a "1" in any slot
    // could only come from this call.
    settings_->SaveUserSettings("IDND", "1");
    for (size_t slot = 0; slot < kSettingSlotCount; ++slot) {
        EXPECT_NE(settings_->Slot(static_cast<SettingSlot>(slot)), "1") << "IDND has no slot";
    }

    settings_->SetLogin("bob");
    EXPECT_NE(settings_->UserKeyPath(), "Software\\torvex\\b6b818304a439f91fc90b3fe8dd35be8");
    EXPECT_EQ(Read(settings_->UserKeyPath() + "\\DCCO"), "") << "another user's key";
}

TEST_F(SettingsTest, FontSettingRoundTrip) {
    settings_->SetLogin("alice");
    const ChatFont font{255, 15, 3, -13, 0, 34, "Tahoma"};
    // Both the login and the font name end up as hex names in the path. The font is saved as
    // "SVC0_test" and loaded as "svc0_TEST", so its case makes no difference either.
    settings_->SaveFontSetting("SVC0_test", font);

    EXPECT_EQ(Read("Software\\torvex\\b6b818304a439f91fc90b3fe8dd35be8\\Fonts\\"
                   "21436a135b9d29c3a9be6f728095a8dc"),
              "MjU1fDE1fDN8LTEzfDB8MzR8VGFob21hfA==");  // '255|15|3|-13|0|34|Tahoma|'
    ChatFont read;
    ASSERT_TRUE(settings_->LoadFontSetting("svc0_TEST", read));
    EXPECT_EQ(read, font);

    // Changes the colour inside the stored text and leaves the other fields alone, as the face
    // name below shows.
    settings_->SetFontSettingColour("SVC0_test", 0x00ff00);
    ASSERT_TRUE(settings_->LoadFontSetting("SVC0_test", read));
    EXPECT_EQ(read.colour, 0x00ff00u);
    EXPECT_EQ(read.face_name, "Tahoma");

    settings_->SetFontSettingColour("SVC0_other", 7);
    // All fields have values of their own, so a failed load that wrote even one of them would
    // show.
    ChatFont untouched{1, 2, 3, 4, 5, 6, "keep"};
    EXPECT_FALSE(settings_->LoadFontSetting("SVC0_other", untouched)) << "colour alone saves none";
    EXPECT_EQ(untouched, (ChatFont{1, 2, 3, 4, 5, 6, "keep"}));
}

TEST_F(SettingsTest, ShortOrOddFontTextsFillWhatTheyHold) {
    settings_->SetLogin("alice");
    // A font starts with nines and "keep", and fields the text doesn't reach stay that way. The
    // bar at the end of "12|3|" opens an empty third field, which reads as 0, whereas "1|2" has no
    // third field and leaves the 9. Text behind the seventh field is ignored.
    struct Case {
        const char* stored;  // base64 of the text in the comment
        ChatFont expected;
    } cases[] = {
        {"MTJ8M3w=", {12, 3, 0, 9, 9, 9, "keep"}},     // "12|3|"
        {"eHx8LTV8OXk=", {0, 0, 0, 9, 9, 9, "keep"}},  // "x||-5|9y": no digits, an unsigned -5
        {"N3w4fDl8LTF8LTJ8LTN8QXJpYWx8ZXh0cmE=",       // "7|8|9|-1|-2|-3|Arial|extra"
         {7, 8, 9, -1, -2, -3, "Arial"}},
        {"MXwy!!!", {1, 2, 9, 9, 9, 9, "keep"}},  // "1|2" then not base64
    };
    for (const Case& c : cases) {
        // The last part of this path is the name that "SVC0_test" gave in the round trip above;
        // writing there directly gets texts into the store that SaveFontSetting would not produce.
        ASSERT_TRUE(RegValue(settings_->UserKeyPath() + "\\Fonts\\21436a135b9d29c3a9be6f728095a8dc",
                             *registry_)
                        .WriteText(c.stored));
        ChatFont font{9, 9, 9, 9, 9, 9, "keep"};
        ASSERT_TRUE(settings_->LoadFontSetting("SVC0_TEST", font)) << c.stored;
        EXPECT_EQ(font, c.expected) << c.stored;
    }
}

TEST_F(SettingsTest, AnotherProcessSeesWhatThisOneWrote) {
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child opens a registry of its own instead of using the one inherited from the parent. It
    // leaves through _exit, which skips destructors and exit handlers, so it doesn't delete the
    // temporary folder the parent still needs or go on with further tests.
    if (child == 0) {
        std::unique_ptr<platform::Registry> registry = platform::OpenRegistry();
        Settings settings(*registry);
        settings.LoadGlobalSettings();
        settings.SaveUserSettings("LOGIN", "from-child");
        settings.SaveUserSettings("AUTOL", "child-secret");
        ::_exit(0);
    }
    int status = 0;
    // Waiting first makes sure that the child has finished writing before the parent loads. A
    // child that crashed or ended with an error fails the test here.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    settings_->LoadGlobalSettings();
    EXPECT_EQ(settings_->Slot(SettingSlot::kLastLogin), "from-child");
    EXPECT_EQ(settings_->Slot(SettingSlot::kRememberedPassword), "child-secret");
}

}  // namespace
}  // namespace torvex
