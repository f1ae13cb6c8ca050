// Measures the local service's sign-in: makes accounts with contacts each, starts the service on
// them and signs every account in from several threads at once. Prints sign-ins per second and
// the median and 99th-percentile answer times. Not run by the tests.
//
// With --burst every sign-in is opened at the same moment instead, each on a socket of its own
// from one of a thousand local addresses, as many users would: prints how many were signed in,
// refused ("503") and left without an answer, and the answer times. Fails when any is left
// without an answer.
//
//   torvex_service_benchmark [--accounts N] [--contacts M] [--threads T] [--listen ADDR] [--burst]
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "core/foundation/make_uuid.h"
#include "core/foundation/text_helpers.h"
#include "platform/unique_fd.h"
#include "service/form_body.h"
#include "service/http_request.h"
#include "tools/local_service/database.h"
#include "tools/local_service/service_data.h"

namespace torvex::local_service {
namespace {

using Clock = std::chrono::steady_clock;

struct Settings {
    int accounts = 1000;
    int contacts = 50;
    int threads = 8;
    std::string listen = "127.77.250.1";
    bool burst = false;
};

std::string Login(int index) {
    return Format("user%05d", index);
}

void MakeAccounts(const std::string& data, const Settings& settings) {
    Database db(data + "/service.db");
    Transaction transaction(db);
    std::vector<int64_t> ids;
    for (int i = 0; i < settings.accounts; ++i) {
        Account account;
        account.login = Login(i);
        account.password_md5 = PasswordDigest("password");
        char uuid[UuidGenerator::kTextSize];
        MakeUuid(uuid);
        account.aid = ToUpper(uuid);
        account.first_name = "User";
        account.last_name = std::to_string(i);
        account.display_name = account.login;
        ids.push_back(CreateAccount(db, account));
    }
    // Each account is linked to the next contacts/2 ones, and so to as many before it.
    for (int i = 0; i < settings.accounts; ++i) {
        for (int step = 1; step <= settings.contacts / 2; ++step) {
            LinkContacts(db, ids[i], ids[(i + step) % settings.accounts]);
        }
    }
    transaction.Commit();
}

pid_t StartService(const std::string& data, const std::string& listen) {
    int ready[2];
    if (pipe(ready) != 0) {
        return -1;
    }
    const pid_t pid = fork();
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        dup2(ready[1], STDOUT_FILENO);
        execl(TORVEX_SERVICE_PROGRAM, TORVEX_SERVICE_PROGRAM, "--data", data.c_str(), "--listen",
              listen.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(ready[1]);
    pollfd watched{ready[0], POLLIN, 0};
    char buffer[256];
    const bool started = poll(&watched, 1, 10000) > 0 && read(ready[0], buffer, sizeof buffer) > 0;
    close(ready[0]);
    if (!started && pid > 0) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        return -1;
    }
    return pid;
}

std::string SignInBody(int index, const std::string& listen) {
    std::string digest = PasswordDigest("password");
    return FormBody()
        .Add("login", Login(index))
        .Add("pwd", digest)
        .Add("ip", listen)
        .Add("port", 50000 + index % 10000)
        .Add("timezone", "0.0")
        .Add("hidden", "false")
        .Add("dns", listen)
        .Add("gateway", listen)
        .Add("domain", "")
        .Add("natip", listen)
        .Add("nattype", 1)
        .Add("natport", 50000 + index % 10000)
        .Add("machinetype", 1)
        .Add("hairpin", 1)
        .Add("preserveport", 1)
        .Add("version", "2, 6, 37")
        .Text();
}

// The time at the given share of the sorted times.
double At(const std::vector<double>& sorted, double share) {
    return sorted.empty()
               ? 0.0
               : sorted[std::min(sorted.size() - 1, static_cast<size_t>(share * sorted.size()))];
}

double MillisecondsSince(Clock::time_point began) {
    return std::chrono::duration<double, std::milli>(Clock::now() - began).count();
}

// Signs every account in from the threads, one sign-in after another on each; 0 when all succeeded.
int SignInFromThreads(const Settings& settings, const std::string& url) {
    std::atomic<int> next{0};
    std::atomic<int> failed{0};
    std::vector<double> times(static_cast<size_t>(settings.accounts));
    const auto start = Clock::now();
    std::vector<std::thread> threads;
    for (int t = 0; t < settings.threads; ++t) {
        threads.emplace_back([&] {
            for (int i = next++; i < settings.accounts; i = next++) {
                HttpRequest request(1, nullptr, false);
                request.SetUrl(url);
                request.SetBody(SignInBody(i, settings.listen));
                const auto began = Clock::now();
                request.Start();
                times[static_cast<size_t>(i)] = MillisecondsSince(began);
                if (request.GetResponse().find("SID&gt;") == std::string::npos) {
                    ++failed;
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::sort(times.begin(), times.end());
    std::printf("%d sign-ins in %.2f s: %.1f per second, median %.1f ms, p99 %.1f ms, %d failed\n",
                settings.accounts, seconds, settings.accounts / seconds, At(times, 0.5),
                At(times, 0.99), failed.load());
    return failed == 0 ? 0 : 1;
}

// One sign-in of the burst, on its own socket.
struct Attempt {
    platform::UniqueFd socket;
    std::string request;
    std::size_t sent = 0;
    std::string answer;
    bool reading = false;
    Clock::time_point opened;
    // From its opening to its end; negative while it runs.
    double ms = -1;
};

// The burst's local addresses: 127.77.251.1 to 127.77.254.250, beside the service's network.
std::string BurstSource(int index) {
    constexpr int kPerNetwork = 250;
    const int host = index % (4 * kPerNetwork);
    return Format("127.77.%d.%d", 251 + host / kPerNetwork, host % kPerNetwork + 1);
}

// Opens the connection, not waiting for it; invalid when that fails at once.
platform::UniqueFd OpenFrom(const std::string& local, const std::string& service) {
    platform::UniqueFd socket_fd(socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    sockaddr_in from{};
    from.sin_family = AF_INET;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(18080);
    if (!socket_fd.valid() || inet_pton(AF_INET, local.c_str(), &from.sin_addr) != 1 ||
        inet_pton(AF_INET, service.c_str(), &to.sin_addr) != 1 ||
        bind(socket_fd.get(), reinterpret_cast<const sockaddr*>(&from), sizeof from) != 0 ||
        (connect(socket_fd.get(), reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0 &&
         errno != EINPROGRESS)) {
        return {};
    }
    return socket_fd;
}

// Sends what is left of the request, then reads the answer to its end; true once it has ended.
bool Advance(Attempt& attempt, uint32_t events) {
    while (attempt.sent < attempt.request.size() && (events & EPOLLOUT) != 0) {
        const ssize_t sent = send(attempt.socket.get(), attempt.request.data() + attempt.sent,
                                  attempt.request.size() - attempt.sent, MSG_NOSIGNAL);
        if (sent <= 0) {
            break;
        }
        attempt.sent += static_cast<std::size_t>(sent);
    }
    char buffer[16384];
    for (;;) {
        const ssize_t got = recv(attempt.socket.get(), buffer, sizeof buffer, 0);
        if (got > 0) {
            attempt.answer.append(buffer, static_cast<std::size_t>(got));
            continue;
        }
        return got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
    }
}

// Opens every sign-in at once and waits for all of them to end; 0 when each got an answer.
int SignInAsBurst(const Settings& settings) {
    // The burst needs a socket per sign-in.
    rlimit files{};
    getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);

    const std::string head = "POST /ws/signin HTTP/1.1\r\nHost: " + settings.listen +
                             "\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                             "Connection: close\r\nContent-Length: ";
    platform::UniqueFd poller(epoll_create1(EPOLL_CLOEXEC));
    std::vector<Attempt> attempts(static_cast<size_t>(settings.accounts));
    for (size_t i = 0; i < attempts.size(); ++i) {
        const std::string body = SignInBody(static_cast<int>(i), settings.listen);
        attempts[i].request = head + std::to_string(body.size()) + "\r\n\r\n" + body;
    }
    const auto start = Clock::now();
    for (size_t i = 0; i < attempts.size(); ++i) {
        Attempt& attempt = attempts[i];
        attempt.opened = Clock::now();
        attempt.socket = OpenFrom(BurstSource(static_cast<int>(i)), settings.listen);
        epoll_event event{EPOLLIN | EPOLLOUT | EPOLLRDHUP, {.u64 = i}};
        if (!attempt.socket.valid() ||
            epoll_ctl(poller.get(), EPOLL_CTL_ADD, attempt.socket.get(), &event) != 0) {
            attempt.ms = 0;
        }
    }
    std::printf("opened in %.1f ms\n", MillisecondsSince(start));
    // Bounded by the client's own wait for an answer.
    const auto until = start + std::chrono::seconds(120);
    size_t open = static_cast<size_t>(
        std::count_if(attempts.begin(), attempts.end(), [](const Attempt& a) { return a.ms < 0; }));
    std::vector<epoll_event> events(1024);
    while (open > 0 && Clock::now() < until) {
        const int ready =
            epoll_wait(poller.get(), events.data(), static_cast<int>(events.size()), 1000);
        for (int e = 0; e < ready; ++e) {
            Attempt& attempt = attempts[events[static_cast<size_t>(e)].data.u64];
            if (attempt.ms >= 0) {
                continue;
            }
            if (Advance(attempt, events[static_cast<size_t>(e)].events)) {
                attempt.ms = MillisecondsSince(attempt.opened);
                attempt.socket.reset();
                --open;
            } else if (!attempt.reading && attempt.sent == attempt.request.size()) {
                // Sent: from now on only the answer is waited for.
                attempt.reading = true;
                epoll_event event{EPOLLIN | EPOLLRDHUP, events[static_cast<size_t>(e)].data};
                epoll_ctl(poller.get(), EPOLL_CTL_MOD, attempt.socket.get(), &event);
            }
        }
    }

    int signed_in = 0;
    int refused = 0;
    std::vector<double> times;
    for (const Attempt& attempt : attempts) {
        const bool answered = attempt.answer.starts_with("HTTP/1.1 ");
        signed_in += answered && attempt.answer.find("SID&gt;") != std::string::npos ? 1 : 0;
        refused += attempt.answer.starts_with("HTTP/1.1 503 ") ? 1 : 0;
        if (answered) {
            times.push_back(attempt.ms);
        }
    }
    std::sort(times.begin(), times.end());
    const int unanswered = settings.accounts - static_cast<int>(times.size());
    std::printf(
        "%d sign-ins opened at once: %d signed in, %d refused, %d without an answer; "
        "answered in median %.1f ms, p90 %.1f ms, p99 %.1f ms, last %.1f ms\n",
        settings.accounts, signed_in, refused, unanswered, At(times, 0.5), At(times, 0.9),
        At(times, 0.99), times.empty() ? 0.0 : times.back());
    return unanswered == 0 ? 0 : 1;
}

int Run(int argc, char** argv) {
    Settings settings;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--burst") {
            settings.burst = true;
            continue;
        }
        if (i + 1 >= argc) {
            break;
        }
        const char* value = argv[++i];
        if (option == "--accounts") {
            settings.accounts = std::max(2, std::atoi(value));
        } else if (option == "--contacts") {
            settings.contacts = std::max(0, std::atoi(value));
        } else if (option == "--threads") {
            settings.threads = std::max(1, std::atoi(value));
        } else if (option == "--listen") {
            settings.listen = value;
        }
    }
    settings.contacts = std::min(settings.contacts, settings.accounts - 1);

    char folder_template[] = "/tmp/torvex-benchmark-XXXXXX";
    const char* folder = mkdtemp(folder_template);
    if (!folder) {
        return 1;
    }
    const std::string data = folder;
    std::printf("making %d accounts with %d contacts each...\n", settings.accounts,
                settings.contacts);
    MakeAccounts(data, settings);
    const pid_t service = StartService(data, settings.listen);
    if (service < 0) {
        std::fprintf(stderr, "the service did not start on %s\n", settings.listen.c_str());
        std::filesystem::remove_all(data);
        return 1;
    }
    const int result =
        settings.burst
            ? SignInAsBurst(settings)
            : SignInFromThreads(settings, "http://" + settings.listen + ":18080/ws/signin");
    kill(service, SIGTERM);
    waitpid(service, nullptr, 0);
    std::filesystem::remove_all(data);
    return result;
}

}  // namespace
}  // namespace torvex::local_service

int main(int argc, char** argv) {
    return torvex::local_service::Run(argc, argv);
}
