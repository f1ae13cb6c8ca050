#include "tests/support/xvfb_display.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "platform/unique_fd.h"

namespace torvex::test {
namespace {

// How long the server may take to start on a loaded machine.
constexpr int kStartMs = 30000;
// Where the server finds the pipe it tells its display number on.
constexpr int kNumberFd = 200;

}  // namespace

XvfbDisplay::XvfbDisplay(const std::string& screen) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) {
        return;
    }
    platform::UniqueFd reading(ends[0]);
    platform::UniqueFd writing(ends[1]);
    const std::string fd_text = std::to_string(kNumberFd);
    pid_ = fork();
    if (pid_ == 0) {
        // The server writes its display number there once it takes clients.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        dup2(writing.get(), kNumberFd);
        execlp("Xvfb", "Xvfb", "-displayfd", fd_text.c_str(), "-screen", "0", screen.c_str(),
               "-nolisten", "tcp", "-noreset", static_cast<char*>(nullptr));
        _exit(127);
    }
    writing.reset();
    if (pid_ < 0) {
        return;
    }
    std::string number;
    char ch = 0;
    pollfd readable{reading.get(), POLLIN, 0};
    while (poll(&readable, 1, kStartMs) == 1 && read(reading.get(), &ch, 1) == 1 && ch != '\n') {
        number += ch;
    }
    if (!number.empty() && ch == '\n') {
        name_ = ":" + number;
    }
}

XvfbDisplay::~XvfbDisplay() {
    if (pid_ <= 0) {
        return;
    }
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
}

}  // namespace torvex::test
