// What the other IM networks' table asks of the core.

#include <mutex>

#include "core/app_core.h"
#include "im/im_account.h"

namespace torvex {

bool AppCore::TakesEvents() {
    std::lock_guard lock(event_sink_lock_);
    return event_sink_.IsInstalled();
}

std::string AppCore::ImPluginFolder() const {
    return ImPluginFolderIn(program_folder_);
}

std::string AppCore::NudgeSoundPath() const {
    return program_folder_ + "/buzz.wav";
}

}  // namespace torvex
