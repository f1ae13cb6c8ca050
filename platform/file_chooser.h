#pragma once

#include <optional>
#include <string>

#include "platform/child_window.h"

namespace torvex::platform {

// The desktop's dialog for choosing one existing file to open.
class FileChooser {
public:
    virtual ~FileChooser() = default;

    // Runs the dialog modally with that title; the chosen file's path, or nullopt when the user
    // cancelled.
    virtual std::optional<std::string> ChooseFileToOpen(ChildWindow* owner,
                                                        const std::string& title) = 0;
};

}  // namespace torvex::platform
