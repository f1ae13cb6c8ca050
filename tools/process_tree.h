#pragma once

#include <sys/types.h>

#include <map>
#include <string>

namespace torvex::tools {

// The process and every process it started (and those started, ...), each with its name, as
// /proc lists them now.
std::map<pid_t, std::string> ProcessTree(pid_t root);

// What a process tree holds in memory, summed over its processes.
struct TreeMemory {
    double pss_mib = 0;
    // The anonymous part of the PSS: the processes' own heaps and stacks, without the shared
    // libraries' pages, whose share changes with the other programs that map them.
    double anon_pss_mib = 0;
    double rss_mib = 0;
    int processes = 0;
    // WebKit's web processes among them.
    int web_processes = 0;
};
TreeMemory MemoryOfTree(pid_t root);

}  // namespace torvex::tools
