#include "tests/support/without_root.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/unique_fd.h"

namespace torvex::test {

namespace {

constexpr uid_t kNobody = 65534;

}  // namespace

std::string RunWithoutRoot(const std::function<std::string()>& body) {
    if (::geteuid() != 0) {
        return body();
    }
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        return "no pipe to the child";
    }
    platform::UniqueFd read_end(fds[0]);
    platform::UniqueFd write_end(fds[1]);
    const pid_t child = ::fork();
    if (child < 0) {
        return "cannot fork";
    }
    if (child == 0) {
        std::string outcome = "cannot give up root";
        if (::setgroups(0, nullptr) == 0 && ::setresgid(kNobody, kNobody, kNobody) == 0 &&
            ::setresuid(kNobody, kNobody, kNobody) == 0) {
            outcome = body();
        }
        static_cast<void>(::write(write_end.get(), outcome.data(), outcome.size()));
        ::_exit(0);
    }
    write_end.reset();
    std::string outcome;
    char buffer[256];
    ssize_t got = 0;
    while ((got = ::read(read_end.get(), buffer, sizeof buffer)) > 0) {
        outcome.append(buffer, static_cast<size_t>(got));
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status)) {
        return "the child did not end normally: " + outcome;
    }
    return outcome;
}

}  // namespace torvex::test
