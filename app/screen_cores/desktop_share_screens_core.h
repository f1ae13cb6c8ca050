#pragma once

#include <memory>
#include <string>

#include "deskshare/ui/desktop_share_screens.h"

namespace torvex {

class AppCore;

// The desktop share's screens' view of the hub.
class DesktopShareScreensCore : public DesktopShareCore {
public:
    // Must outlive this.
    explicit DesktopShareScreensCore(AppCore& core) : core_(core) {}

    DesktopShareView GetDesktopShare() override;
    std::unique_ptr<ContactRecord> CopyContactByCid(const std::string& cid) override;
    void AcceptDesktopShare(int32_t choice) override;
    void PostDesktopShareStop() override;

private:
    AppCore& core_;
};

}  // namespace torvex
