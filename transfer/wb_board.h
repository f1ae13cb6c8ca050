#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>

#include "transfer/wb_chunk_collector.h"
#include "transfer/wb_data_model.h"
#include "transfer/wb_history.h"
#include "transfer/wb_operation.h"

namespace torvex {

// One whiteboard board: its data model, which turns every local change into records for the
// peer, and the applying of the records the peer sends, so that both boards hold the same shapes
// under the same ids. Received records are applied one at a time, later, in arrival order, with
// the model's applying flag set for the whole record, so that nothing goes back.
// User-interface thread only.
class WBBoard : private WBModelView {
public:
    // Runs the task later on the user-interface thread, after the work in hand.
    using Scheduler = std::function<void(std::function<void()>)>;

    // The owner receives the outgoing records; both must outlive the board.
    WBBoard(uint32_t sender_number, WBModelOwner& owner, Scheduler later);
    ~WBBoard() override = default;

    WBBoard(const WBBoard&) = delete;
    WBBoard& operator=(const WBBoard&) = delete;

    WBDataModel& Model() { return model_; }
    const WBDataModel& Model() const { return model_; }
    // The local user's edits, to take back and do again.
    WBHistory& History() { return history_; }

    // The decoded bytes of one WBDATA; the record is applied later.
    void Receive(std::span<const uint8_t> bytes) { model_.ReceiveOp(bytes); }
    // Empties the board and tells the peer.
    void Clear() { model_.OnClearAll(); }

    // Set and cleared by the peer's flag records.
    bool PeerFlag() const { return peer_flag_; }
    std::size_t PendingGroups() const { return collector_.PendingGroups(); }

    // Called after every received record was applied, so that the canvas shows it.
    void SetChangedHandler(std::function<void(bool cleared)> changed) {
        changed_ = std::move(changed);
    }

    // Applies one record at once; the posted path ends here.
    void Apply(const WBOperation& op);

private:
    void PostApplyOp(std::unique_ptr<WBOperation> op) override;

    void CreateShape(const WBOperation& op, std::span<const WBPoint> points);
    void CreateOrUpdateText(const WBOperation& op, const std::string& text);
    void Gather(const WBOperation& op);
    void Move(const WBOperation& op, WBShape& shape, const WBOperation& stored);
    void Scale(const WBOperation& op, WBShape& shape, const WBOperation& stored);
    void Resize(const WBOperation& op, WBShape& shape);
    void ShapeStyle(const WBOperation& op, WBShape& shape, const WBOperation& stored);
    void TextStyle(const WBOperation& op, WBShape& shape, const WBOperation& stored);
    void CanvasDefaults(const WBOperation& op);
    // Sets the property only when it differs from what the shape holds.
    void SetIfChanged(WBShape& shape, uint32_t property, WBPropertyValue value);

    WBDataModel model_;
    WBHistory history_{model_};
    WBChunkCollector collector_;
    Scheduler later_;
    std::function<void(bool)> changed_;
    bool peer_flag_ = false;
    // Tasks posted for a board that is gone find this expired.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace torvex
