// What the desktop share asks of the core.

#include "core/app_core.h"

namespace torvex {

bool AppCore::Post(std::unique_ptr<CoreCommand> command) {
    return worker_ != nullptr && worker_->Post(std::move(command));
}

}  // namespace torvex
