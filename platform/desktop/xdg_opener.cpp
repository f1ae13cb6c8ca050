#include "platform/desktop/xdg_opener.h"

#include <glib.h>

namespace torvex::platform {

bool XdgOpener::Launch(const std::string& link) {
    std::string program = program_;
    std::string argument = link;
    char* argv[] = {program.data(), argument.data(), nullptr};
    // Without G_SPAWN_DO_NOT_REAP_CHILD the child is reaped for us.
    const auto flags = static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL |
                                                G_SPAWN_STDERR_TO_DEV_NULL);
    GError* error = nullptr;
    const bool started =
        g_spawn_async(nullptr, argv, nullptr, flags, nullptr, nullptr, nullptr, &error) != FALSE;
    if (error != nullptr) {
        g_error_free(error);
    }
    if (!started && teller_ != nullptr) {
        teller_->Show(nullptr, "torvex",
                      "No program could be started to open " + link + ".\n\nThe program " +
                          program_ + " (from xdg-utils) opens links in your browser.",
                      MessageIcon::kError, MessageButtons::kOk);
    }
    return started;
}

}  // namespace torvex::platform
