#include "platform/program_start.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace torvex::platform {

bool StartProgram(const std::string& path, const std::vector<std::string>& arguments) {
    if (path.empty() || path.front() != '/' || ::access(path.c_str(), X_OK) != 0) {
        return false;
    }
    // Everything the child needs is made before the fork: after it, in a process of many
    // threads, only async-signal-safe calls are allowed.
    std::vector<std::string> texts{path};
    texts.insert(texts.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& text : texts) {
        argv.push_back(text.data());
    }
    argv.push_back(nullptr);
    const pid_t child = ::fork();
    if (child < 0) {
        return false;
    }
    if (child == 0) {
        // The grandchild runs the program; its parent ends at once, so init adopts it.
        const pid_t grandchild = ::fork();
        if (grandchild == 0) {
            ::setsid();
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::_exit(grandchild < 0 ? 1 : 0);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            return false;
        }
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace torvex::platform
