#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/stack_view.h"

namespace torvex::platform {

// What a display-free stack view was told, kept after the view is gone, and the user's presses.
struct HeadlessStackState {
    struct Row {
        std::vector<StackCell> cells;
        int32_t height = 0;
    };

    std::vector<Row> rows;
    std::map<uint32_t, std::string> labels;
    std::set<uint32_t> disabled;
    std::set<const ChildWindow*> hidden;
    StackView::Listener* listener = nullptr;  // null once the view is gone

    // The user presses the button: nothing when it is disabled, unknown or the view is gone.
    void Press(uint32_t id);
    bool HasButton(uint32_t id) const;
};

class HeadlessStackView : public StackView {
public:
    explicit HeadlessStackView(std::shared_ptr<HeadlessStackState> state)
        : state_(std::move(state)) {}
    ~HeadlessStackView() override { state_->listener = nullptr; }

    HeadlessStackView(const HeadlessStackView&) = delete;
    HeadlessStackView& operator=(const HeadlessStackView&) = delete;

    void Show(bool shown) override { shown_ = shown; }
    bool IsShown() const override { return shown_; }

    void SetListener(Listener* listener) override { state_->listener = listener; }
    void AddRow(const std::vector<StackCell>& cells, int32_t height) override;
    void SetLabel(uint32_t id, const std::string& text) override;
    void EnableButton(uint32_t id, bool enabled) override;
    void ShowCell(const ChildWindow& window, bool shown) override;

private:
    std::shared_ptr<HeadlessStackState> state_;
    bool shown_ = true;
};

}  // namespace torvex::platform
