#pragma once

#include <string>
#include <utility>

#include "platform/message_box.h"
#include "platform/opener.h"

namespace torvex::platform {

// Hands links to the desktop's opener program, which picks the user's browser or mail program.
// When the program cannot be started the user is told so in a message box, when one is given.
class XdgOpener : public Opener {
public:
    explicit XdgOpener(std::string program = "xdg-open", MessageBox* teller = nullptr)
        : program_(std::move(program)), teller_(teller) {}

protected:
    // Starts the program with the link as its only argument, without a shell in between, and
    // does not wait for it.
    bool Launch(const std::string& link) override;

private:
    std::string program_;
    MessageBox* teller_;
};

}  // namespace torvex::platform
