#include "tests/local_service/local_service_process.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>

#include "foundation/configuration_texts.h"
#include "foundation/md5.h"
#include "service/form_body.h"
#include "service/http_request.h"
#include "tests/support/loopback_networks.h"

namespace torvex::test {
namespace {

constexpr int kStartTimeoutMs = 10000;
// The service's exit status when another program holds one of its addresses.
constexpr int kExitAddressInUse = 3;
// How many other networks a first start tries when its addresses are held.
constexpr int kMoves = 5;

std::string Request(const std::string& url, const std::string& body, bool get) {
    HttpRequest request(0, nullptr, false);
    request.SetUrl(url);
    request.SetBody(body);
    request.SetMethod(get ? HttpRequest::kGet : HttpRequest::kPost);
    request.SetTimeouts(5000, 30000);
    if (!request.Start()) {
        return {};
    }
    return request.GetResponse();
}

// The lock file of network `network`, open for reading (all a lock needs). Readable by everyone:
// the suite runs as root and then, in part, as a user without rights, who must find the same
// files. Opened before it is made, since a world-writable sticky /tmp refuses O_CREAT on a file
// another user owns.
platform::UniqueFd OpenNetworkLock(int network) {
    const std::string path = "/tmp/torvex-loopback-" + std::to_string(network) + ".lock";
    platform::UniqueFd lock(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!lock.valid() && errno == ENOENT) {
        lock = platform::UniqueFd(open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644));
        if (lock.valid()) {
            fchmod(lock.get(), 0644);
        }
    }
    return lock;
}

}  // namespace

LocalServiceProcess::LocalServiceProcess() : data_((folder_.Path() / "data").string()) {
    TakeNetwork(static_cast<int>(getpid() % kServiceNetworks));
}

LocalServiceProcess::~LocalServiceProcess() {
    Stop();
}

void LocalServiceProcess::TakeNetwork(int first) {
    // Each test process takes a network no other one holds while it runs.
    network_lock_ = {};
    network_ = 0;
    for (int i = 0; i < kServiceNetworks && !network_lock_.valid(); ++i) {
        const int candidate = kFirstServiceNetwork + (first + i) % kServiceNetworks;
        platform::UniqueFd lock = OpenNetworkLock(candidate);
        if (lock.valid() && flock(lock.get(), LOCK_EX | LOCK_NB) == 0) {
            network_lock_ = std::move(lock);
            network_ = candidate;
        }
    }
}

bool LocalServiceProcess::Start(const std::vector<std::string>& extra) {
    return StartWithOptions([&extra] { return extra; });
}

bool LocalServiceProcess::StartWithOptions(
    const std::function<std::vector<std::string>()>& make_extra) {
    // A program that is no test of ours may hold an address of the network: a first start on
    // loopback moves to another network.
    for (int moves = 0;; ++moves) {
        const Outcome outcome = StartOnce(make_extra());
        if (outcome != Outcome::kAddressInUse || started_ || !listen_.empty() || moves == kMoves) {
            started_ = started_ || outcome == Outcome::kServing;
            return outcome == Outcome::kServing;
        }
        std::fprintf(stderr, "local service: an address of %s is held by another program\n",
                     Address(1).c_str());
        TakeNetwork(network_ - kFirstServiceNetwork + 1);
    }
}

LocalServiceProcess::Outcome LocalServiceProcess::StartOnce(const std::vector<std::string>& extra) {
    if (network_ == 0) {
        return Outcome::kFailed;
    }
    int ready[2];
    if (pipe2(ready, O_CLOEXEC) != 0) {
        return Outcome::kFailed;
    }
    platform::UniqueFd read_end(ready[0]);
    const std::string listen = listen_.empty() ? Address(1) : listen_;
    platform::UniqueFd space;
    if (!namespace_.empty()) {
        space =
            platform::UniqueFd(open(("/run/netns/" + namespace_).c_str(), O_RDONLY | O_CLOEXEC));
        if (!space.valid()) {
            return Outcome::kFailed;
        }
    }
    // Made before the fork: the child only execs.
    std::vector<const char*> arguments = {TORVEX_SERVICE_PROGRAM, "--data", data_.c_str(),
                                          "--listen", listen.c_str()};
    if (namespace_.empty()) {
        arguments.push_back("--test-control");
    }
    for (const std::string& option : extra) {
        arguments.push_back(option.c_str());
    }
    arguments.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
        // A test that dies does not leave its service behind.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        dup2(ready[1], STDOUT_FILENO);
        if (space.valid() && setns(space.get(), CLONE_NEWNET) != 0) {
            _exit(127);
        }
        execv(TORVEX_SERVICE_PROGRAM, const_cast<char* const*>(arguments.data()));
        _exit(127);
    }
    close(ready[1]);
    if (pid_ < 0) {
        return Outcome::kFailed;
    }
    // The program prints its "serving" line once every socket is bound.
    std::string seen;
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartTimeoutMs);
    while (seen.find('\n') == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd watched{read_end.get(), POLLIN, 0};
        if (left.count() <= 0 || poll(&watched, 1, static_cast<int>(left.count())) <= 0) {
            return Outcome::kFailed;
        }
        char buffer[256];
        const ssize_t got = read(read_end.get(), buffer, sizeof buffer);
        if (got <= 0) {
            return Ended();
        }
        seen.append(buffer, static_cast<size_t>(got));
    }
    return seen.starts_with("torvex-service: serving") ? Outcome::kServing : Outcome::kFailed;
}

