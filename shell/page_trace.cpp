#include "shell/page_trace.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace torvex {

void TracePage(std::string_view screen_key, const std::string& page) {
    static const char* const folder = std::getenv("TORVEX_PAGE_TRACE");
    if (folder == nullptr || *folder == '\0' || screen_key.empty()) {
        return;
    }
    // A reader never sees half a page: it is written aside and renamed over the last one.
    const std::filesystem::path target =
        std::filesystem::path(folder) / (std::string(screen_key) + ".html");
    std::filesystem::path partial = target;
    partial += ".part";
    {
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        out << page;
        if (!out) {
            return;
        }
    }
    std::error_code ignored;
    std::filesystem::rename(partial, target, ignored);
}

}  // namespace torvex
