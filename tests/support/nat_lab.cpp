#include "tests/support/nat_lab.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <utility>

namespace torvex::test {

bool Shell(const std::string& command) {
    const int status = std::system((command + " >/dev/null 2>&1").c_str());
    if (status != 0) {
        ADD_FAILURE() << "failed: " << command;
    }
    return status == 0;
}

bool Installed(const char* program) {
    return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

ShellRun RunShell(const std::string& command) {
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) {
        return {false, "cannot run " + command};
    }
    ShellRun run;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
        run.output += buffer;
    }
    run.succeeded = pclose(pipe) == 0;
    return run;
}

namespace {

// What the command printed when it failed; nullopt when it succeeded.
std::optional<std::string> Failure(const std::string& command) {
    ShellRun run = RunShell(command);
    if (run.succeeded) {
        return std::nullopt;
    }
    while (!run.output.empty() && run.output.back() == '\n') {
        run.output.pop_back();
    }
    return command + ": " + run.output;
}

}  // namespace

std::string NatLab::Unavailable() {
    if (geteuid() != 0) {
        return "needs root to build network namespaces";
    }
    if (!Installed("ip") || !Installed("nft")) {
        return "needs iproute2 (ip) and nftables (nft)";
    }
    // A namespace configured the way the lab configures its own.
    const std::string probe = "torvex-" + std::to_string(getpid()) + "-probe";
    std::optional<std::string> failure = Failure("ip netns add " + probe);
    if (!failure) {
        failure = Failure("ip -n " + probe + " addr add 10.77.9.1/32 dev lo");
        std::system(("ip netns del " + probe + " >/dev/null 2>&1").c_str());
    }
    return failure ? "network namespaces cannot be configured here: " + *failure : "";
}

NatLab::NatLab(const std::string& rules) {
    const std::string tag = std::to_string(getpid());
    client_ = "torvex-" + tag + "-client";
    nat_ = "torvex-" + tag + "-nat";
    server_ = "torvex-" + tag + "-server";
    ready_ = Build(tag, rules);
}

NatLab::~NatLab() {
    // Deleting a namespace deletes the veth ends inside it, and with them their peers.
    for (const std::string& name : {client_, nat_, server_}) {
        std::system(("ip netns del " + name + " >/dev/null 2>&1").c_str());
    }
}

bool NatLab::Build(const std::string& tag, const std::string& rules) {
    const std::string inner_client = "tv" + tag + "c", inner_nat = "tv" + tag + "n";
    const std::string outer_nat = "tv" + tag + "w", outer_server = "tv" + tag + "s";
    const std::string in_client = "ip -n " + client_ + " ", in_nat = "ip -n " + nat_ + " ",
                      in_server = "ip -n " + server_ + " ";
    const std::string ruleset = WriteRules(rules);
    return Shell("ip netns add " + client_) && Shell("ip netns add " + nat_) &&
           Shell("ip netns add " + server_) &&
           Shell("ip link add " + inner_client + " netns " + client_ + " type veth peer name " +
                 inner_nat + " netns " + nat_) &&
           Shell("ip link add " + outer_nat + " netns " + nat_ + " type veth peer name " +
                 outer_server + " netns " + server_) &&
           Shell(in_client + "addr add " + kLabClientAddress + "/24 dev " + inner_client) &&
           Shell(in_client + "link set " + inner_client + " up") &&
           Shell(in_client + "link set lo up") &&
           Shell(in_client + "route add default via " + kLabNatInside) &&
           Shell(in_nat + "addr add " + kLabNatInside + "/24 dev " + inner_nat) &&
           Shell(in_nat + "addr add " + kLabNatPublic + "/24 dev " + outer_nat) &&
           Shell(in_nat + "link set " + inner_nat + " up") &&
           Shell(in_nat + "link set " + outer_nat + " up") &&
           Shell("ip netns exec " + nat_ + " sysctl -w net.ipv4.ip_forward=1") &&
           Shell(in_server + "addr add " + kLabServer + "/24 dev " + outer_server) &&
           Shell(in_server + "addr add " + kLabServerSecond + "/24 dev " + outer_server) &&
           Shell(in_server + "link set " + outer_server + " up") &&
           Shell(in_server + "link set lo up") && !ruleset.empty() &&
           Shell("ip netns exec " + nat_ + " nft -f " + ruleset) &&
           std::remove(ruleset.c_str()) == 0;
}

// The ruleset in a file for nft, with the router's interface names filled in.
std::string NatLab::WriteRules(std::string rules) const {
    const std::string tag = std::to_string(getpid());
    for (auto [mark, name] :
         {std::pair{"@inside", "tv" + tag + "n"}, std::pair{"@outside", "tv" + tag + "w"}}) {
        for (auto at = rules.find(mark); at != std::string::npos; at = rules.find(mark)) {
            rules.replace(at, std::string(mark).size(), "\"" + name + "\"");
        }
    }
    char path[] = "/tmp/torvex-nft-XXXXXX";
    platform::UniqueFd file(mkstemp(path));
    if (!file.valid()) {
        return "";
    }
    std::ofstream(path) << rules;
    return path;
}

}  // namespace torvex::test
