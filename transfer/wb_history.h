#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "transfer/wb_diagram.h"

namespace torvex {

// What the local user did to a board, kept so that it can be taken back and done again. Each
// step holds the shapes it touched as they were before and after it, and the board's order.
// Taking a step back (or doing it again) changes the board through its notifications, so the
// model sends the changes to the peer like any other edit: a moved shape moves back, a restyled
// one takes its old style, an erased one comes back with its id, any other change replaces the
// shape. The peer's own changes are never steps; a shape the peer has erased meanwhile is brought
// back only by taking back the step that made it. User-interface thread only.
class WBHistory {
public:
    // The board must outlive the history.
    explicit WBHistory(WBDiagram& board, std::size_t limit = 100) : board_(board), limit_(limit) {}

    // Runs one edit of the local user and keeps it as a step when it changed the board.
    void Edit(const std::function<void()>& edit);

    bool CanUndo() const { return !undo_.empty(); }
    bool CanRedo() const { return !redo_.empty(); }
    // False when there is nothing to take back (or do again).
    bool Undo();
    bool Redo();

private:
    using Shapes = std::map<uint32_t, std::optional<WBShape>>;
    struct Step {
        Shapes before;
        Shapes after;
        std::vector<uint32_t> order_before;
        std::vector<uint32_t> order_after;
    };

    Shapes Snapshot() const;
    std::vector<uint32_t> Order() const;
    // Makes each shape what the map says (absent: erased), then puts them in that order.
    void Restore(const Shapes& shapes, const std::vector<uint32_t>& order);
    void Become(uint32_t id, const std::optional<WBShape>& target);
    void Reorder(const std::vector<uint32_t>& order);

    WBDiagram& board_;
    std::size_t limit_;
    std::deque<Step> undo_;
    std::vector<Step> redo_;
};

}  // namespace torvex
