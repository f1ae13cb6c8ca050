#pragma once

#include <string>
#include <vector>

#include "im/ui/offline_msg_screen.h"

namespace torvex {

class AppCore;

// The offline-messages screen's view of the hub.
class OfflineMsgScreenCore : public OfflineMessagesCore {
public:
    // The core must outlive this.
    explicit OfflineMsgScreenCore(AppCore& core) : core_(core) {}

    std::vector<OfflineMessage> CopyOfflineMessages() override;
    void PostDeleteOfflineMessage(const std::string& mid) override;
    void PostDeleteAllOfflineMessages() override;

private:
    AppCore& core_;
};

}  // namespace torvex
