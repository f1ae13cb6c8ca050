#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "service/subsystem_host.h"

namespace torvex {

class AppCore;
class HttpRequestRegistry;

// The base of the hub's host objects: what many subsystems ask of the hub alike (post, report,
// deliver, the own profile and ids, a web request). Each subsystem's host derives from it and
// adds its own functions, holding only what it needs of the hub beside its public face.
class HubHost : public virtual SubsystemHost {
public:
    // The core's request registry, open while a session is.
    HubHost(AppCore& hub, HttpRequestRegistry& requests) : hub_(hub), requests_(requests) {}

    bool Post(std::unique_ptr<CoreCommand> command) override;
    void ReportResult(bool ok, int32_t code, int32_t request_type) const override;
    void Deliver(std::unique_ptr<CoreEvent> event) override;
    const AccountProfile& OwnProfile() const override;
    const AddressProfile& OwnAddress() const override;
    ServiceSession SessionIds() const override;
    bool StartRequest(WebRequestSpec spec) override;

protected:
    // The id of the group with that name (any case); none when no group has it.
    std::optional<std::string> GroupIdNamed(std::string_view name) const;

    AppCore& hub_;
    HttpRequestRegistry& requests_;
};

}  // namespace torvex
