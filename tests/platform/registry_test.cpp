/*
 * Exercises FileRegistry, a store of keys and typed values kept in files, together with the format
 * of those files and the folders that the environment selects. The fixture opens a store in a
 * temporary folder; the tests write through it and then read back through the same object, through
 * a second one or straight from the disk. Further tests feed cut, altered and hand-made files to
 * DecodeValues. The last one forks writers that share the store with the reading parent process.
 */
#include "platform/registry.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <ostream>
#include <string>

#include "platform/file_registry.h"
#include "platform/registry_format.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_folder.h"

namespace torvex::platform {

// GoogleTest finds this by argument-dependent lookup in the namespace of RegData, so it has to
// stand outside the unnamed namespace.
void PrintTo(const RegData& data, std::ostream* out) {
    *out << "type " << static_cast<uint32_t>(data.type) << " \"" << data.bytes << "\"";
}

namespace {

namespace fs = std::filesystem;

constexpr char kRoot[] = "Software\\torvex";

// The terminating NUL is part of the stored bytes, so the text "1" is a value of two bytes, and
// comparisons include it.
RegData Text(const std::string& text) {
    return {RegType::kString, text + '\0'};
}

class FileRegistryTest : public ::testing::Test {
protected:
    fs::path StoreFolder() const { return temp_.Path() / "registry"; }

