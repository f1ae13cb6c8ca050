#pragma once

#include <cstdint>
#include <istream>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <variant>
#include <vector>

namespace torvex {

// Our diagramming kit: shapes with numbered properties, a canvas with properties of its own, a
// z-order (the list order, last on top), and a virtual notification for every change, which does
// the kit's own work in this class and which a board's data model extends.

// Shape kinds, by the kit's type numbers.
enum WBKitType : uint32_t {
    kWBKitText = 2,
    kWBKitEllipse = 23,
    kWBKitLine = 24,
    kWBKitPolygon = 27,
    kWBKitBezier = 28,
    kWBKitClosedBezier = 29,
    kWBKitRect = 30,
    kWBKitFreehand = 37,
    kWBKitPolygon2 = 38,
    kWBKitRoundRect = 40,
    kWBKitDiamond = 51,
    kWBKitTrapezoid = 52,
    kWBKitParallelogram = 53,
    kWBKitRightTriangle = 55,
    kWBKitHexagon = 56,
    kWBKitCross = 57,
    kWBKitPentagon = 58,
    kWBKitCube = 59,
    kWBKitBevel = 60,
    kWBKitCorner = 61,
    kWBKitTopArrow = 63,
    kWBKitLeftRightArrow = 64,
    kWBKitQuadArrow = 66,
    kWBKitFiveStar = 69,
};

// Shape property numbers.
enum WBKitProperty : uint32_t {
    kWBPropCaption = 1001,
    kWBPropTextLayout1 = 1002,
    kWBPropTextLayout2 = 1003,
    kWBPropTextLayout3 = 1004,
    kWBPropLineWidth = 1023,
    kWBPropLineColour = 1024,
    kWBPropLineStyle = 1025,
    kWBPropFontFace = 1033,
    kWBPropPointSize = 1034,
    kWBPropTextColour = 1036,
    kWBPropFontWeight = 1037,
    kWBPropItalic = 1038,
    kWBPropUnderline = 1039,
    kWBPropStrikeOut = 1040,
    kWBPropFillColour = 1041,
    kWBPropFillKind = 1043,
    kWBPropPatternColour = 1045,
    kWBPropLineEnd1052 = 1052,
    kWBPropLineEnd1053 = 1053,
    kWBPropLineEnd1054 = 1054,
    kWBPropLineEnd1055 = 1055,
    kWBPropLineEnd1056 = 1056,
    kWBPropLineEnd1057 = 1057,
    kWBPropNoBorder = 1058,
};

// Canvas property numbers.
enum WBCanvasProperty : uint32_t {
    kWBCanvasBackColour = 2050,
    kWBCanvasFurtherColour = 2051,
    kWBCanvasFillKind = 2052,
    kWBCanvasPatternColour = 2053,
};

using WBPropertyValue = std::variant<int32_t, std::string>;

// The handle of a shape's first own point; the next points' follow it.
inline constexpr uint16_t kWBFirstPointHandle = 100;

struct WBCanvasPoint {
    int32_t x = 0;
    int32_t y = 0;
    bool operator==(const WBCanvasPoint&) const = default;
};

struct WBBounds {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
    bool operator==(const WBBounds&) const = default;
};

struct WBShape {
    uint32_t kit_type = 0;
    uint32_t wb_id = 0;  // 0 until the whiteboard gives the shape an id
    WBBounds bounds;
    std::vector<WBCanvasPoint> points;  // the shape's own points, canvas coordinates
    std::map<uint32_t, WBPropertyValue> properties;

    int32_t Number(uint32_t property, int32_t otherwise = 0) const;
    std::string Text(uint32_t property) const;
    bool operator==(const WBShape&) const = default;
};

class WBDiagram {
public:
    WBDiagram() = default;
    virtual ~WBDiagram() = default;
    WBDiagram& operator=(const WBDiagram&) = delete;

    // A new board holding copies of this one's shapes, in the same order, and canvas. Derived
    // models copy what they add.
    virtual std::unique_ptr<WBDiagram> Copy() const;

    // Bottom first, top last.
    const std::vector<std::unique_ptr<WBShape>>& Shapes() const { return shapes_; }
    int32_t CanvasNumber(uint32_t property) const;

    // Puts the shape on top of the board, then reports it.
    WBShape& AddShape(std::unique_ptr<WBShape> shape);

    // The notifications. Each does the kit's work; overriders say whether they act before or
    // after it. Shapes passed in must be on this board.
    virtual bool OnAddShape(WBShape& shape);
    virtual bool OnRemoveShape(WBShape& shape);
    virtual bool OnRemoveShapes(const std::vector<WBShape*>& shapes);
    virtual void OnMoveShape(WBShape& shape, int32_t dx, int32_t dy);
    virtual void OnMoveShapes(const std::vector<WBShape*>& shapes, int32_t dx, int32_t dy);
    // Scales about the anchor handle (0 top-left clockwise to 7 left centre, else the centre).
    virtual void OnScaleShape(WBShape& shape, double fx, double fy, uint16_t anchor);
    virtual void OnScaleShapes(const std::vector<WBShape*>& shapes, double fx, double fy,
                               uint16_t anchor);
    // Drags one of the eight bounding handles (numbered as the anchors), or one of the shape's
    // own points (kWBFirstPointHandle and on), to the point. A point the shape lacks moves
    // nothing.
    virtual void OnResizeShape(WBShape& shape, uint16_t handle, WBCanvasPoint point);
    virtual void OnBringToFront(WBShape& shape);
    virtual void OnSendToBack(WBShape& shape);
    virtual void OnPropertyChanged(WBShape& shape, uint32_t property, WBPropertyValue value);
    virtual void OnCanvasPropertyChanged(uint32_t property, int32_t value);
    virtual void OnClearAll();

    // The board's file form. Reading replaces the board only when the whole file is sound.
    virtual bool Write(std::ostream& out) const;
    virtual bool Read(std::istream& in);

    // Where a handle of the bounds lies.
    static WBCanvasPoint HandlePoint(const WBBounds& bounds, uint16_t handle);
    // Where a handle of the shape lies, its own points' handles included.
    static WBCanvasPoint HandleAt(const WBShape& shape, uint16_t handle);

protected:
    // Shapes are copied, never shared, so that a change to one board leaves the other as it was.
    WBDiagram(const WBDiagram& other);

private:
    std::vector<std::unique_ptr<WBShape>>::iterator Find(const WBShape& shape);

    std::vector<std::unique_ptr<WBShape>> shapes_;
    std::map<uint32_t, int32_t> canvas_;
};

}  // namespace torvex