LocalServiceProcess::Outcome LocalServiceProcess::Ended() {
    int status = 0;
    const pid_t ended = waitpid(pid_, &status, 0);
    pid_ = -1;
    return ended > 0 && WIFEXITED(status) && WEXITSTATUS(status) == kExitAddressInUse
               ? Outcome::kAddressInUse
               : Outcome::kFailed;
}

void LocalServiceProcess::PlaceIn(std::string network_namespace, std::string listen) {
    namespace_ = std::move(network_namespace);
    listen_ = std::move(listen);
}

void LocalServiceProcess::Kill() {
    if (pid_ <= 0) {
        return;
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

void LocalServiceProcess::Stop() {
    if (pid_ <= 0) {
        return;
    }
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

long LocalServiceProcess::PeakMemoryKib() const {
    if (pid_ <= 0) {
        return 0;
    }
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with("VmHWM:")) {
            return std::stol(line.substr(6));
        }
    }
    return 0;
}

std::string LocalServiceProcess::Address(int host) const {
    return "127.77." + std::to_string(network_) + "." + std::to_string(host);
}

std::string LocalServiceProcess::BaseUrl() const {
    return "http://" + (listen_.empty() ? Address(1) : listen_) + ":18080";
}

std::string LocalServiceProcess::Post(std::string_view operation, const std::string& body) const {
    // The service reads the built-in paths, as does a client without a configuration file.
    const std::string path = ConfigurationTexts::BuiltIn().Plain(operation);
    std::string answer = Request(BaseUrl() + "/" + path, body, false);
    UnwrapServiceAnswer(answer);
    return answer;
}

std::string LocalServiceProcess::Fetch(const std::string& path, const std::string& body,
                                       bool get) const {
    return Request(BaseUrl() + path, body, get);
}

std::string LocalServiceProcess::Control(const std::string& what, const std::string& body) const {
    return Fetch("/_control/" + what, body);
}

std::string LocalServiceProcess::ControlGet(const std::string& what_and_query) const {
    return Fetch("/_control/" + what_and_query, "", true);
}

std::string LocalServiceProcess::AddAccount(const std::string& login, const std::string& password,
                                            const std::string& first, const std::string& last,
                                            const std::string& aid) const {
    return Control("account", FormBody()
                                  .Add("login", login)
                                  .Add("password", password)
                                  .Add("first", first)
                                  .Add("last", last)
                                  .Add("aid", aid)
                                  .Text());
}

std::string SignInBody(const std::string& login, const std::string& password, const std::string& ip,
                       int port, bool hidden) {
    std::string digest;
    Md5Hex(password, digest);
    return FormBody()
        .Add("login", login)
        .Add("pwd", digest)
        .Add("ip", ip)
        .Add("port", port)
        .Add("timezone", "-60.-60")
        .Add("hidden", hidden ? "true" : "false")
        .Add("dns", "127.77.0.1")
        .Add("gateway", "127.77.0.1")
        .Add("domain", "")
        .Add("natip", ip)
        .Add("nattype", 1)
        .Add("natport", port)
        .Add("machinetype", 1)
        .Add("hairpin", 1)
        .Add("preserveport", 1)
        .Add("version", "2, 6, 37")
        .Text();
}

std::string Between(const std::string& text, const std::string& open, const std::string& close) {
    const size_t start = text.find(open);
    if (start == std::string::npos) {
        return {};
    }
    const size_t end = text.find(close, start + open.size());
    if (end == std::string::npos) {
        return {};
    }
    return text.substr(start + open.size(), end - start - open.size());
}

}  // namespace torvex::test
