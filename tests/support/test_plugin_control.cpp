#include "tests/support/test_plugin_control.h"

#include <dlfcn.h>

#include <algorithm>
#include <sstream>

namespace torvex::test {

TestPlugin::TestPlugin(const std::string& folder, int32_t network) {
    static const char* const names[] = {"qY", "qM", "qG", "qA"};
    if (network >= 1 && network <= 4) {
        const std::string path = folder + "/" + names[network - 1] + ".so";
        library_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    }
}

void* TestPlugin::Symbol(const char* name) const {
    return library_ == nullptr ? nullptr : dlsym(library_, name);
}

void TestPlugin::SetMode(int32_t mode) const {
    if (auto* set = reinterpret_cast<void (*)(int32_t)>(Symbol("TestPluginSetMode"))) {
        set(mode);
    }
}

intptr_t TestPlugin::Report(const char* service, const void* record) const {
    auto* report =
        reinterpret_cast<intptr_t (*)(const char*, uintptr_t)>(Symbol("TestPluginReport"));
    return report == nullptr ? 0 : report(service, reinterpret_cast<uintptr_t>(record));
}

void TestPlugin::Sync() const {
    Report("QCS/None", nullptr);
}

std::vector<std::string> TestPlugin::TakeCalls() const {
    auto* take = reinterpret_cast<int32_t (*)(char*, int32_t)>(Symbol("TestPluginTakeCalls"));
    if (take == nullptr) {
        return {};
    }
    std::string text(64 * 1024, '\0');
    const int32_t length = take(text.data(), static_cast<int32_t>(text.size()));
    text.resize(std::min(static_cast<size_t>(length), text.size() - 1));
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) {
        lines.push_back(line);
    }
    return lines;
}

std::string TestPlugin::Echo(const PluginEchoRequest& request) const {
    auto* echo = reinterpret_cast<int32_t (*)(const PluginEchoRequest*, char*, int32_t)>(
        Symbol("TestPluginEcho"));
    if (echo == nullptr) {
        return "no plug-in";
    }
    std::string answer(4096, '\0');
    const int32_t length = echo(&request, answer.data(), static_cast<int32_t>(answer.size()));
    answer.resize(std::min(static_cast<size_t>(length), answer.size() - 1));
    return answer;
}

int32_t TestPlugin::Loads() const {
    auto* loads = reinterpret_cast<int32_t (*)()>(Symbol("TestPluginLoads"));
    return loads == nullptr ? 0 : loads();
}

int32_t TestPlugin::Unloads() const {
    auto* unloads = reinterpret_cast<int32_t (*)()>(Symbol("TestPluginUnloads"));
    return unloads == nullptr ? 0 : unloads();
}

}  // namespace torvex::test
