#pragma once

#include <memory>

#include "platform/stack_view.h"

namespace torvex::platform {

// A stack view on the desktop: GTK boxes of the rows, with GTK buttons and labels of its own.
std::unique_ptr<StackView> CreateGtkStackView();

}  // namespace torvex::platform
