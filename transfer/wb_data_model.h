#pragma once

#include <cstdint>
#include <filesystem>
#include <list>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "foundation/q_lock.h"
#include "transfer/wb_diagram.h"
#include "transfer/wb_operation.h"

namespace torvex {

// What a board's model hands to its window: one outgoing record's wire bytes, or a control code.
struct WBOpEnvelope {
    uint32_t sender_number = 0;
    bool is_data = false;
    std::vector<uint8_t> bytes;  // the wire bytes when is_data
    uint32_t code = 0;           // the control code otherwise
    uint32_t length = 0;         // the wire length
    uint32_t target = 0xFFFFFFFFu;
};

// Control codes that the model posts after its board was written and read.
inline constexpr uint32_t kWBControlWritten = 4;
inline constexpr uint32_t kWBControlRead = 5;

// The kit kind that a shape record creates, and whether the shape is built from the record's
// points (else from its rectangle).
struct WBKitKind {
    uint32_t kit_type = 0;
    bool own_points = false;
};
// Nothing for a type that creates no shape.
std::optional<WBKitKind> WBKitKindFor(uint8_t op_type);

// The window that sends a board's records to the peer.
class WBModelOwner {
public:
    virtual ~WBModelOwner() = default;
    // Posts the envelope to the window; it is handled later, on the user-interface thread.
    virtual void PostEnvelope(std::unique_ptr<WBOpEnvelope> envelope) = 0;
};

// The canvas that applies received records to the board.
class WBModelView {
public:
    virtual ~WBModelView() = default;
    // Posts one received record, in host order, to be applied later.
    virtual void PostApplyOp(std::unique_ptr<WBOperation> op) = 0;
};

// The data model of one whiteboard board: every local change becomes records for the peer, the
// records that describe the shapes on the board are kept, and received records go to the view.
// User-interface thread only.
class WBDataModel : public WBDiagram {
public:
    WBDataModel() = default;
    ~WBDataModel() override = default;

    // A snapshot of the board: the same owner, view, ids, flag and defaults, its own copies of
    // the shapes and stored records, and a lock of its own.
    std::unique_ptr<WBDiagram> Copy() const override;

    void Init(WBModelView* view, uint32_t sender_number, WBModelOwner* owner);

    uint32_t DefaultLineColour() const { return default_line_colour_; }
    uint32_t DefaultFillColour() const { return default_fill_colour_; }
    void SetDefaultLineWidth(uint8_t width) { default_line_width_ = width; }
    void SetDefaultLineColour(uint32_t colour) { default_line_colour_ = colour; }
    void SetDefaultLineStyle(uint16_t style) { default_line_style_ = style; }
    void SetDefaultFillColour(uint32_t colour) { default_fill_colour_ = colour; }
    void SetDefaultFontFace(std::string face) { default_font_face_ = std::move(face); }
    void SetDefaultTextSize(uint16_t size) { default_text_size_ = size; }

    // Set by the view around applying one received record, so that nothing is echoed.
    void SetApplying(bool applying) { applying_ = applying; }
    bool Applying() const { return applying_; }

    void ReceiveOp(std::span<const uint8_t> bytes);
    void SendOp(const WBOperation& op, uint32_t target = 0xFFFFFFFFu);
    void ClearOps();

    // The board's next id. A shape added with an id keeps its own style instead of the
    // defaults (a pasted copy).
    uint32_t NextId();

    void StoreOp(const WBOperation& op);
    const WBOperation* FindOp(uint32_t id) const;
    const WBOperation* FindOpByType(uint8_t type) const;
    bool HasOp(uint32_t id) const { return FindOp(id) != nullptr; }
    bool RemoveShapeOps(uint32_t id);
    WBShape* FindShape(uint32_t id) const;
    // Stored records in board order, for the view and for tests.
    std::vector<WBOperation> StoredOps() const;

    bool SaveBoard(const std::filesystem::path& path);
    bool OpenBoard(const std::filesystem::path& path);
    // The same from an open file: an empty one opens nothing; the shapes read go to the peer.
    bool ReadBoard(std::istream& in);

    bool OnAddShape(WBShape& shape) override;
    bool OnRemoveShape(WBShape& shape) override;
    bool OnRemoveShapes(const std::vector<WBShape*>& shapes) override;
    void OnMoveShape(WBShape& shape, int32_t dx, int32_t dy) override;
    void OnMoveShapes(const std::vector<WBShape*>& shapes, int32_t dx, int32_t dy) override;
    void OnScaleShape(WBShape& shape, double fx, double fy, uint16_t anchor) override;
    void OnScaleShapes(const std::vector<WBShape*>& shapes, double fx, double fy,
                       uint16_t anchor) override;
    void OnResizeShape(WBShape& shape, uint16_t handle, WBCanvasPoint point) override;
    void OnBringToFront(WBShape& shape) override;
    void OnSendToBack(WBShape& shape) override;
    void OnPropertyChanged(WBShape& shape, uint32_t property, WBPropertyValue value) override;
    void OnCanvasPropertyChanged(uint32_t property, int32_t value) override;
    void OnClearAll() override;

private:
    using OpList = std::list<WBOperation>;

    WBDataModel(const WBDataModel& other);

    void OnShapeAdded(WBShape& shape, bool is_new);
    void GiveDefaults(WBShape& shape) const;
    void SendTextOps(const WBOperation& prototype, std::string_view caption);
    void SendShapeOps(const WBOperation& prototype, std::span<const WBPoint> points);
    void StoreAndSend(const std::vector<WBOperation>& records);
    void StoreOps(const std::vector<WBOperation>& records);
    void MoveStored(const WBShape& shape, int32_t dx, int32_t dy);
    void ScaleStored(const WBShape& shape, double fx, double fy, uint16_t anchor);
    void ReorderStored(const WBShape& shape, bool to_front);
    WBOperation& DefaultsRecord();
    void FillDefaults(WBOperation& record) const;
    void SendCanvasDefaults();
    void PostControl(uint32_t code);
    bool Awaited(uint32_t id) const;
    OpList::iterator FindStored(uint32_t id);
    OpList::const_iterator FindStored(uint32_t id) const;

    WBModelOwner* owner_ = nullptr;
    WBModelView* view_ = nullptr;
    OpList ops_;
    // The ids of shapes received but not drawn yet (their records wait for the view), as many
    // as a peer may keep waiting.
    static constexpr std::size_t kMaxAwaited = 4096;
    std::set<uint32_t> awaited_;
    mutable qLock lock_;
    uint32_t reserved_ = 0;
    uint32_t sender_number_ = 0;
    uint32_t counter_ = 0;
    bool applying_ = false;
    uint8_t default_line_width_ = 1;
    uint32_t default_line_colour_ = 0;  // black until the palette sets one
    uint16_t default_line_style_ = 0;
    uint32_t default_fill_colour_ = 0xFFFFFF;
    uint16_t default_text_size_ = 12;
    std::string default_font_face_ = "Tahoma";
};

}  // namespace torvex
