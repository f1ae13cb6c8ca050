#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "transfer/wb_operation.h"

namespace torvex {

// A shape or text that arrived in several records, joined again.
struct WBGathered {
    // Every record of the group in chunk order; the first one carries the fields of the whole.
    std::vector<WBOperation> chunks;
    std::vector<WBPoint> points;  // for shape records
    std::string text;             // for text records
};

// Holds the chunks of split shapes and texts until each group is complete. Chunks are grouped by
// the id of their first record; a group opens with whichever record arrives first.
class WBChunkCollector {
public:
    // Groups that may wait at once; the oldest is dropped when a further one opens, so that a peer
    // that never finishes its groups cannot fill memory.
    static constexpr std::size_t kMaxPendingGroups = 32;

    // Takes one shape or text record. Returns the whole when the record completes its group or
    // stands alone (chunk count 0 or 1); records that contradict their group are dropped.
    std::optional<WBGathered> Add(const WBOperation& op);

    std::size_t PendingGroups() const { return pending_.size(); }

private:
    std::vector<std::vector<WBOperation>> pending_;
};

}  // namespace torvex
