/*
 * Checks the helpers that read resources from the program and ask the system for folders, the user
 * name and file times. Two small guards keep the tests apart from the machine: one changes an
 * environment variable for a scope, the other owns a scratch folder on disk. The folder tests
 * build a small home below a scratch folder, point the variables at it, and only then call the
 * helper. Both guards undo their work in their destructors, so a failed check leaves nothing
 * behind for the next test.
 */
#include "foundation/resource_helpers.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace torvex {
namespace {

namespace fs = std::filesystem;

// Sets (or, with nullopt, unsets) an environment variable for one scope.
class ScopedEnvironment {
public:
    // Keeps only the pointer to the name, which must therefore outlive the object; the callers
    // pass literals.
    ScopedEnvironment(const char* name, std::optional<std::string> value) : name_(name) {
        if (const char* old = std::getenv(name)) {
            // Copied, because the text getenv returns may change or go away once the variable is
            // set again.
            old_ = old;
        }
        Apply(value);
    }
    // When the variable did not exist before, old_ is still empty and Apply removes the variable
    // instead of leaving it as an empty text.
    ~ScopedEnvironment() { Apply(old_); }

private:
    void Apply(const std::optional<std::string>& value) {
        if (value) {
            setenv(name_, value->c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }
    const char* name_;
    std::optional<std::string> old_;
};

// A fresh, empty folder below the test's temporary folder, removed afterwards. The folder is
// the process's own: tests run side by side, here and in other checkouts, share the temporary
// folder.
class ScratchFolder {
public:
    // Clears the path first, since an earlier run that had the same process id may have left files
    // there. Two objects alive at once need different names, or they would share one folder and
    // the first to go would delete it for both.
    explicit ScratchFolder(const std::string& name)
        : path_(fs::path(::testing::TempDir()) / (name + "-" + std::to_string(getpid()))) {
        fs::remove_all(path_);
        fs::create_directories(path_);
    }
    ~ScratchFolder() { fs::remove_all(path_); }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// The caller makes sure that four bytes are there from the given position. The top byte is widened
// to unsigned before its shift, because as an int a value of 128 or more would run into the sign
// bit. The bytes 24 08 00 00 (hex) give 0x0824, that is 2084.
uint32_t ReadLittleEndian32(const std::vector<uint8_t>& bytes, std::size_t at) {
    return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 |
           static_cast<uint32_t>(bytes[at + 3]) << 24;
}

TEST(ResourceHelpersTest, ReadsWholeSoundFromTheProgram) {
    const std::vector<uint8_t> wave = LoadResourceBytes(92, "WAVE");
    // A usual PCM header takes 44 bytes. The assertion ends the test here, so the reads below
    // can't run past a shorter buffer.
    ASSERT_GE(wave.size(), 44u);
    EXPECT_EQ(std::memcmp(wave.data(), "RIFF", 4), 0);
    EXPECT_EQ(std::memcmp(wave.data() + 8, "WAVE", 4), 0);
    // The RIFF length covers everything behind its first 8 bytes: nothing was cut off.
    EXPECT_EQ(ReadLittleEndian32(wave, 4) + 8, wave.size());
}

TEST(ResourceHelpersTest, ReadsTheTemplateArchiveTheBuildMade) {
    const std::vector<uint8_t> archive = LoadResourceBytes(370, "HTMLZIP");
    ASSERT_GE(archive.size(), 4u);
    // The signature of a ZIP entry's local header; an archive without entries would start
    // differently.
    EXPECT_EQ(std::memcmp(archive.data(), "PK\x03\x04", 4), 0);
    // ZIP keeps entry names uncompressed, so a search through the raw bytes finds them without
    // unpacking anything.
    const std::string bytes(archive.begin(), archive.end());
    EXPECT_NE(bytes.find("ABOUT.HTM"), std::string::npos);
    EXPECT_EQ(bytes.find("blank.htm"), std::string::npos) << "no test page ships";
    EXPECT_EQ(bytes.find("html/"), std::string::npos) << "entry names carry no folder";
}

TEST(ResourceHelpersTest, ReadsTheMessageStringsAsText) {
    std::string text;
    LoadResourceText(text, 363, "STRINGS");
    EXPECT_NE(text.find("10002|Connected to %1\r\n"), std::string::npos);
}

TEST(ResourceHelpersTest, MissingResourceGivesNothing) {
    // The old content shows that a failed load empties the text rather than leaving it alone.
    std::string text = "stale";
    LoadResourceText(text, 1, "WAVE");
    EXPECT_EQ(text, "");
    LoadResourceText(text, 92, "STRINGS");  // the id exists only for another type
    EXPECT_EQ(text, "");
    EXPECT_TRUE(LoadResourceBytes(363, "WAVE").empty());
    // Type names are compared with their case: 92 exists as "WAVE" but not as "wave".
    EXPECT_TRUE(LoadResourceBytes(92, "wave").empty());
}

TEST(ResourceHelpersTest, TempFolderEndsInASlash) {
    // An unset and an empty TMPDIR both lead to /tmp/, and a slash is added only where the value
    // has none at its end.
    const std::pair<std::optional<std::string>, std::string> cases[] = {
        {std::nullopt, "/tmp/"},
        {"", "/tmp/"},
        {"/var/tmp", "/var/tmp/"},
        {"/scratch/", "/scratch/"},
    };
    for (const auto& [tmpdir, expected] : cases) {
        // Made anew in each round, so TMPDIR is back at its own value before the next case sets
        // it.
        ScopedEnvironment environment("TMPDIR", tmpdir);
        std::string folder;
        GetTempFolder(folder);
        EXPECT_EQ(folder, expected) << tmpdir.value_or("(unset)");
    }
}

TEST(ResourceHelpersTest, KnowsTheUserAndTheProgramFolder) {
    std::string user;
    GetLoginUserName(user);
    EXPECT_FALSE(user.empty());

    // Unlike the temporary folder, this one comes without a slash at its end. The test program's
    // own file must be found in it.
    const std::string folder = GetProgramFolder();
    EXPECT_NE(folder.back(), '/');
    EXPECT_TRUE(fs::exists(fs::path(folder) / "torvex_tests_foundation")) << folder;
}

TEST(ResourceHelpersTest, DocumentsFolder) {
    struct Case {
        const char* what;
        const char* user_dirs;             // content of user-dirs.dirs, null for no file
        std::vector<const char*> folders;  // made below the home folder
        const char* expected;              // below the home folder; null: none found
    };
    // In the second case both folders exist, so taking the first line instead of the last would
    // give "Old/" and fail. Where the named folder is missing, the result falls back to Documents,
    // but only if that exists.
    const Case cases[] = {
        {"named by user-dirs",
         "# comment\nXDG_DOCUMENTS_DIR=\"$HOME/Papers\"\n",
         {"Papers"},
         "Papers/"},
        {"last line counts, escapes undone",
         "XDG_DOCUMENTS_DIR=\"$HOME/Old\"\nXDG_DOCUMENTS_DIR=\"$HOME/My \\\"Docs\\\"\"\n",
         {"Old", "My \"Docs\""},
         "My \"Docs\"/"},
        {"no user-dirs file", nullptr, {"Documents"}, "Documents/"},
        {"named folder missing",
         "XDG_DOCUMENTS_DIR=\"$HOME/Papers\"\n",
         {"Documents"},
         "Documents/"},
        {"other names ignored", "XDG_DESKTOP_DIR=\"$HOME/Desk\"\n", {"Desk"}, nullptr},
        {"none exists", "XDG_DOCUMENTS_DIR=\"$HOME/Papers\"\n", {}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchFolder home("documents_home");
        const fs::path config = home.path() / "config";
        fs::create_directories(config);
        if (c.user_dirs != nullptr) {
            // The unnamed stream is closed at the end of this statement, so the text is on disk
            // before the helper reads it.
            std::ofstream(config / "user-dirs.dirs") << c.user_dirs;
        }
        for (const char* folder : c.folders) {
            fs::create_directories(home.path() / folder);
        }
        ScopedEnvironment home_variable("HOME", home.path().string());
        ScopedEnvironment config_variable("XDG_CONFIG_HOME", config.string());

        // A failed search must return false and leave this text as it was.
        std::string out = "untouched";
        const bool found = GetMyDocumentsFolder(out);
        if (c.expected != nullptr) {
            EXPECT_TRUE(found);
            EXPECT_EQ(out, home.path().string() + "/" + c.expected);
        } else {
            EXPECT_FALSE(found);
            EXPECT_EQ(out, "untouched");
        }
    }
}

// Here XDG_CONFIG_HOME is the home folder itself, so user-dirs.dirs lies directly in it. The named
// folder is outside that home, which shows that a path without $HOME is taken as it stands.
TEST(ResourceHelpersTest, DocumentsFolderMayBeAnAbsolutePath) {
    ScratchFolder home("documents_home");
    ScratchFolder papers("documents_elsewhere");
    std::ofstream(home.path() / "user-dirs.dirs")
        << "XDG_DOCUMENTS_DIR=\"" << papers.path().string() << "\"\n";
    ScopedEnvironment home_variable("HOME", home.path().string());
    ScopedEnvironment config_variable("XDG_CONFIG_HOME", home.path().string());

    std::string out;
    EXPECT_TRUE(GetMyDocumentsFolder(out));
    EXPECT_EQ(out, papers.path().string() + "/");
}

TEST(ResourceHelpersTest, FileModifiedTimeIsLocalTime) {
    ScratchFolder folder("modified_time");
    const fs::path file = folder.path() / "daily.cvd";
    std::ofstream(file) << "x";
    // The tm fields count years from 1900 and months from 0, so month 1 is February and comes back
    // as 2 below.
    std::tm written{};
    written.tm_year = 2007 - 1900;
    written.tm_mon = 1;
    written.tm_mday = 3;
    written.tm_hour = 14;
    written.tm_min = 5;
    written.tm_sec = 9;
    // Leaves it to mktime to find out whether daylight saving applies. The moment is built in the
    // machine's own zone and read back in it, so the test doesn't depend on which zone that is.
    written.tm_isdst = -1;
    const timespec times[2] = {{std::mktime(&written), 0}, {std::mktime(&written), 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);

    LocalFileTime time{};
    ASSERT_TRUE(GetFileModifiedTime(file.string(), time));
    EXPECT_EQ(time.month, 2u);
    EXPECT_EQ(time.day, 3u);
    EXPECT_EQ(time.year, 2007u);
    EXPECT_EQ(time.hour, 14u);
    EXPECT_EQ(time.minute, 5u);
    EXPECT_EQ(time.second, 9u);

    // The initialiser follows the order of the fields, with the year third and the second last. A
    // missing file must leave them unchanged.
    LocalFileTime untouched{1, 2, 3, 4, 5, 6};
    EXPECT_FALSE(GetFileModifiedTime((folder.path() / "missing").string(), untouched));
    EXPECT_EQ(untouched.year, 3u);
    EXPECT_EQ(untouched.second, 6u);
}

}  // namespace
}  // namespace torvex
