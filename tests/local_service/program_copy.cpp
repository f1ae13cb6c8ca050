/*
 * Drives a real AppCore as one user's running program, so that tests can set several of them
 * against one local service. The constructors end in a private one that points the core's
 * configuration at that service. Results come back through Report, which stores them under a
 * mutex, and the waiting methods read them there. SignIn builds on this: it starts the request,
 * waits for its report, then tells the contacts.
 */
#include "tests/local_service/program_copy.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "service/web_operations.h"

namespace torvex::test {

ProgramCopy::ProgramCopy(const LocalServiceProcess& service, int host, int relay_host)
    : ProgramCopy(service, service.Address(host), service.Address(1), service.Address(relay_host)) {
}

ProgramCopy::ProgramCopy(const LocalServiceProcess& service, const std::string& local_address,
                         const std::string& server_address)
    : ProgramCopy(service, local_address, server_address, server_address) {}

ProgramCopy::ProgramCopy(const LocalServiceProcess& service, const std::string& local_address,
                         const std::string& stun_address, const std::string& relay_address) {
    // The core member is already constructed when this body runs, so these switches act on what it
    // asks of env from here on.
    env.real_nat_detection = true;
    env.real_peer_agent = true;
    ConfigurationTexts texts = ConfigurationTexts::BuiltIn();
    texts.ApplyText("service_address = " + service.BaseUrl() + "/\nstun_server = " + stun_address +
                    "\nrelay_server = " + relay_address + "\nlocal_address = " + local_address +
                    "\nquote_service = " + service.BaseUrl() + "\n");
    core.SetConfigurationTexts(texts);
    core.SetRegistryRoot("Software\\torvex");
    core.SetVersion("2, 6, 37");
    core.SetResultCallback(this, &ProgramCopy::Report);
}

// The mutex, condition and reports are declared after core and so destroyed before it. A report
// arriving during the core's end would otherwise reach members that are gone.
ProgramCopy::~ProgramCopy() {
    // The core's own end stops its worker before it resets, so that a reset the worker may be
    // running after a sign-out answer never meets a second one.
    core.SetResultCallback(nullptr, nullptr);
}

// Counts over the copy's whole life, as reports are not cleared: waiting for a second answer of a
// type needs count 2.
bool ProgramCopy::WaitForType(int32_t type, size_t count) {
    std::unique_lock lock(mutex_);
    return reported_.wait_for(lock, std::chrono::seconds(30), [&] {
        return static_cast<size_t>(std::count_if(
                   reports_.begin(), reports_.end(),
                   [&](const std::vector<int32_t>& r) { return r[2] == type; })) >= count;
    });
}

bool ProgramCopy::SignIn(const std::string& login, const std::string& password) {
    core.SignIn(login, password, false);
    if (!WaitForType(WEB_SIGNIN)) {
        return false;
    }
    const std::vector<std::vector<int32_t>> reports = Reports();
    // The wait above succeeded, so the search finds an entry.
    const auto signed_in = std::find_if(reports.begin(), reports.end(),
                                        [](const auto& r) { return r[2] == WEB_SIGNIN; });
    if ((*signed_in)[0] != 1) {
        return false;
    }
    // What the contact-list page does once it hears of the sign-in.
    core.NotifyPeersOfSignIn(1);
    return true;
}

bool ProgramCopy::ContactBecomes(const std::string& login,
                                 const std::function<bool(const ContactRecord&)>& check,
                                 std::chrono::milliseconds within) {
    const auto deadline = std::chrono::steady_clock::now() + within;
    do {
        // Each round takes a fresh copy, and the first check comes before any sleep.
        std::unique_ptr<ContactRecord> contact = core.CopyContactByLogin(login);
        if (contact && check(*contact)) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
}

std::vector<std::vector<int32_t>> ProgramCopy::Reports() {
    std::lock_guard lock(mutex_);
    return reports_;
}

void ProgramCopy::Report(void* context, uint8_t ok, int32_t code, int32_t type) {
    auto* self = static_cast<ProgramCopy*>(context);
    {
        std::lock_guard lock(self->mutex_);
        // Readers rely on this order: index 0 is ok, index 2 the type.
        self->reports_.push_back({ok, code, type});
    }
    self->reported_.notify_all();
}

}  // namespace torvex::test
