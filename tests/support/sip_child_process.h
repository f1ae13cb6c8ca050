#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace torvex::test {

// A test peer program (a registrar, a SIP tester) run in its own process group, so that it and
// every process it forks can be stopped together.
class ChildProcess {
public:
    ChildProcess() = default;
    ~ChildProcess();

    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // The program's path when it is installed (searched in PATH and the sbin folders), else empty.
    static std::string Find(const std::string& name);

    // Starts argv[0] with its output written to log_path.
    bool Start(const std::vector<std::string>& argv, const std::string& log_path);
    // True once the program has ended by itself; its exit status is then in ExitStatus.
    bool HasEnded();
    int ExitStatus() const { return status_; }
    // Ends the process group: a polite signal first, a kill after a second.
    void Stop();

private:
    pid_t pid_ = -1;
    int status_ = -1;
};

// A UDP port on the address that was free a moment ago, for a peer program to bind.
int FreeUdpPort(const std::string& address = "127.0.0.1");
// Whether a socket of this network namespace is bound to the address and port: a peer program
// listens there. Looked up in the kernel's table, without binding, so that a program about to
// bind is never kept from it.
bool UdpPortBound(const std::string& address, int port);

}  // namespace torvex::test
