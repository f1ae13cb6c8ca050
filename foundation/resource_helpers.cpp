/*
 * Reads resources packed into the program and finds the user's name, folders and file times on a
 * POSIX system. The lookups with several sources try them in a fixed order: environment variables,
 * the account database, the XDG user-dirs file or a built-in default. The helpers at the top
 * return an empty text or nullopt for a missing answer, which lets the public functions move on to
 * the next source.
 */
#include "foundation/resource_helpers.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>

#include "foundation/text_helpers.h"
#include "platform/resources.h"

namespace torvex {
namespace {

namespace fs = std::filesystem;

// The value of an environment variable, or "" when it is unset.
std::string Environment(const char* name) {
    // getenv returns null for an unset variable, and a std::string must not be built from null.
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// The account database's entry for the user the program runs as.
struct Account {
    std::string name;
    std::string home;
};

std::optional<Account> OwnAccount() {
    // sysconf gives -1 when the system names no limit, so the buffer gets at least 16384 bytes.
    const long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(static_cast<std::size_t>(std::max(suggested, 16384L)));
    passwd entry{};
    passwd* found = nullptr;
    // A user without an entry is no error for getpwuid_r: it returns 0 and leaves found null, so
    // both are tested.
    if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 ||
        found == nullptr) {
        return std::nullopt;
    }
    // The fields of entry point into buffer, which ends with this function, so they are copied
    // into strings here.
    return Account{found->pw_name != nullptr ? found->pw_name : "",
                   found->pw_dir != nullptr ? found->pw_dir : ""};
}

std::string HomeFolder() {
    std::string home = Environment("HOME");
    // An empty HOME counts as unset, and the account's home folder takes its place.
    if (home.empty()) {
        if (std::optional<Account> account = OwnAccount()) {
            home = account->home;
        }
    }
    return home;
}

// The shell value of a user-dirs line: double quotes removed, backslash escapes undone.
std::string Unquote(std::string_view value) {
    if (value.size() < 2 || value.front() != '"' || value.back() != '"') {
        return std::string(value);
    }
    std::string text;
    for (std::size_t i = 1; i + 1 < value.size(); ++i) {
        // The bound keeps the closing quote out of reach: a backslash right before it is kept as a
        // plain character. Elsewhere the backslash is dropped and the next character taken as it
        // is, so "a\$b" in quotes gives a$b.
        if (value[i] == '\\' && i + 2 < value.size()) {
            ++i;
        }
        text += value[i];
    }
    return text;
}

// The documents folder the XDG user-dirs file names, or "" when it names none. The file is
// written for the shell to source, so the last line that sets the folder counts.
std::string XdgDocumentsFolder(const std::string& home) {
    std::string config = Environment("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME is ignored in favour of ~/.config.
    if (config.empty() || config.front() != '/') {
        if (home.empty()) {
            return "";
        }
        config = home + "/.config";
    }
    std::ifstream file(config + "/user-dirs.dirs");
    constexpr std::string_view kKey = "XDG_DOCUMENTS_DIR=";
    std::string folder;
    for (std::string line; std::getline(file, line);) {
        Trim(line, " \t\r");
        if (!StartsWith(line, kKey)) {
            continue;
        }
        const std::string value = Unquote(std::string_view(line).substr(kKey.size()));
        // With home /home/u, "$HOME/Docs" loses its first five characters and becomes
        // /home/u/Docs. A name such as "$HOMEX" does not match, and values that are neither below
        // $HOME nor absolute leave the folder found so far.
        if (value == "$HOME" || StartsWith(value, "$HOME/")) {
            if (!home.empty()) {
                folder = home + value.substr(5);
            }
        } else if (StartsWith(value, "/")) {
            folder = value;
        }
    }
    return folder;
}

}  // namespace

void LoadResourceText(std::string& out, uint16_t id, std::string_view type) {
    const auto bytes = platform::ProgramResources().Find(type, id);
    if (!bytes) {
        out.clear();
        return;
    }
    out.assign(reinterpret_cast<const char*>(bytes->data()), bytes->size());
}

std::vector<uint8_t> LoadResourceBytes(uint16_t id, std::string_view type) {
    const auto bytes = platform::ProgramResources().Find(type, id);
    if (!bytes) {
        return {};
    }
    return std::vector<uint8_t>(bytes->begin(), bytes->end());
}

void GetTempFolder(std::string& out) {
    std::string folder = Environment("TMPDIR");
    if (folder.empty()) {
        folder = "/tmp/";
    }
    if (folder.back() != '/') {
        folder += '/';
    }
    out = folder;
}

void GetLoginUserName(std::string& out) {
    // The account database comes before USER, which is only an environment variable and need not
    // match the effective user.
    if (std::optional<Account> account = OwnAccount(); account && !account->name.empty()) {
        out = account->name;
        return;
    }
    if (std::string user = Environment("USER"); !user.empty()) {
        out = user;
    }
}

bool GetMyDocumentsFolder(std::string& out) {
    const std::string home = HomeFolder();
    std::vector<std::string> candidates;
    if (std::string xdg = XdgDocumentsFolder(home); !xdg.empty()) {
        candidates.push_back(xdg);
    }
    if (!home.empty()) {
        candidates.push_back(home + "/Documents");
    }
    for (std::string& folder : candidates) {
        // With an error_code, is_directory returns false for a missing or unreadable folder
        // instead of throwing, and the next candidate gets its turn.
        std::error_code error;
        if (!fs::is_directory(folder, error)) {
            continue;
        }
        if (folder.back() != '/') {
            folder += '/';
        }
        out = folder;
        return true;
    }
    return false;
}

std::string GetProgramFolder() {
    std::error_code error;
    const fs::path program = fs::read_symlink("/proc/self/exe", error);
    if (!error) {
        return program.parent_path().string();
    }
    // Without /proc the folder the program started in is the best guess left.
    return fs::current_path(error).string();
}

bool GetFileModifiedTime(const std::string& path, LocalFileTime& time) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) {
        return false;
    }
    std::tm local{};
    if (localtime_r(&info.st_mtime, &local) == nullptr) {
        return false;
    }
    // tm counts months from 0 and years from 1900: tm_mon 0 and tm_year 100 become month 1 of
    // 2000.
    time = {static_cast<uint32_t>(local.tm_mon + 1),     static_cast<uint32_t>(local.tm_mday),
            static_cast<uint32_t>(local.tm_year + 1900), static_cast<uint32_t>(local.tm_hour),
            static_cast<uint32_t>(local.tm_min),         static_cast<uint32_t>(local.tm_sec)};
    return true;
}

}  // namespace torvex