    // Must be declared before registry_, whose initializer calls StoreFolder and so reads this
    // member.
    testing::TempFolder temp_;
    FileRegistry registry_{StoreFolder()};
};

TEST_F(FileRegistryTest, NamesCompareWithoutCaseAndKeepTheFirstWritersCase) {
    EXPECT_FALSE(registry_.KeyExists(kRoot));
    // Setting a value does not create the key; CreateKey has to come first.
    EXPECT_FALSE(registry_.SetValue(kRoot, "LastSkin", Text("1"))) << "key missing";
    ASSERT_TRUE(registry_.CreateKey(kRoot));
    EXPECT_TRUE(registry_.KeyExists("SOFTWARE\\TorVex"));
    EXPECT_TRUE(registry_.KeyExists("\\Software\\\\torvex\\")) << "empty parts are ignored";

    ASSERT_TRUE(registry_.SetValue(kRoot, "LastSkin", Text("1")));
    ASSERT_TRUE(registry_.SetValue("software\\TORVEX", "LASTSKIN", Text("2")));
    EXPECT_EQ(registry_.QueryValue(kRoot, "lastskin"), Text("2"));
    // A missing value and a missing key both read as nullopt.
    EXPECT_EQ(registry_.QueryValue(kRoot, "Missing"), std::nullopt);
    EXPECT_EQ(registry_.QueryValue("Software\\other", "LastSkin"), std::nullopt);

    // Decodes the file itself, because a query would find one match and not reveal a second entry
    // that differs only in case.
    auto file = DecodeValues([&] {
        std::ifstream in(*registry_.ValuesFile(kRoot), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }());
    ASSERT_TRUE(file);
    ASSERT_EQ(file->size(), 1u) << "one value, not two";
    EXPECT_EQ((*file)[0].name, "LastSkin");
}

TEST_F(FileRegistryTest, KeepsEveryTypeAndAnyBytes) {
    ASSERT_TRUE(registry_.CreateKey(kRoot));
    // The lengths are given explicitly, since a plain literal would end at its first NUL. The
    // third value imitates the "end" line that closes a registry file, and the last one is a
    // string without even a terminator.
    const RegData values[] = {
        {RegType::kString, std::string("two\0parts\n", 10)},
        {RegType::kDword, std::string("\x01\x00\x00\x80", 4)},
        {RegType::kBinary, std::string("end 0000\n\0\xff", 11)},
        {RegType::kString, ""},
    };
    for (size_t i = 0; i < std::size(values); ++i) {
        ASSERT_TRUE(registry_.SetValue(kRoot, "v" + std::to_string(i), values[i]));
    }
    ASSERT_TRUE(registry_.SetValue(kRoot, std::string("odd\nname\0", 9), Text("x")));

    // A second object on the same folder has to get the values from the files and not from the
    // first one's memory.
    FileRegistry reopened(StoreFolder());
    for (size_t i = 0; i < std::size(values); ++i) {
        EXPECT_EQ(reopened.QueryValue(kRoot, "V" + std::to_string(i)), values[i]) << i;
    }
    EXPECT_EQ(reopened.QueryValue(kRoot, std::string("ODD\nNAME\0", 9)), Text("x"));
}

// Key names come from logins and chat settings; none may reach outside its own folder or be
// mistaken for the store's own files.
TEST_F(FileRegistryTest, KeyNamesStayInsideTheStore) {
    // Path steps, the store's own file names, slashes, an escape that spells two dots, and bytes
    // that are not valid UTF-8.
    const char* names[] = {"..", ".", ".values", ".lock", "a/b", "/etc", "%2E%2E", "\xe9t\xe9"};
    ASSERT_TRUE(registry_.CreateKey(kRoot));
    ASSERT_TRUE(registry_.SetValue(kRoot, "Kept", Text("yes")));
    for (const char* name : names) {
        std::string key = std::string(kRoot) + "\\" + name;
        ASSERT_TRUE(registry_.CreateKey(key)) << name;
        ASSERT_TRUE(registry_.SetValue(key, "Own", Text(name))) << name;
    }
    // Runs after all the writes. Each key holds its own name, so two names that ended in the same
    // folder, such as ".." and "%2E%2E", would show as a wrong value here.
    for (const char* name : names) {
        std::string key = std::string(kRoot) + "\\" + name;
        EXPECT_EQ(registry_.QueryValue(key, "Own"), Text(name)) << name;
        fs::path file = *registry_.ValuesFile(key);
        // rfind from position 0 tests for a prefix. The path is resolved first, so that a ".." in
        // it cannot hide behind the store's folder name.
        EXPECT_EQ(fs::weakly_canonical(file).string().rfind(StoreFolder().string(), 0), 0u)
            << name << " -> " << file;
    }
    EXPECT_EQ(registry_.QueryValue(kRoot, "Kept"), Text("yes"));
    EXPECT_FALSE(registry_.CreateKey(std::string(kRoot) + "\\" + std::string(200, '%')))
        << "too long for a folder name";
}

TEST_F(FileRegistryTest, FilesAndFoldersAreOwnerOnly) {
    // With the mask at 0 the modes seen below are those the store asked for; a strict mask would
    // hide a mode that is too wide. The results go into a bool, so that the old mask is back
    // before any assertion can leave the test.
    mode_t old_mask = ::umask(0);
    bool created = registry_.CreateKey("Software\\torvex\\Fonts") &&
                   registry_.SetValue("Software\\torvex\\Fonts", "f", Text("x"));
    ::umask(old_mask);
    ASSERT_TRUE(created);

    auto mode = [](const fs::path& path) {
        // EXPECT and not ASSERT, because a fatal assertion returns without a value, which a lambda
        // with a result cannot do.
        struct stat info {};
        EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
        return info.st_mode & 07777;
    };
    // The keys were created in mixed case, but their folders are in lower case.
    for (fs::path folder : {StoreFolder(), StoreFolder() / "software",
                            StoreFolder() / "software" / "torvex" / "fonts"}) {
        EXPECT_EQ(mode(folder), 0700u) << folder;
    }
    EXPECT_EQ(mode(*registry_.ValuesFile("Software\\torvex\\Fonts")), 0600u);
    EXPECT_EQ(mode(StoreFolder() / ".lock"), 0600u);
}

TEST_F(FileRegistryTest, DamagedFileReadsAsEmptyAndIsReplacedByTheNextWrite) {
    ASSERT_TRUE(registry_.CreateKey(kRoot));
    ASSERT_TRUE(registry_.SetValue(kRoot, "LastLogin", Text("someone")));
    ASSERT_TRUE(registry_.SetValue(kRoot, "LastSkin", Text("3")));
    fs::path file = *registry_.ValuesFile(kRoot);
    // Half a file fails to decode as a whole, so even a value stored before the cut is gone. The
    // next write starts from an empty key, which is why LastLogin stays missing after it.
    fs::resize_file(file, fs::file_size(file) / 2);

    EXPECT_EQ(registry_.QueryValue(kRoot, "LastLogin"), std::nullopt);
    ASSERT_TRUE(registry_.SetValue(kRoot, "LastSkin", Text("4")));
    EXPECT_EQ(registry_.QueryValue(kRoot, "LastSkin"), Text("4"));
    EXPECT_EQ(registry_.QueryValue(kRoot, "LastLogin"), std::nullopt);
}

TEST(RegistryFormatTest, RejectsEveryCutAndChangedFile) {
    std::string whole = EncodeValues(
        {{"LastLogin", Text("someone")}, {"Bin", {RegType::kBinary, std::string("\0\n9", 3)}}});
    ASSERT_TRUE(DecodeValues(whole));
    // Goes through every shorter prefix, the empty one included.
    for (size_t length = 0; length < whole.size(); ++length) {
        EXPECT_FALSE(DecodeValues(whole.substr(0, length))) << "cut at " << length;
    }
    for (size_t at = 0; at < whole.size(); ++at) {
        std::string changed = whole;
        // Flips one bit. Many digits remain digits, as when 1 becomes 5, so a change to a count, a
        // length or the checksum can still look well formed and must be caught by its value.
        changed[at] ^= 0x04;
        EXPECT_FALSE(DecodeValues(changed)) << "changed at " << at;
    }
}

// A file made by hand with a sound checksum (FNV-1a, 64 bits, of all before "end ") must still
// not be trusted for its lengths.
std::string Seal(const std::string& body) {
    uint64_t hash = 14695981039346656037ull;
    // The bytes are taken as unsigned, since a negative char would spread its sign over the upper
    // bits of the hash. The product wraps modulo 2^64, as the algorithm requires.
    for (unsigned char byte : body) {
        hash = (hash ^ byte) * 1099511628211ull;
    }
    // Sixteen hexadecimal digits, padded with zeros, and the terminator.
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return body + "end " + text + "\n";
}

TEST(RegistryFormatTest, RejectsLengthsBeyondTheFileEvenWithAGoodChecksum) {
    // The body has one value of type 1 with a name of 4 bytes and data of 2, which follow joined
    // as "nameab". That it decodes shows that the rejections below are not due to the seal.
    ASSERT_TRUE(DecodeValues(Seal("torvex-registry 1\n1\n1 4 2\nnameab\n"))) << "the seal is sound";
    // In turn: data longer than the file, a name length of 2^64 - 1 that would wrap if added to a
    // position, a count too large for 64 bits, type 7, and a negative count.
    const char* bodies[] = {
        "torvex-registry 1\n1\n1 5 99999999999\nname\n",
        "torvex-registry 1\n1\n1 18446744073709551615 0\n\n",
        "torvex-registry 1\n99999999999999999999\n",
        "torvex-registry 1\n1\n7 1 1\nab\n",
        "torvex-registry 1\n-1\n",
    };
    for (const char* body : bodies) {
        EXPECT_FALSE(DecodeValues(Seal(body))) << body;
    }
}

TEST(TorvexHomeTest, SettingsAndDataFollowTorvexHomeThenXdgThenHome) {
    // TORVEX_HOME, if not empty, decides both folders, with the data in a subfolder. Otherwise the
    // settings follow HOME alone and XDG_DATA_HOME moves only the data; an empty variable counts
    // as one that is not set.
    const struct {
        const char* torvex_home;
        const char* xdg_data_home;
        const char* settings;
        const char* data;
    } cases[] = {
        {"/tmp/th", "/tmp/xdg", "/tmp/th", "/tmp/th/data"},
        {"", "/tmp/xdg", "/home/someone/.config/torvex", "/tmp/xdg/torvex"},
        {nullptr, "", "/home/someone/.config/torvex", "/home/someone/.local/share/torvex"},
        {nullptr, nullptr, "/home/someone/.config/torvex", "/home/someone/.local/share/torvex"},
    };
    testing::ScopedEnv home("HOME", "/home/someone");
    for (const auto& c : cases) {
        testing::ScopedEnv torvex_home("TORVEX_HOME", c.torvex_home);
        testing::ScopedEnv xdg("XDG_DATA_HOME", c.xdg_data_home);
        EXPECT_EQ(TorvexHome(), fs::path(c.settings));
        EXPECT_EQ(TorvexDataHome(), fs::path(c.data));
    }
}

// Writers in other processes: each change is seen whole by readers, none is lost, and a writer
// killed in the middle of a change leaves the old value or the new one.
TEST_F(FileRegistryTest, OtherProcessesSeeWholeChangesOnly) {
    ASSERT_TRUE(registry_.CreateKey(kRoot));
    const std::string small = "small";
    // The two values differ greatly in length, so a reader that caught a write halfway would see
    // neither of them.
    const std::string large(200000, 'L');
    ASSERT_TRUE(registry_.SetValue(kRoot, "Big", Text(small)));

    pid_t counters[2];
    for (int child = 0; child < 2; ++child) {
        counters[child] = ::fork();
        ASSERT_GE(counters[child], 0);
        if (counters[child] == 0) {
            // The child opens the store for itself and leaves through _exit, which runs none of
            // the parent's destructors or test reporting in the copy.
            FileRegistry own(StoreFolder());
            bool ok = true;
            for (int i = 0; i < 30; ++i) {
                // SetValue stands before ok, so all 30 writes are tried even after one has failed.
                ok = own.SetValue(kRoot, "C" + std::to_string(child) + "_" + std::to_string(i),
                                  Text("x")) &&
                     ok;
            }
            ::_exit(ok ? 0 : 1);
        }
    }
    // Kills the endless writer however the test ends.
    struct Flipper {
        pid_t pid = -1;
        ~Flipper() {
            // Only a real child may be signalled: kill with -1 would reach every process it is
            // allowed to, and with 0 the whole process group.
            if (pid > 0) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, nullptr, 0);
            }
        }
    } flipper;
    flipper.pid = ::fork();
    ASSERT_GE(flipper.pid, 0);
    if (flipper.pid == 0) {
        FileRegistry own(StoreFolder());
        for (unsigned i = 0;; ++i) {
            // Even rounds write the small value and odd rounds the large one, until the parent
            // kills the process.
            own.SetValue(kRoot, "Big", Text(i % 2 ? large : small));
        }
    }

