#include "platform/thread_check.h"

#include <cstdio>
#include <cstdlib>

namespace torvex::platform {

void FailThreadCheck(const char* condition, const char* file, int line) {
    std::fprintf(stderr, "%s:%d: called on the wrong thread: %s\n", file, line, condition);
    std::abort();
}

}  // namespace torvex::platform
