#include "platform/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "platform/log.h"
#include "platform/private_folder.h"
#include "platform/registry.h"

namespace torvex::platform {
namespace {

// Every copy of the program shares this name; it means nothing beyond that.
constexpr char kInstanceName[] = "1E45EFCFDA8C2CF8D4FBA86797E804C6ADE9E46DBAB30837A3BC700E209956E2";

bool IsSet(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

}  // namespace

std::filesystem::path InstanceLockPath() {
    const std::string file = std::string(kInstanceName) + ".lock";
    if (!IsSet("TORVEX_HOME") && IsSet("XDG_RUNTIME_DIR")) {
        return std::filesystem::path(std::getenv("XDG_RUNTIME_DIR")) / file;
    }
    return TorvexHome() / file;
}

std::filesystem::path WindowPlaceFolder() {
    if (IsSet("XDG_RUNTIME_DIR")) {
        return std::getenv("XDG_RUNTIME_DIR");
    }
    return std::filesystem::temp_directory_path() / ("torvex-" + std::to_string(::getuid()));
}

WindowPlace TakeWindowPlace(const std::filesystem::path& folder) {
    struct stat state {};
    if (!MakePrivateFolder(folder) || ::stat(folder.c_str(), &state) != 0 ||
        state.st_uid != ::getuid()) {
        return {};
    }
    for (int place = 0; place < WindowPlace::kPlaces; ++place) {
        const std::string file = std::string(kInstanceName) + ".window" + std::to_string(place);
        if (std::unique_ptr<InstanceLock> lock = InstanceLock::Acquire(folder / file)) {
            return {place, std::move(lock)};
        }
    }
    return {};
}

std::unique_ptr<InstanceLock> InstanceLock::Acquire(const std::filesystem::path& path) {
    MakePrivateFolder(path.parent_path());
    // Close-on-exec: a program started from here (a browser for a link) must not inherit the
    // lock and keep the next start from running after this process has gone.
    UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd.valid()) {
        LogLine("cannot open the instance lock " + path.string() + ": " + std::strerror(errno));
        return nullptr;
    }
    int result;
    do {
        result = ::flock(fd.get(), LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        if (errno != EWOULDBLOCK) {
            LogLine("cannot lock " + path.string() + ": " + std::strerror(errno));
        }
        return nullptr;
    }
    // The file stays when the lock goes: removing it could pull it from under a copy that has
    // just opened it, and two copies would then lock two different files.
    return std::unique_ptr<InstanceLock>(new InstanceLock(std::move(fd)));
}

}  // namespace torvex::platform
