#pragma once

#include <string>
#include <vector>

#include "core/subsystem_refs.h"
#include "im/ui/offline_msg_screen.h"

namespace torvex {

class AppCore;

// The offline-messages screen's view of the hub.
class OfflineMsgScreenCore : public OfflineMessagesCore {
public:
    // The core must outlive this.
    explicit OfflineMsgScreenCore(AppCore& core);

    std::vector<OfflineMessage> CopyOfflineMessages() override;
    void PostDeleteOfflineMessage(const std::string& mid) override;
    void PostDeleteAllOfflineMessages() override;

private:
    SubsystemRefs desks_;
};

}  // namespace torvex