    for (int read = 0; read < 300; ++read) {
        std::optional<RegData> seen = registry_.QueryValue(kRoot, "Big");
        // A change must never make the value vanish for a moment either.
        ASSERT_TRUE(seen) << "read " << read;
        ASSERT_TRUE(*seen == Text(small) || *seen == Text(large)) << "read " << read;
    }
    ::kill(flipper.pid, SIGKILL);
    ::waitpid(flipper.pid, nullptr, 0);
    // The child has been reaped, so its number may be given to another process; the destructor
    // must not signal it again.
    flipper.pid = -1;
    // The kill can fall in the middle of a write. The value must still be whole, and the dead
    // writer must not block the store.
    std::optional<RegData> last = registry_.QueryValue(kRoot, "Big");
    ASSERT_TRUE(last);
    EXPECT_TRUE(*last == Text(small) || *last == Text(large));

    for (pid_t child : counters) {
        int status = 0;
        ::waitpid(child, &status, 0);
        // The exit code means something only after a normal exit, so that is tested first.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    // All values of a key share one file, so each writer has to read and rewrite what the others
    // stored. Two writers at once without a lock would drop some of these 60 names.
    for (int child = 0; child < 2; ++child) {
        for (int i = 0; i < 30; ++i) {
            std::string name = "C" + std::to_string(child) + "_" + std::to_string(i);
            EXPECT_EQ(registry_.QueryValue(kRoot, name), Text("x")) << name;
        }
    }
}

}  // namespace
}  // namespace torvex::platform
