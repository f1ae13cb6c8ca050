#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace torvex::platform {

// The bytes of one resource, valid as long as the object that found them.
using ResourceBytes = std::span<const uint8_t>;

// The program's own read-only resources: texts, page templates, sounds, skins, the grammar.
// Each has a type and either a numeric id or a name; types and names match exactly.
class Resources {
public:
    virtual ~Resources() = default;

    // nullopt when there is no such resource (an existing one may be empty).
    virtual std::optional<ResourceBytes> Find(std::string_view type, uint16_t id) const = 0;
    virtual std::optional<ResourceBytes> Find(std::string_view type,
                                              std::string_view name) const = 0;
};

// One entry of a packed table: a numbered resource has an empty name, a named one the id 0.
struct PackedResource {
    std::string_view type;
    std::string_view name;
    uint16_t id;
    const uint8_t* begin;
    const uint8_t* end;
};

// Resources held in memory in a table.
class PackedResources : public Resources {
public:
    explicit PackedResources(std::span<const PackedResource> table) : table_(table) {}

    std::optional<ResourceBytes> Find(std::string_view type, uint16_t id) const override;
    std::optional<ResourceBytes> Find(std::string_view type, std::string_view name) const override;

private:
    std::span<const PackedResource> table_;
};

// What the build packed into the program from resources/ (the same with or without a display).
const Resources& ProgramResources();

// The build's table behind ProgramResources().
std::span<const PackedResource> PackedResourceTable();

}  // namespace torvex::platform
