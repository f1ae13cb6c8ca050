#pragma once

#include <memory>
#include <string>

#include "core/subsystem_refs.h"
#include "deskshare/ui/desktop_share_screens.h"

namespace torvex {

class AppCore;

// The desktop share's screens' view of the hub.
class DesktopShareScreensCore : public DesktopShareCore {
public:
    // Must outlive this.
    explicit DesktopShareScreensCore(AppCore& core);

    DesktopShareView GetDesktopShare() override;
    std::unique_ptr<ContactRecord> CopyContactByCid(const std::string& cid) override;
    void AcceptDesktopShare(int32_t choice) override;
    void PostDesktopShareStop() override;

private:
    SubsystemRefs desks_;
};

}  // namespace torvex
