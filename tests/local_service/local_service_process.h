#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/unique_fd.h"
#include "tests/support/temp_folder.h"

namespace torvex::test {

// The local service as a process of its own, on a loopback network 127.77.N.0/24 that no other
// test holds meanwhile (a lock file per N), with a data folder of its own and the test-control
// paths on. Stopped when dropped.
class LocalServiceProcess {
public:
    LocalServiceProcess();
    ~LocalServiceProcess();
    LocalServiceProcess(const LocalServiceProcess&) = delete;
    LocalServiceProcess& operator=(const LocalServiceProcess&) = delete;

    // Starts the program and waits (bounded) until it serves. Again after Kill, on the same data.
    // `extra` options follow the test's own. When another program holds one of the network's
    // addresses, a first start on loopback moves to another network.
    bool Start(const std::vector<std::string>& extra = {});
    // The same with options made for the network the service is about to take, before each try
    // (a certificate for its address).
    bool StartWithOptions(const std::function<std::vector<std::string>()>& make_extra);
    // Runs the service inside a network namespace (a name under /run/netns) on an address there,
    // without the test-control paths, which serve loopback only. Before Start.
    void PlaceIn(std::string network_namespace, std::string listen);
    // SIGKILL, as a crash would end it.
    void Kill();
    void Stop();

    // The program's peak resident memory so far, in KiB, as the kernel counts it (VmHWM); 0 when
    // it does not run.
    long PeakMemoryKib() const;

    // "127.77.N.host".
    std::string Address(int host) const;
    // "http://127.77.N.1:18080", or the address it was placed on.
    std::string BaseUrl() const;
    const std::string& DataFolder() const { return data_; }

    // One operation by its configuration name, through the client's web client; the answer as
    // the client reads it (unwrapped).
    std::string Post(std::string_view operation, const std::string& body) const;
    // A request to a path of the service; the raw answer, empty when the transfer failed.
    std::string Fetch(const std::string& path, const std::string& body, bool get = false) const;
    // A test-control path ("account", "link", ...).
    std::string Control(const std::string& what, const std::string& body = "") const;
    std::string ControlGet(const std::string& what_and_query) const;

    // A new account with the given AID (or one of the service's making); the AID.
    std::string AddAccount(const std::string& login, const std::string& password,
                           const std::string& first, const std::string& last,
                           const std::string& aid = "") const;

private:
    enum class Outcome { kServing, kAddressInUse, kFailed };

    // Takes the first free network of the services' block from its `first`-th on, letting go
    // of the one held.
    void TakeNetwork(int first);
    Outcome StartOnce(const std::vector<std::string>& extra);
    // The program ended before it served: whether another program held its addresses.
    Outcome Ended();

    platform::UniqueFd network_lock_;
    int network_ = 0;
    testing::TempFolder folder_;
    std::string data_;
    std::string namespace_;
    std::string listen_;
    pid_t pid_ = -1;
    // Once it has served, the service keeps its addresses: its clients know them.
    bool started_ = false;
};

// The sign-in body a client at `ip` sends, password given as its digest.
std::string SignInBody(const std::string& login, const std::string& password, const std::string& ip,
                       int port, bool hidden = false);

// The text between the first `open` and the `close` after it; empty when either is missing.
std::string Between(const std::string& text, const std::string& open, const std::string& close);

}  // namespace torvex::test
