/*
 * Records board edits as before and after states and replays them through the board's
 * notifications. Edit compares snapshots taken around the edit, so it needs no knowledge of what
 * the edit did, and stores just the shapes that differ. Undo and Redo move a step between the two
 * stacks and hand one of its sides to Restore, which fixes each shape with Become and then the
 * z-order with Reorder. Shapes whose id is still 0 are invisible to all of this.
 */
#include "transfer/wb_history.h"

#include <algorithm>
#include <memory>
#include <set>

namespace torvex {
namespace {

// Returns the first match, or null. An id of 0 would match a shape still waiting for its id; ids
// from Snapshot and Order are never 0.
WBShape* Find(const WBDiagram& board, uint32_t id) {
    for (const auto& shape : board.Shapes()) {
        if (shape->wb_id == id) {
            return shape.get();
        }
    }
    return nullptr;
}

// Whether moving `from` by (dx, dy) makes it `to`, properties aside.
bool SameOutlineMoved(const WBShape& from, const WBShape& to, int32_t dx, int32_t dy) {
    if (from.kit_type != to.kit_type || from.points.size() != to.points.size()) {
        return false;
    }
    // All four edges must shift alike, so a resize fails here: moved by (5, 0), bounds 0,0,10,10
    // must become exactly 5,0,15,10.
    const WBBounds& b = from.bounds;
    if (WBBounds{b.left + dx, b.top + dy, b.right + dx, b.bottom + dy} != to.bounds) {
        return false;
    }
    for (std::size_t n = 0; n < from.points.size(); ++n) {
        if (from.points[n].x + dx != to.points[n].x || from.points[n].y + dy != to.points[n].y) {
            return false;
        }
    }
    return true;
}

// What a property that a shape does not hold reads as.
WBPropertyValue Unset(const WBPropertyValue& held) {
    return std::holds_alternative<std::string>(held) ? WBPropertyValue{std::string()}
                                                     : WBPropertyValue{int32_t{0}};
}

}  // namespace

void WBHistory::Edit(const std::function<void()>& edit) {
    const Shapes before = Snapshot();
    std::vector<uint32_t> order_before = Order();
    edit();
    const Shapes after = Snapshot();
    Step step{{}, {}, std::move(order_before), Order()};
    for (const auto& [id, shape] : before) {
        const auto now = after.find(id);
        const std::optional<WBShape> later = now == after.end() ? std::nullopt : now->second;
        if (shape != later) {
            step.before[id] = shape;
            step.after[id] = later;
        }
    }
    // The first loop cannot see shapes the edit added; these get an empty before side, which makes
    // Undo erase them.
    for (const auto& [id, shape] : after) {
        if (!before.contains(id)) {
            step.before[id] = std::nullopt;
            step.after[id] = shape;
        }
    }
    // A pure z-order change has no differing shapes but still makes a step. An edit that changed
    // nothing returns here and leaves redo_ intact.
    if (step.before.empty() && step.order_before == step.order_after) {
        return;
    }
    undo_.push_back(std::move(step));
    if (undo_.size() > limit_) {
        undo_.pop_front();
    }
    redo_.clear();
}

bool WBHistory::Undo() {
    if (undo_.empty()) {
        return false;
    }
    Step step = std::move(undo_.back());
    undo_.pop_back();
    // The step keeps both its sides, so the same object can serve Redo afterwards.
    Restore(step.before, step.order_before);
    redo_.push_back(std::move(step));
    return true;
}

bool WBHistory::Redo() {
    if (redo_.empty()) {
        return false;
    }
    Step step = std::move(redo_.back());
    redo_.pop_back();
    Restore(step.after, step.order_after);
    undo_.push_back(std::move(step));
    return true;
}

WBHistory::Shapes WBHistory::Snapshot() const {
    Shapes shapes;
    for (const auto& shape : board_.Shapes()) {
        if (shape->wb_id != 0) {
            shapes[shape->wb_id] = *shape;
        }
    }
    return shapes;
}

std::vector<uint32_t> WBHistory::Order() const {
    std::vector<uint32_t> order;
    for (const auto& shape : board_.Shapes()) {
        if (shape->wb_id != 0) {
            order.push_back(shape->wb_id);
        }
    }
    return order;
}

void WBHistory::Restore(const Shapes& shapes, const std::vector<uint32_t>& order) {
    for (const auto& [id, target] : shapes) {
        Become(id, target);
    }
    // Order comes last because Become may add shapes, and an added shape lands on top.
    Reorder(order);
}

void WBHistory::Become(uint32_t id, const std::optional<WBShape>& target) {
    WBShape* current = Find(board_, id);
    if (!target) {
        if (current != nullptr) {
            board_.OnRemoveShape(*current);
        }
        return;
    }
    if (current == nullptr) {
        board_.AddShape(std::make_unique<WBShape>(*target));
        return;
    }
    // The top-left corner gives the offset to test: a left edge going from 25 back to 10 makes dx
    // -15.
    const int32_t dx = target->bounds.left - current->bounds.left;
    const int32_t dy = target->bounds.top - current->bounds.top;
    if (!SameOutlineMoved(*current, *target, dx, dy)) {
        // No record says "these points": the shape is drawn anew under its id.
        board_.OnRemoveShape(*current);
        board_.AddShape(std::make_unique<WBShape>(*target));
        return;
    }
    if (dx != 0 || dy != 0) {
        board_.OnMoveShape(*current, dx, dy);
    }
    // The numbers of both property maps are gathered first, so the loop below does not iterate
    // over a map that OnPropertyChanged may alter.
    std::set<uint32_t> properties;
    const WBShape& wanted_shape = *target;
    for (const WBShape* held : {static_cast<const WBShape*>(current), &wanted_shape}) {
        for (const auto& [property, value] : held->properties) {
            properties.insert(property);
        }
    }
    for (const uint32_t property : properties) {
        const auto had = current->properties.find(property);
        const auto wanted = target->properties.find(property);
        // Each number came from at least one of the maps, so when the target lacks it the current
        // shape holds it and had is valid.
        WBPropertyValue value =
            wanted != target->properties.end() ? wanted->second : Unset(had->second);
        if (had == current->properties.end() || had->second != value) {
            board_.OnPropertyChanged(*current, property, std::move(value));
        }
    }
}

void WBHistory::Reorder(const std::vector<uint32_t>& order) {
    std::vector<uint32_t> wanted;
    for (const uint32_t id : order) {
        if (Find(board_, id) != nullptr) {
            wanted.push_back(id);
        }
    }
    // Both lists now hold the same ids, which leaves order as their sole difference. Shapes the
    // step does not know are not raised themselves.
    std::vector<uint32_t> now;
    for (const uint32_t id : Order()) {
        if (std::find(wanted.begin(), wanted.end(), id) != wanted.end()) {
            now.push_back(id);
        }
    }
    // From the first place where they part, each shape in turn goes to the top.
    const auto parted = std::mismatch(wanted.begin(), wanted.end(), now.begin(), now.end()).first;
    // Undoing the erasure of 2 from 1, 2, 3 first gives 1, 3, 2. The lists part at 2, so 2 and
    // then 3 are raised, restoring 1, 2, 3.
    for (auto id = parted; id != wanted.end(); ++id) {
        board_.OnBringToFront(*Find(board_, *id));
    }
}

}  // namespace torvex
