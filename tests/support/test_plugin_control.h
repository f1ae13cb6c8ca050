#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace torvex::test {

// The modes of the tests' plug-in.
inline constexpr int32_t kPluginAnswers = 0;
inline constexpr int32_t kPluginSilent = 1;   // never answers, never reports "QCS/Terminated"
inline constexpr int32_t kPluginRefuses = 2;  // refuses the sign-in
// Blocks inside every call into its services until the mode changes.
inline constexpr int32_t kPluginBlocks = 3;

// What the plug-in sends to an echo server through a SOCKS 5 proxy, with the host's network
// library, on its own thread.
struct PluginEchoRequest {
    const char* proxy_host;
    uint16_t proxy_port;
    const char* proxy_user;  // no proxy authentication when null
    const char* proxy_password;
    const char* host;  // resolved by the proxy
    uint16_t port;
    const char* text;
};

// Drives the tests' protocol plug-in of one network (tests/support/test_plugin/) in the folder
// given: the same library the program loads from there.
class TestPlugin {
public:
    TestPlugin(const std::string& folder, int32_t network);

    bool Loaded() const { return library_ != nullptr; }
    void SetMode(int32_t mode) const;
    // Calls the "QCS/" service with the record on the plug-in's own thread; its result.
    intptr_t Report(const char* service, const void* record) const;
    // Waits until the plug-in's thread has done what it was given before.
    void Sync() const;
    // The calls the program made into the plug-in since the last time, as
    // "suffix wParam lParam" lines.
    std::vector<std::string> TakeCalls() const;
    // The plug-in registers a network user with the proxy in its settings, opens a connection,
    // sends the text and reads as many bytes back. The bytes read, or "error N" with the last
    // error of the step that failed.
    std::string Echo(const PluginEchoRequest& request) const;
    int32_t Loads() const;
    int32_t Unloads() const;

private:
    void* Symbol(const char* name) const;

    void* library_ = nullptr;
};

}  // namespace torvex::test
