// torvex-phone-line: the far end of the run script's telephone provider, which answers every call
// with beeps and then plays back what it hears.
//
//   torvex-phone-line ADDRESS PORT
#include <signal.h>

#include <atomic>
#include <cstdio>
#include <string>

#include "foundation/text_helpers.h"
#include "tools/phone_line.h"

namespace {

std::atomic<bool> stop_requested{false};

void RequestStop(int /*signal*/) {
    stop_requested = true;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string port = argc == 3 ? argv[2] : "";
    if (port.empty() || port.size() > 5 || !torvex::IsAllDigits(port) || std::stoi(port) == 0 ||
        std::stoi(port) > 65535) {
        std::fprintf(stderr, "usage: torvex-phone-line ADDRESS PORT\n");
        return 2;
    }
    torvex::tools::PhoneLine line;
    if (!line.Open(argv[1], std::stoi(port))) {
        std::fprintf(stderr, "torvex-phone-line: cannot listen on %s:%s\n", argv[1], argv[2]);
        return 1;
    }
    struct sigaction action {};
    action.sa_handler = RequestStop;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    std::printf("torvex-phone-line: answering on %s:%s\n", argv[1], argv[2]);
    std::fflush(stdout);
    line.Run(stop_requested);
    return 0;
}
