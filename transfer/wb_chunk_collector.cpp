/*
 * Joins split shapes and texts: Add files each chunk, sorted by index, with the others of its
 * group key and hands out the whole through Join once the count is reached. A record that stands
 * alone skips the waiting list.
 */
#include "transfer/wb_chunk_collector.h"

#include <algorithm>

namespace torvex {

namespace {

WBGathered Join(std::vector<WBOperation> chunks) {
    WBGathered whole;
    for (const WBOperation& chunk : chunks) {
        if (chunk.Type() == WB_OP_TEXT) {
            whole.text += chunk.Text();
        } else {
            std::vector<WBPoint> points = chunk.Points();
            whole.points.insert(whole.points.end(), points.begin(), points.end());
        }
    }
    whole.chunks = std::move(chunks);
    return whole;
}

}  // namespace

std::optional<WBGathered> WBChunkCollector::Add(const WBOperation& op) {
    uint8_t count = WBChunkCount(op);
    uint8_t index = WBChunkIndex(op);
    if (count <= 1) {
        return Join({op});
    }
    if (index >= count) {
        return std::nullopt;
    }
    uint32_t key = op.U32(WBGroupKeyOffset(op));
    auto group = std::find_if(pending_.begin(), pending_.end(), [&](const auto& chunks) {
        const WBOperation& first = chunks.front();
        return first.U32(WBGroupKeyOffset(first)) == key;
    });
    if (group == pending_.end()) {
        // New groups go to the back, so the front is the oldest: a 33rd group pushes out the
        // first.
        if (pending_.size() == kMaxPendingGroups) {
            pending_.erase(pending_.begin());
        }
        pending_.push_back({op});
        return std::nullopt;
    }
    const WBOperation& first = group->front();
    bool same_kind = first.Type() == op.Type() && WBChunkCount(first) == count;
    bool repeated = std::any_of(group->begin(), group->end(), [&](const WBOperation& held) {
        return WBChunkIndex(held) == index;
    });
    if (!same_kind || repeated) {
        return std::nullopt;
    }
    auto later = std::find_if(group->begin(), group->end(),
                              [&](const WBOperation& held) { return WBChunkIndex(held) > index; });
    group->insert(later, op);
    // Held indexes are distinct and below the count, so reaching the size means none is missing:
    // of 3 chunks, 0, 1 and 2 are there in order.
    if (group->size() < count) {
        return std::nullopt;
    }
    // Taken out before the erase destroys it.
    std::vector<WBOperation> chunks = std::move(*group);
    pending_.erase(group);
    return Join(std::move(chunks));
}

}  // namespace torvex
