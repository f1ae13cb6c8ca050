#include <string>

#include "core/app_core.h"

namespace torvex {

void AppCore::CancelFileTransfersWith(const std::string& /*aid*/) {
    // TODO(scaffold): the file transfers' issue cancels the contact's transfers here.
}

}  // namespace torvex
