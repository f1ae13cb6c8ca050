#include "shell/page_trace.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace torvex {

namespace {

const char* TraceFolder() {
    static const char* const folder = std::getenv("TORVEX_PAGE_TRACE");
    return folder != nullptr && *folder != '\0' ? folder : nullptr;
}

void Trace(std::string_view screen_key, const char* extension, const std::string& text) {
    const char* const folder = TraceFolder();
    if (folder == nullptr || screen_key.empty()) {
        return;
    }
    // A reader never sees half a text: it is written aside and renamed over the last one.
    const std::filesystem::path target =
        std::filesystem::path(folder) / (std::string(screen_key) + extension);
    std::filesystem::path partial = target;
    partial += ".part";
    {
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        out << text;
        if (!out) {
            return;
        }
    }
    std::error_code ignored;
    std::filesystem::rename(partial, target, ignored);
}

}  // namespace

void TracePage(std::string_view screen_key, const std::string& page) {
    Trace(screen_key, ".html", page);
}

void TraceMessageBox(std::string_view screen_key, const std::string& text) {
    Trace(screen_key, ".box", text);
}

void TraceLayout(std::string_view screen_key, const std::string& layout) {
    Trace(screen_key, ".layout", layout);
}

bool PageTraceOn() {
    return TraceFolder() != nullptr;
}

}  // namespace torvex
