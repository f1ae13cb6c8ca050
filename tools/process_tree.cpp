#include "tools/process_tree.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace torvex::tools {
namespace {

struct ProcessInfo {
    pid_t parent = 0;
    std::string name;
};

std::map<pid_t, ProcessInfo> AllProcesses() {
    std::map<pid_t, ProcessInfo> processes;
    for (const std::filesystem::directory_entry& entry :
         std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit)) {
            continue;
        }
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        std::getline(stat, line);
        // "pid (comm) state ppid ...": comm may hold blanks and parentheses.
        const std::size_t open = line.find('(');
        const std::size_t close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos) {
            continue;
        }
        std::istringstream rest(line.substr(close + 2));
        char state = 0;
        pid_t parent = 0;
        rest >> state >> parent;
        processes[std::stoi(name)] = {parent, line.substr(open + 1, close - open - 1)};
    }
    return processes;
}

// kB of one field ("Pss:", "Pss_Anon:", "Rss:") of /proc/PID/smaps_rollup.
long RollupKb(pid_t pid, const std::string& field) {
    std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
    std::string line;
    while (std::getline(rollup, line)) {
        if (line.starts_with(field)) {
            return std::atol(line.c_str() + field.size());
        }
    }
    return 0;
}

}  // namespace

std::map<pid_t, std::string> ProcessTree(pid_t root) {
    const std::map<pid_t, ProcessInfo> all = AllProcesses();
    std::map<pid_t, std::string> tree;
    if (auto found = all.find(root); found != all.end()) {
        tree[root] = found->second.name;
    }
    for (bool grew = true; grew;) {
        grew = false;
        for (const auto& [pid, info] : all) {
            if (!tree.contains(pid) && tree.contains(info.parent)) {
                tree[pid] = info.name;
                grew = true;
            }
        }
    }
    return tree;
}

TreeMemory MemoryOfTree(pid_t root) {
    TreeMemory memory;
    for (const auto& [member, name] : ProcessTree(root)) {
        memory.pss_mib += RollupKb(member, "Pss:") / 1024.0;
        memory.anon_pss_mib += RollupKb(member, "Pss_Anon:") / 1024.0;
        memory.rss_mib += RollupKb(member, "Rss:") / 1024.0;
        ++memory.processes;
        if (name.starts_with("WebKitWebProces")) {
            ++memory.web_processes;
        }
    }
    return memory;
}

}  // namespace torvex::tools
