#pragma once

#include <cstdint>
#include <memory>

#include "commands/core_command.h"
#include "commands/core_event.h"
#include "foundation/address_profile.h"
#include "service/account_profile.h"
#include "service/service_session.h"
#include "service/web_operations.h"

namespace torvex {

// What many subsystems ask of the hub alike: the worker, the reports and events for the user
// interface, the signed-in user's facts and the session's web requests. It lives with the web
// requests, the lowest folder that knows every type it names.
//
// A subsystem's Host derives from it virtually, so that one object answers these functions beside
// the subsystem's own: the hub, or a test's recording host.
class SubsystemHost {
public:
    virtual ~SubsystemHost() = default;

    // Queues a command for the worker; false, the command dropped, without a worker.
    virtual bool Post(std::unique_ptr<CoreCommand> command) = 0;
    // Reports an outcome to the user interface.
    virtual void ReportResult(bool ok, int32_t code, int32_t request_type) const = 0;
    // Hands an event to the user interface.
    virtual void Deliver(std::unique_ptr<CoreEvent> event) = 0;
    // The signed-in user's profile and network facts.
    virtual const AccountProfile& OwnProfile() const = 0;
    virtual const AddressProfile& OwnAddress() const = 0;
    // The signed-in session's ids; empty before sign-in.
    virtual ServiceSession SessionIds() const = 0;
    // Starts one web request whose answer comes back to the worker; false when no session can
    // carry it.
    virtual bool StartRequest(WebRequestSpec spec) = 0;
};

}  // namespace torvex
