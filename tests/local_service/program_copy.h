#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "core/app_core.h"
#include "tests/local_service/local_service_process.h"
#include "tests/support/fake_core_environment.h"

namespace torvex::test {

// One copy of the program on its own loopback address: the network facts are found for real
// (STUN against the service), the SIP agent runs on its port, and every report is kept.
class ProgramCopy {
public:
    // relay_host: the host part of the relay server's address, 1 being the service's own.
    ProgramCopy(const LocalServiceProcess& service, int host, int relay_host = 1);
    // On that address, with the service's STUN and relay servers at server_address: a service
    // placed in a network of its own.
    ProgramCopy(const LocalServiceProcess& service, const std::string& local_address,
                const std::string& server_address);
    ~ProgramCopy();

    // True once `count` reports of that request type have come (bounded wait).
    bool WaitForType(int32_t type, size_t count = 1);
    // Signs in and, once the service has accepted, tells the contacts as the contact-list page
    // does. False when the sign-in is refused or its answer does not come.
    bool SignIn(const std::string& login, const std::string& password);
    // True once the copy's own record of the contact satisfies `check` (polled, bounded).
    bool ContactBecomes(const std::string& login,
                        const std::function<bool(const ContactRecord&)>& check,
                        std::chrono::milliseconds within = std::chrono::seconds(2));
    std::vector<std::vector<int32_t>> Reports();

    FakeCoreEnvironment env;
    AppCore core{env};

private:
    ProgramCopy(const LocalServiceProcess& service, const std::string& local_address,
                const std::string& stun_address, const std::string& relay_address);

    static void Report(void* context, uint8_t ok, int32_t code, int32_t type);

    std::mutex mutex_;
    std::condition_variable reported_;
    std::vector<std::vector<int32_t>> reports_;
};

}  // namespace torvex::test
