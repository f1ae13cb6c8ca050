// Measures the local service's sign-in: makes accounts with contacts each, starts the service on
// them and signs every account in from several threads at once. Prints sign-ins per second and
// the median and 99th-percentile answer times. Not run by the tests.
//
//   torvex_service_benchmark [--accounts N] [--contacts M] [--threads T] [--listen ADDR]
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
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

int Run(int argc, char** argv) {
    Settings settings;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--accounts") {
            settings.accounts = std::max(2, std::atoi(argv[i + 1]));
        } else if (option == "--contacts") {
            settings.contacts = std::max(0, std::atoi(argv[i + 1]));
        } else if (option == "--threads") {
            settings.threads = std::max(1, std::atoi(argv[i + 1]));
        } else if (option == "--listen") {
            settings.listen = argv[i + 1];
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

    const std::string url = "http://" + settings.listen + ":18080/ws/signin";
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
                times[static_cast<size_t>(i)] =
                    std::chrono::duration<double, std::milli>(Clock::now() - began).count();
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

    kill(service, SIGTERM);
    waitpid(service, nullptr, 0);
    std::filesystem::remove_all(data);

    std::sort(times.begin(), times.end());
    const auto at = [&](double share) {
        return times[std::min(times.size() - 1, static_cast<size_t>(share * times.size()))];
    };
    std::printf("%d sign-ins in %.2f s: %.1f per second, median %.1f ms, p99 %.1f ms, %d failed\n",
                settings.accounts, seconds, settings.accounts / seconds, at(0.5), at(0.99),
                failed.load());
    return failed == 0 ? 0 : 1;
}

}  // namespace
}  // namespace torvex::local_service

int main(int argc, char** argv) {
    return torvex::local_service::Run(argc, argv);
}
