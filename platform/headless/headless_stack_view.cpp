#include "platform/headless/headless_stack_view.h"

#include <algorithm>

namespace torvex::platform {

bool HeadlessStackState::HasButton(uint32_t id) const {
    return std::any_of(rows.begin(), rows.end(), [&](const Row& row) {
        return std::any_of(row.cells.begin(), row.cells.end(), [&](const StackCell& cell) {
            return cell.kind == StackCell::Kind::kButton && cell.id == id;
        });
    });
}

void HeadlessStackState::Press(uint32_t id) {
    if (listener != nullptr && HasButton(id) && !disabled.contains(id)) {
        listener->OnButton(id);
    }
}

void HeadlessStackView::AddRow(const std::vector<StackCell>& cells, int32_t height) {
    state_->rows.push_back({cells, height});
    for (const StackCell& cell : cells) {
        if (cell.kind == StackCell::Kind::kLabel) {
            state_->labels[cell.id] = cell.text;
        }
    }
}

void HeadlessStackView::SetLabel(uint32_t id, const std::string& text) {
    if (const auto found = state_->labels.find(id); found != state_->labels.end()) {
        found->second = text;
    }
}

void HeadlessStackView::EnableButton(uint32_t id, bool enabled) {
    if (enabled) {
        state_->disabled.erase(id);
    } else {
        state_->disabled.insert(id);
    }
}

void HeadlessStackView::ShowCell(const ChildWindow& window, bool shown) {
    if (shown) {
        state_->hidden.erase(&window);
    } else {
        state_->hidden.insert(&window);
    }
}

}  // namespace torvex::platform
