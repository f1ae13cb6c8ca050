#pragma once

#include <span>
#include <string_view>

namespace torvex::local_service {

// The schema as numbered steps: step N brings a database of version N to version N + 1. A new
// version appends a step; a step once released never changes.
std::span<const std::string_view> SchemaSteps();

}  // namespace torvex::local_service
