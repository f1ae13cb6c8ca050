// Measures the local service's sign-in beside its floor: for each number of accounts it makes the
// accounts with contacts each, gives the service and the floor (the same queries in a plain
// program over the same library, torvex_service_floor) each a copy of that database, starts both
// once for the whole run, and signs accounts in from many connections at once on each in turn.
// Each round prints sign-ins per second, the median and 99th-percentile answer times and the
// server's processor time per sign-in. The two take turns, each round in the other order, so that
// a machine busy with other work weighs on both alike; the summary sets the medians of the rounds
// side by side, the median of each round's service/floor ratio, which a change of load between
// rounds does not sway, and the size of each one's write-ahead log after all its rounds (the
// default is a minute of sign-ins each). With --cpus the servers run on those processors only, and
// the clients on the others. Not run by the tests.
//
// With --burst every sign-in is opened at the same moment instead, each on a socket of its own
// from one of a thousand local addresses, as many users would: prints how many were signed in,
// refused ("503") and left without an answer, and the answer times. Fails when any is left
// without an answer.
//
//   torvex_service_benchmark --help   prints the options.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "foundation/make_uuid.h"
#include "foundation/text_helpers.h"
#include "platform/unique_fd.h"
#include "service/form_body.h"
#include "service/http_request.h"
#include "tools/local_service/database.h"
#include "tools/local_service/service_data.h"

namespace torvex::local_service {
namespace {

using Clock = std::chrono::steady_clock;

struct Settings {
    std::vector<int> sizes = {10, 100, 1000, 10000};
    int contacts = 50;
    int threads = 64;
    // Of sign-ins for each program and size, split into the rounds.
    int seconds = 60;
    int rounds = 6;
    // The servers' processors, as taskset writes them ("2,3" or "2-3"); all when empty.
    std::string cpus;
    // Beyond the networks the tests take (127.77.1 to 127.77.250) and the burst's.
    std::string listen = "127.77.255.1";
    bool burst = false;
};

constexpr int kServicePort = 18080;
constexpr int kFloorPort = 18081;

std::string Login(int index) {
    return Format("user%05d", index);
}

void MakeAccounts(const std::string& data, int accounts, int contacts) {
    Database db(data + "/service.db");
    Transaction transaction(db);
    std::vector<int64_t> ids;
    for (int i = 0; i < accounts; ++i) {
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
    contacts = std::min(contacts, accounts - 1);
    for (int i = 0; i < accounts; ++i) {
        for (int step = 1; step <= contacts / 2; ++step) {
            LinkContacts(db, ids[static_cast<size_t>(i)],
                         ids[static_cast<size_t>((i + step) % accounts)]);
        }
    }
    transaction.Commit();
}

// Processors as taskset writes them: "2,3", "4-7" or both mixed.
cpu_set_t ParseCpus(const std::string& list) {
    cpu_set_t set;
    CPU_ZERO(&set);
    std::stringstream items(list);
    std::string item;
    while (std::getline(items, item, ',')) {
        const std::size_t dash = item.find('-');
        const int first = std::atoi(item.c_str());
        const int last = dash == std::string::npos ? first : std::atoi(item.c_str() + dash + 1);
        for (int cpu = first; cpu <= last && cpu < CPU_SETSIZE; ++cpu) {
            CPU_SET(cpu, &set);
        }
    }
    return set;
}

// Keeps this program, the clients, off the servers' processors, so that the servers have them to
// themselves as far as the machine allows; nothing when that would leave the clients none.
void LeaveServersTheirCpus(const std::string& cpus) {
    const cpu_set_t servers = ParseCpus(cpus);
    cpu_set_t clients;
    if (sched_getaffinity(0, sizeof clients, &clients) != 0) {
        return;
    }
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &servers)) {
            CPU_CLR(cpu, &clients);
        }
    }
    if (CPU_COUNT(&clients) > 0) {
        sched_setaffinity(0, sizeof clients, &clients);
    }
}

