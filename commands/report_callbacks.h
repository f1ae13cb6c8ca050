#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "commands/core_event.h"

namespace torvex {

// Result codes beside the service's own.
inline constexpr int32_t kResultNeverStarted = 999;  // the request was not built, queued or sent
inline constexpr int32_t kResultNoPublicAddress = 10000;  // sign-in found no usable public address
inline constexpr int32_t kResultNoPeerAgent = 10001;      // sign-in could not start the SIP agent
// A sign-in given up at its deadline, by what it was doing then: finding the network (the NAT
// tests), starting the SIP agent, waiting for the service's answer.
inline constexpr std::array<int32_t, 3> kResultSignInOverdue = {10002, 10003, 10004};

// How the core tells the user interface the outcome of a request. Called on any thread without a
// lock, so the function must be safe to call from anywhere; it must not call back into the core.
struct ResultCallback {
    using Function = void (*)(void* context, uint8_t ok, int32_t code, int32_t request_type);

    void* context = nullptr;
    Function function = nullptr;

    bool IsInstalled() const { return function != nullptr; }
};

// How the core hands an event to the user interface, which then owns it. Deliveries are
// serialised by the core's event-sink lock; the function must return quickly and must not call
// back into the core.
struct EventSink {
    using Function = void (*)(void* context, std::unique_ptr<CoreEvent> event);

    void* context = nullptr;
    Function function = nullptr;

    bool IsInstalled() const { return function != nullptr; }
};

}  // namespace torvex
