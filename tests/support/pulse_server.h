#pragma once

#include <string>

#include "tests/support/sip_child_process.h"
#include "tests/support/temp_folder.h"

namespace torvex::test {

// A PulseAudio server of the test's own: a null sink named "torvex_null" (with its monitor as
// the only source), reached through a socket in a folder of its own, stopped with the object.
class PulseServer {
public:
    PulseServer();
    ~PulseServer();

    PulseServer(const PulseServer&) = delete;
    PulseServer& operator=(const PulseServer&) = delete;

    // Empty once the server is up; else why it is not.
    const std::string& Problem() const { return problem_; }
    // The server's address for clients ("unix:/tmp/.../native").
    const std::string& Address() const { return address_; }

private:
    testing::TempFolder folder_;
    ChildProcess process_;
    std::string address_;
    std::string problem_;
};

}  // namespace torvex::test
