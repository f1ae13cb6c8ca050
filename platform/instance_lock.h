#pragma once

#include <filesystem>
#include <memory>

#include "platform/unique_fd.h"

namespace torvex::platform {

// The lock file that every copy of the program with the same settings shares: in $TORVEX_HOME
// when that is set (so that copies kept apart by their settings folders run side by side), else
// in $XDG_RUNTIME_DIR, else in the settings folder (TorvexHome()).
std::filesystem::path InstanceLockPath();

// The program's single-instance lock, held until the object goes. It is an exclusive flock on
// the lock file, so the system drops it however the process ends: a crashed copy never keeps
// the next one from starting.
class InstanceLock {
public:
    // Takes the lock, making the file and its folder when missing. Null when another process
    // holds it (silently: that is the normal second start) or the file cannot be used (logged).
    static std::unique_ptr<InstanceLock> Acquire(const std::filesystem::path& path);

    virtual ~InstanceLock() = default;

    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

protected:
    // For stand-ins that hold no file.
    InstanceLock() = default;

private:
    explicit InstanceLock(UniqueFd fd) : fd_(std::move(fd)) {}

    UniqueFd fd_;
};

// Where the copies of the user's program on this machine, whatever their settings, tell each
// other where their main windows are: $XDG_RUNTIME_DIR, else a folder of the user's in the
// system's temporary folder.
std::filesystem::path WindowPlaceFolder();

// A place for the main window among the copies side by side (0 the rightmost), held while the
// lock is.
struct WindowPlace {
    static constexpr int kPlaces = 8;

    int place = 0;
    std::unique_ptr<InstanceLock> lock;
};

// The first place of the kPlaces that no running copy holds, each a lock file in the folder;
// place 0 without a lock when all are held or the folder is not the user's alone.
WindowPlace TakeWindowPlace(const std::filesystem::path& folder);

}  // namespace torvex::platform
