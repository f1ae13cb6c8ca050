#include "platform/resources.h"

namespace torvex::platform {

std::optional<ResourceBytes> PackedResources::Find(std::string_view type, uint16_t id) const {
    for (const PackedResource& entry : table_) {
        if (entry.name.empty() && entry.id == id && entry.type == type) {
            return ResourceBytes(entry.begin, entry.end);
        }
    }
    return std::nullopt;
}

std::optional<ResourceBytes> PackedResources::Find(std::string_view type,
                                                   std::string_view name) const {
    if (name.empty()) {
        return std::nullopt;
    }
    for (const PackedResource& entry : table_) {
        if (entry.name == name && entry.type == type) {
            return ResourceBytes(entry.begin, entry.end);
        }
    }
    return std::nullopt;
}

const Resources& ProgramResources() {
    static const PackedResources resources(PackedResourceTable());
    return resources;
}

}  // namespace torvex::platform
