#pragma once

#include "platform/power_notifier.h"

namespace torvex::platform {

// Power notices without a computer to sleep: the test says when it would.
class ScriptedPowerNotifier : public PowerNotifier {
public:
    void SetListener(Listener* listener) override { listener_ = listener; }

    void Suspend() {
        if (listener_ != nullptr) {
            listener_->OnSuspend();
        }
    }

private:
    Listener* listener_ = nullptr;
};

}  // namespace torvex::platform