// Starts a server program and waits for its first line; -1 when it did not start.
pid_t StartServer(const std::vector<std::string>& command, const std::string& cpus) {
    int ready[2];
    if (pipe(ready) != 0) {
        return -1;
    }
    const pid_t pid = fork();
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        dup2(ready[1], STDOUT_FILENO);
        if (!cpus.empty()) {
            const cpu_set_t set = ParseCpus(cpus);
            sched_setaffinity(0, sizeof set, &set);
        }
        std::vector<char*> argv;
        for (const std::string& word : command) {
            argv.push_back(const_cast<char*>(word.c_str()));
        }
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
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

void StopServer(pid_t pid) {
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
}

// The processor time a process has used so far, user and system, in milliseconds.
double ProcessorMs(pid_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // The fields after the command's closing parenthesis: state is the third, utime the 14th.
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    double ticks = 0;
    for (int index = 3; index <= 15 && fields >> field; ++index) {
        if (index >= 14) {
            ticks += std::atof(field.c_str());
        }
    }
    return ticks * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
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

// What one round of sign-ins measured.
struct Round {
    double rate = 0;
    double median_ms = 0;
    double p99_ms = 0;
    double cpu_ms = 0;
    double answer_bytes = 0;
    int failed = 0;
};

// Signs accounts in from the threads, one after another on each, going round the accounts, until
// `count` were signed in or the time is up.
Round SignInFromThreads(const Settings& settings, const std::string& url, int accounts, int count,
                        Clock::duration time, pid_t server) {
    std::atomic<int> next{0};
    std::atomic<int> failed{0};
    std::atomic<long long> bytes{0};
    std::vector<std::vector<double>> times(static_cast<size_t>(settings.threads));
    const double cpu_before = ProcessorMs(server);
    const auto start = Clock::now();
    const auto until = start + time;
    std::vector<std::thread> threads;
    for (int t = 0; t < settings.threads; ++t) {
        threads.emplace_back([&, mine = &times[static_cast<size_t>(t)]] {
            for (int i = next++; i < count && Clock::now() < until; i = next++) {
                HttpRequest request(1, nullptr, false);
                request.SetUrl(url);
                request.SetBody(SignInBody(i % accounts, settings.listen));
                const auto began = Clock::now();
                request.Start();
                mine->push_back(MillisecondsSince(began));
                bytes += static_cast<long long>(request.GetResponse().size());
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
    std::vector<double> all;
    for (const std::vector<double>& mine : times) {
        all.insert(all.end(), mine.begin(), mine.end());
    }
    std::sort(all.begin(), all.end());
    const double done = std::max<double>(1, static_cast<double>(all.size()));
    return Round{static_cast<double>(all.size()) / seconds,
                 At(all, 0.5),
                 At(all, 0.99),
                 (ProcessorMs(server) - cpu_before) / done,
                 static_cast<double>(bytes.load()) / done,
                 failed.load()};
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

// The size of a database's write-ahead log in megabytes; 0 when it has none.
double LogMegabytes(const std::string& database) {
    struct stat status {};
    return stat((database + "-wal").c_str(), &status) == 0
               ? static_cast<double>(status.st_size) / (1024.0 * 1024.0)
               : 0.0;
}

// The service and the floor in turn, each on its own copy of one set of accounts, each one
// server for all its rounds; false when one failed.
bool CompareAt(const Settings& settings, int accounts, std::vector<double>& service_rates) {
    char folder_template[] = "/tmp/torvex-benchmark-XXXXXX";
    const char* folder = mkdtemp(folder_template);
    if (!folder) {
        return false;
    }
    const std::string data[2] = {std::string(folder) + "/service", std::string(folder) + "/floor"};
    std::filesystem::create_directories(data[0]);
    MakeAccounts(data[0], accounts, settings.contacts);
    std::filesystem::create_directories(data[1]);
    std::filesystem::copy_file(data[0] + "/service.db", data[1] + "/service.db");
    const std::string address = settings.listen;
    // Every connection comes from one address here, standing for many users; and a connection
    // counts until the server has closed it, after its answer has arrived.
    const std::vector<std::string> programs[2] = {
        {TORVEX_SERVICE_PROGRAM, "--data", data[0], "--listen", address, "--max-per-address", "900",
         "--max-connections", "900"},
        {TORVEX_FLOOR_PROGRAM, "--data", data[1], "--listen",
         address + ":" + std::to_string(kFloorPort), "--namespace",
         std::string(kServiceNamespace)}};
    const char* names[2] = {"service", "floor"};
    const int ports[2] = {kServicePort, kFloorPort};
    pid_t servers[2] = {-1, -1};
    for (int which = 0; which < 2; ++which) {
        servers[which] = StartServer(programs[which], settings.cpus);
        if (servers[which] < 0) {
            std::fprintf(stderr, "the %s did not start on %s\n", names[which], address.c_str());
        }
    }
    bool ok = servers[0] >= 0 && servers[1] >= 0;
    const auto round_time = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(static_cast<double>(settings.seconds) / settings.rounds));
    std::vector<double> rates[2];
    std::vector<double> cpu[2];
    // Service over floor in each round: the two ran one right after the other.
    std::vector<double> ratios;
    for (int which = 0; which < 2 && ok; ++which) {
        // Warm: every thread's connection open, its statements compiled.
        const std::string url = Format("http://%s:%d/ws/signin", address.c_str(), ports[which]);
        SignInFromThreads(settings, url, accounts, std::min(accounts, 200), std::chrono::hours(1),
                          servers[which]);
    }
    for (int round = 0; round < settings.rounds && ok; ++round) {
        // Each round in the other order, so that neither always meets the machine first.
        for (int turn = 0; turn < 2 && ok; ++turn) {
            const int which = (round + turn) % 2;
            const std::string url = Format("http://%s:%d/ws/signin", address.c_str(), ports[which]);
            const Round measured =
                SignInFromThreads(settings, url, accounts, std::numeric_limits<int>::max(),
                                  round_time, servers[which]);
            std::printf(
                "  %6d accounts, round %d, %-7s %7.1f sign-ins/s, median %6.1f ms, "
                "p99 %6.1f ms, %.3f ms processor per sign-in, answer %.0f bytes, "
                "%d failed, log %.1f MB\n",
                accounts, round + 1, names[which], measured.rate, measured.median_ms,
                measured.p99_ms, measured.cpu_ms, measured.answer_bytes, measured.failed,
                LogMegabytes(data[which] + "/service.db"));
            std::fflush(stdout);
            rates[which].push_back(measured.rate);
            cpu[which].push_back(measured.cpu_ms);
            ok = measured.failed == 0;
        }
        if (ok && rates[1].back() > 0) {
            ratios.push_back(rates[0].back() / rates[1].back());
        }
    }
    // Read while the servers still run: a connection that closes last may copy the log back.
    const double logs[2] = {LogMegabytes(data[0] + "/service.db"),
                            LogMegabytes(data[1] + "/service.db")};
    for (const pid_t server : servers) {
        if (server >= 0) {
            StopServer(server);
        }
    }
    std::filesystem::remove_all(folder);
    const double service = Median(rates[0]);
    const double floor = Median(rates[1]);
    std::printf(
        "%6d accounts x %d contacts: service %7.1f sign-ins/s (%.3f ms processor), floor "
        "%7.1f (%.3f ms): service/floor %.2f, median of the rounds' ratios %.2f (%.2f to "
        "%.2f); write-ahead log after %d s of sign-ins each: service %.1f MB, floor %.1f MB\n",
        accounts, std::min(settings.contacts, accounts - 1), service, Median(cpu[0]), floor,
        Median(cpu[1]), floor > 0 ? service / floor : 0.0, Median(ratios),
        ratios.empty() ? 0.0 : *std::min_element(ratios.begin(), ratios.end()),
        ratios.empty() ? 0.0 : *std::max_element(ratios.begin(), ratios.end()), settings.seconds,
        logs[0], logs[1]);
    std::fflush(stdout);
    service_rates.push_back(service);
    return ok;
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
int SignInAsBurst(const Settings& settings, int accounts) {
    // The burst needs a socket per sign-in.
    rlimit files{};
    getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);

    const std::string head = "POST /ws/signin HTTP/1.1\r\nHost: " + settings.listen +
                             "\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                             "Connection: close\r\nContent-Length: ";
    platform::UniqueFd poller(epoll_create1(EPOLL_CLOEXEC));
    std::vector<Attempt> attempts(static_cast<size_t>(accounts));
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
    const int unanswered = accounts - static_cast<int>(times.size());
    std::printf(
        "%d sign-ins opened at once: %d signed in, %d refused, %d without an answer; "
        "answered in median %.1f ms, p90 %.1f ms, p99 %.1f ms, last %.1f ms\n",
        accounts, signed_in, refused, unanswered, At(times, 0.5), At(times, 0.9), At(times, 0.99),
        times.empty() ? 0.0 : times.back());
    return unanswered == 0 ? 0 : 1;
}

// A burst of sign-ins into the service alone; 0 when each got an answer.
int Burst(const Settings& settings, int accounts) {
    char folder_template[] = "/tmp/torvex-benchmark-XXXXXX";
    const char* folder = mkdtemp(folder_template);
    if (!folder) {
        return 1;
    }
    const std::string data = folder;
    MakeAccounts(data, accounts, settings.contacts);
    const pid_t service = StartServer(
        {TORVEX_SERVICE_PROGRAM, "--data", data, "--listen", settings.listen}, settings.cpus);
    if (service < 0) {
        std::fprintf(stderr, "the service did not start on %s\n", settings.listen.c_str());
        std::filesystem::remove_all(data);
        return 1;
    }
    const int result = SignInAsBurst(settings, accounts);
    StopServer(service);
    std::filesystem::remove_all(data);
    return result;
}

constexpr char kUsage[] =
    "usage: torvex_service_benchmark [--accounts N] [--contacts M] [--threads T] [--seconds S]\n"
    "                                [--rounds R] [--cpus LIST] [--listen ADDR] [--burst]\n"
    "  Signs accounts in to the service and to its plain floor in turn, for S seconds of\n"
    "  sign-ins each (default 60) in R rounds (default 6), at N accounts (default 10, 100,\n"
    "  1000 and 10000 in one run) with M contacts each (default 50), from T connections\n"
    "  (default 64); prints each one's rate, answer times, processor per sign-in and\n"
    "  write-ahead log. --cpus pins the servers (\"2,3\" or \"2-3\") and keeps the clients\n"
    "  off them. --burst opens N sign-ins at once into the service alone.\n";

int Run(int argc, char** argv) {
    Settings settings;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--burst") {
            settings.burst = true;
            continue;
        }
        if (option == "--help" || i + 1 >= argc) {
            std::fputs(kUsage, option == "--help" ? stdout : stderr);
            return option == "--help" ? 0 : 2;
        }
        const char* value = argv[++i];
        if (option == "--accounts") {
            settings.sizes = {std::max(2, std::atoi(value))};
        } else if (option == "--contacts") {
            settings.contacts = std::max(0, std::atoi(value));
        } else if (option == "--threads") {
            settings.threads = std::max(1, std::atoi(value));
        } else if (option == "--seconds") {
            settings.seconds = std::max(1, std::atoi(value));
        } else if (option == "--rounds") {
            settings.rounds = std::max(1, std::atoi(value));
        } else if (option == "--cpus") {
            settings.cpus = value;
        } else if (option == "--listen") {
            settings.listen = value;
        } else {
            std::fputs(kUsage, stderr);
            return 2;
        }
    }
    if (!settings.cpus.empty()) {
        LeaveServersTheirCpus(settings.cpus);
    }
    if (settings.burst) {
        return Burst(settings, settings.sizes.back());
    }
    std::printf(
        "%d connections, %d s of sign-ins for each server in %d rounds, servers on "
        "processors %s\n",
        settings.threads, settings.seconds, settings.rounds,
        settings.cpus.empty() ? "(all)" : settings.cpus.c_str());
    std::vector<double> service_rates;
    for (int accounts : settings.sizes) {
        if (!CompareAt(settings, accounts, service_rates)) {
            return 1;
        }
    }
    // How the rate holds as the accounts grow: the largest size against the second.
    if (service_rates.size() >= 3) {
        const std::size_t last = service_rates.size() - 1;
        std::printf("the service's rate at %d accounts is %.0f%% of its rate at %d\n",
                    settings.sizes[last], 100.0 * service_rates[last] / service_rates[1],
                    settings.sizes[1]);
    }
    return 0;
}

}  // namespace
}  // namespace torvex::local_service

int main(int argc, char** argv) {
    return torvex::local_service::Run(argc, argv);
}
