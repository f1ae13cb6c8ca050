#pragma once

// Functions that may run on one thread only say so in their comment and check it at their top
// with TORVEX_ASSERT_THREAD(condition). The check is compiled into the sanitizer build, where a
// call from the wrong thread ends the program with the place and the condition; the product
// build carries no cost.

namespace torvex::platform {

[[noreturn]] void FailThreadCheck(const char* condition, const char* file, int line);

}  // namespace torvex::platform

#ifdef TORVEX_THREAD_CHECKS
#define TORVEX_ASSERT_THREAD(condition) \
    ((condition) ? static_cast<void>(0) \
                 : ::torvex::platform::FailThreadCheck(#condition, __FILE__, __LINE__))
#else
#define TORVEX_ASSERT_THREAD(condition) static_cast<void>(0)
#endif
