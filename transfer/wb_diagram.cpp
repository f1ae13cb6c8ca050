/*
 * Holds a board as an ordered list of owned shapes plus a map of canvas numbers, and carries out
 * the edits on it. Scaling, and resizing by a box handle, work out a target box and pass it to one
 * shared step that remaps the shape's points. The On... methods do the plain local change and are
 * virtual, so a derived model can add to them. Write and Read turn the whole board into a binary
 * stream and back with the same field order, and Read replaces the board only after everything has
 * parsed.
 */
#include "transfer/wb_diagram.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace torvex {

namespace {

// Eight single characters with no terminator, so sizeof gives exactly the bytes that Write puts
// first and Read compares.
constexpr char kMagic[8] = {'T', 'V', 'X', 'W', 'B', 'R', 'D', '1'};
// Bounds on what a board file may hold, so that a damaged or hostile file cannot ask for more.
constexpr uint32_t kMaxShapes = 100000;
constexpr uint32_t kMaxPoints = 65536;
// Applies to the properties of one shape and, in Read, to the canvas properties too.
constexpr uint32_t kMaxProperties = 256;
constexpr uint32_t kMaxText = 65536;

// The highest byte goes first whatever the host's byte order: 0x01020304 is written as 01 02 03
// 04.
void PutU32(std::ostream& out, uint32_t value) {
    char bytes[4] = {static_cast<char>(value >> 24), static_cast<char>(value >> 16),
                     static_cast<char>(value >> 8), static_cast<char>(value)};
    out.write(bytes, 4);
}

void PutI32(std::ostream& out, int32_t value) {
    PutU32(out, static_cast<uint32_t>(value));
}

bool GetU32(std::istream& in, uint32_t& value) {
    // Unsigned, so that a byte of 0x80 or more is not sign-extended when it is widened and
    // combined below.
    unsigned char bytes[4];
    if (!in.read(reinterpret_cast<char*>(bytes), 4)) {
        return false;
    }
    value = (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) | (uint32_t{bytes[2]} << 8) |
            bytes[3];
    return true;
}

bool GetI32(std::istream& in, int32_t& value) {
    uint32_t raw;
    if (!GetU32(in, raw)) {
        return false;
    }
    value = static_cast<int32_t>(raw);
    return true;
}

// The limit itself is allowed. Callers check a count here before they loop or allocate by it.
bool GetCount(std::istream& in, uint32_t limit, uint32_t& count) {
    return GetU32(in, count) && count <= limit;
}

// The field order here must match ReadShape exactly, since apart from the property kinds nothing
// in the stream marks where a field begins.
void WriteShape(std::ostream& out, const WBShape& shape) {
    PutU32(out, shape.kit_type);
    PutU32(out, shape.wb_id);
    for (int32_t edge :
         {shape.bounds.left, shape.bounds.top, shape.bounds.right, shape.bounds.bottom}) {
        PutI32(out, edge);
    }
    PutU32(out, static_cast<uint32_t>(shape.points.size()));
    for (const WBCanvasPoint& point : shape.points) {
        PutI32(out, point.x);
        PutI32(out, point.y);
    }
    PutU32(out, static_cast<uint32_t>(shape.properties.size()));
    for (const auto& [property, value] : shape.properties) {
        PutU32(out, property);
        if (const int32_t* number = std::get_if<int32_t>(&value)) {
            // The kind tag tells ReadShape what follows: 0 for one number, 1 for a length and that
            // many bytes of text.
            PutU32(out, 0);
            PutI32(out, *number);
        } else {
            const std::string& text = std::get<std::string>(value);
            PutU32(out, 1);
            PutU32(out, static_cast<uint32_t>(text.size()));
            out.write(text.data(), static_cast<std::streamsize>(text.size()));
        }
    }
}

// Expects a freshly made shape, because points are appended to what it holds. On false the shape
// may be half filled, and Read then drops it.
bool ReadShape(std::istream& in, WBShape& shape) {
    uint32_t points = 0;
    uint32_t properties = 0;
    if (!GetU32(in, shape.kit_type) || !GetU32(in, shape.wb_id) || !GetI32(in, shape.bounds.left) ||
        !GetI32(in, shape.bounds.top) || !GetI32(in, shape.bounds.right) ||
        !GetI32(in, shape.bounds.bottom) || !GetCount(in, kMaxPoints, points)) {
        return false;
    }
    for (uint32_t n = 0; n < points; ++n) {
        WBCanvasPoint point;
        if (!GetI32(in, point.x) || !GetI32(in, point.y)) {
            return false;
        }
        // The list grows as points arrive, so a short file with a large count fails at its end
        // instead of reserving room for them all first.
        shape.points.push_back(point);
    }
    if (!GetCount(in, kMaxProperties, properties)) {
        return false;
    }
    for (uint32_t n = 0; n < properties; ++n) {
        uint32_t property = 0;
        uint32_t kind = 0;
        if (!GetU32(in, property) || !GetU32(in, kind)) {
            return false;
        }
        if (kind == 0) {
            int32_t number = 0;
            if (!GetI32(in, number)) {
                return false;
            }
            shape.properties[property] = number;
        } else if (kind == 1) {
            uint32_t length = 0;
            if (!GetCount(in, kMaxText, length)) {
                return false;
            }
            std::string text(length, '\0');
            if (!in.read(text.data(), length)) {
                return false;
            }
            shape.properties[property] = std::move(text);
        } else {
            // The length of an unknown kind cannot be known, so it cannot be skipped and the rest
            // of the stream would be misread.
            return false;
        }
    }
    return true;
}

// A coordinate worked out in a wider type, held to the range a coordinate has: a board file may
// hold any edges, and their sums and differences need not fit.
int32_t Held(int64_t value) {
    return static_cast<int32_t>(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

// An offset rounded as std::lround does, held to where a sum with a coordinate still fits in 64
// bits (nothing on a canvas comes near).
int64_t Rounded(double offset) {
    // Far beyond the 32-bit range, so Held still clamps the sum to the proper end. NaN is caught
    // first because neither the clamp nor llround gives a usable result for it.
    constexpr double kFar = 1e15;
    return std::isnan(offset) ? 0 : std::llround(std::clamp(offset, -kFar, kFar));
}

// The distance from the anchor is scaled and the anchor stays put: value 10, anchor 110 and factor
// 0.5 give 110 - 50 = 60.
int32_t Scaled(int32_t value, int32_t anchor, double factor) {
    return Held(anchor + Rounded((static_cast<double>(value) - anchor) * factor));
}

// Maps a point from one bounding box onto another, keeping its relative place.
int32_t Remapped(int32_t value, int32_t from_low, int32_t from_high, int32_t to_low,
                 int32_t to_high) {
    // A box with no extent has no relative place to keep, and the division below would be by zero.
    if (from_high == from_low) {
        return to_low;
    }
    const double at =
        (static_cast<double>(value) - from_low) / (static_cast<double>(from_high) - from_low);
    return Held(to_low + Rounded(at * (static_cast<double>(to_high) - to_low)));
}

WBBounds Normalised(WBBounds bounds) {
    if (bounds.right < bounds.left) {
        std::swap(bounds.left, bounds.right);
    }
    if (bounds.bottom < bounds.top) {
        std::swap(bounds.top, bounds.bottom);
    }
    return bounds;
}

// The target may be flipped, with left beyond right, which mirrors the points. With a box of 0 to
// 100 and a target of 150 to 100, a point at 25 lands at 150 - 13 = 137, and the stored box
// becomes 100 to 150. The points must be mapped before the bounds are replaced, as they are
// measured against the old box.
void Reshape(WBShape& shape, const WBBounds& target) {
    for (WBCanvasPoint& point : shape.points) {
        point.x =
            Remapped(point.x, shape.bounds.left, shape.bounds.right, target.left, target.right);
        point.y =
            Remapped(point.y, shape.bounds.top, shape.bounds.bottom, target.top, target.bottom);
    }
    shape.bounds = Normalised(target);
}

}  // namespace

// Gives the fallback both when the property is missing and when it holds text.
int32_t WBShape::Number(uint32_t property, int32_t otherwise) const {
    auto found = properties.find(property);
    if (found == properties.end()) {
        return otherwise;
    }
    const int32_t* number = std::get_if<int32_t>(&found->second);
    return number ? *number : otherwise;
}

std::string WBShape::Text(uint32_t property) const {
    auto found = properties.find(property);
    if (found == properties.end()) {
        return {};
    }
    const std::string* text = std::get_if<std::string>(&found->second);
    return text ? *text : std::string();
}

// Each shape is duplicated, so editing the copy leaves the source board alone, and WBShape
// pointers into the source do not refer to the copy's shapes.
WBDiagram::WBDiagram(const WBDiagram& other) : canvas_(other.canvas_) {
    shapes_.reserve(other.shapes_.size());
    for (const auto& shape : other.shapes_) {
        shapes_.push_back(std::make_unique<WBShape>(*shape));
    }
}

std::unique_ptr<WBDiagram> WBDiagram::Copy() const {
    return std::unique_ptr<WBDiagram>(new WBDiagram(*this));
}

// An unset property reads as 0, the same as one set to 0.
int32_t WBDiagram::CanvasNumber(uint32_t property) const {
    auto found = canvas_.find(property);
    return found == canvas_.end() ? 0 : found->second;
}

// The shape must not be null. It is on the board before OnAddShape runs, so an override can
// already find it there, and the reference stays good because moving the pointer does not move the
// shape.
WBShape& WBDiagram::AddShape(std::unique_ptr<WBShape> shape) {
    WBShape& added = *shape;
    shapes_.push_back(std::move(shape));
    OnAddShape(added);
    return added;
}

// Matches by address, not by id or content, so a copy of a shape is not found.
std::vector<std::unique_ptr<WBShape>>::iterator WBDiagram::Find(const WBShape& shape) {
    return std::find_if(shapes_.begin(), shapes_.end(),
                        [&](const auto& held) { return held.get() == &shape; });
}

bool WBDiagram::OnAddShape(WBShape&) {
    return true;
}

bool WBDiagram::OnRemoveShape(WBShape& shape) {
    auto found = Find(shape);
    if (found == shapes_.end()) {
        return false;
    }
    // Destroys the shape, so the caller's reference must not be used after a true result.
    shapes_.erase(found);
    return true;
}

bool WBDiagram::OnRemoveShapes(const std::vector<WBShape*>& shapes) {
    bool all = true;
    for (WBShape* shape : shapes) {
        // The removal stands before "&& all" so that it still runs after an earlier failure. The
        // qualified call keeps an override of OnRemoveShape from running for each shape in the
        // group.
        all = WBDiagram::OnRemoveShape(*shape) && all;
    }
    return all;
}

void WBDiagram::OnMoveShape(WBShape& shape, int32_t dx, int32_t dy) {
    const WBBounds& b = shape.bounds;
    // The new box is complete before it is assigned, so b still reads the old edges throughout.
    // The sums are made in 64 bits and held: 2147483640 moved by 20 stops at 2147483647.
    shape.bounds = {Held(int64_t{b.left} + dx), Held(int64_t{b.top} + dy),
                    Held(int64_t{b.right} + dx), Held(int64_t{b.bottom} + dy)};
    for (WBCanvasPoint& point : shape.points) {
        point = {Held(int64_t{point.x} + dx), Held(int64_t{point.y} + dy)};
    }
}

void WBDiagram::OnMoveShapes(const std::vector<WBShape*>& shapes, int32_t dx, int32_t dy) {
    for (WBShape* shape : shapes) {
        WBDiagram::OnMoveShape(*shape, dx, dy);
    }
}

// Handles 0 to 7 run clockwise from the top left corner, with odd numbers at the middle of an
// edge. Other numbers give the centre, so an anchor of 8 scales about the middle.
WBCanvasPoint WBDiagram::HandlePoint(const WBBounds& b, uint16_t handle) {
    // Halfway lies between the edges, so it fits.
    const auto mid_x = static_cast<int32_t>(b.left + (int64_t{b.right} - b.left) / 2);
    const auto mid_y = static_cast<int32_t>(b.top + (int64_t{b.bottom} - b.top) / 2);
    switch (handle) {
        case 0:
            return {b.left, b.top};
        case 1:
            return {mid_x, b.top};
        case 2:
            return {b.right, b.top};
        case 3:
            return {b.right, mid_y};
        case 4:
            return {b.right, b.bottom};
        case 5:
            return {mid_x, b.bottom};
        case 6:
            return {b.left, b.bottom};
        case 7:
            return {b.left, mid_y};
        default:
            return {mid_x, mid_y};
    }
}

// The anchor handle is the place that stays fixed. With edges 10 and 30, anchor 0 and fx 2, the
// edges become 10 and 50; with fx -1 they come out as 10 and -10, which Reshape mirrors and puts
// in order.
void WBDiagram::OnScaleShape(WBShape& shape, double fx, double fy, uint16_t anchor) {
    WBCanvasPoint fixed = HandlePoint(shape.bounds, anchor);
    WBBounds target{Scaled(shape.bounds.left, fixed.x, fx), Scaled(shape.bounds.top, fixed.y, fy),
                    Scaled(shape.bounds.right, fixed.x, fx),
                    Scaled(shape.bounds.bottom, fixed.y, fy)};
    Reshape(shape, target);
}

void WBDiagram::OnScaleShapes(const std::vector<WBShape*>& shapes, double fx, double fy,
                              uint16_t anchor) {
    for (WBShape* shape : shapes) {
        WBDiagram::OnScaleShape(*shape, fx, fy, anchor);
    }
}

// A handle from kWBFirstPointHandle on names one of the shape's own points; if there is no such
// point, it is treated as a box handle.
WBCanvasPoint WBDiagram::HandleAt(const WBShape& shape, uint16_t handle) {
    if (handle >= kWBFirstPointHandle &&
        static_cast<std::size_t>(handle - kWBFirstPointHandle) < shape.points.size()) {
        return shape.points[handle - kWBFirstPointHandle];
    }
    return HandlePoint(shape.bounds, handle);
}

void WBDiagram::OnResizeShape(WBShape& shape, uint16_t handle, WBCanvasPoint point) {
    if (handle >= kWBFirstPointHandle) {
        const std::size_t index = handle - kWBFirstPointHandle;
        if (index >= shape.points.size()) {
            return;
        }
        shape.points[index] = point;
        // Starts from the moved point and widens over the rest, so the box can shrink as well as
        // grow. Points (0,0) and (10,5), with the second dragged to (4,20), give a box from (0,0)
        // to (4,20).
        WBBounds around{point.x, point.y, point.x, point.y};
        for (const WBCanvasPoint& each : shape.points) {
            around = {std::min(around.left, each.x), std::min(around.top, each.y),
                      std::max(around.right, each.x), std::max(around.bottom, each.y)};
        }
        shape.bounds = around;
        return;
    }
    // A corner handle matches one horizontal and one vertical test and moves two edges; a middle
    // handle matches one and moves a single edge. Dragging an edge past its opposite is allowed,
    // and Reshape then mirrors the shape.
    WBBounds target = shape.bounds;
    if (handle == 0 || handle == 6 || handle == 7) {
        target.left = point.x;
    }
    if (handle == 2 || handle == 3 || handle == 4) {
        target.right = point.x;
    }
    if (handle == 0 || handle == 1 || handle == 2) {
        target.top = point.y;
    }
    if (handle == 4 || handle == 5 || handle == 6) {
        target.bottom = point.y;
    }
    Reshape(shape, target);
}

void WBDiagram::OnBringToFront(WBShape& shape) {
    auto found = Find(shape);
    if (found != shapes_.end()) {
        // The end of the list is the front. Rotating keeps the order of the others: B in A B C D
        // gives A C D B.
        std::rotate(found, found + 1, shapes_.end());
    }
}

void WBDiagram::OnSendToBack(WBShape& shape) {
    auto found = Find(shape);
    if (found != shapes_.end()) {
        std::rotate(shapes_.begin(), found, found + 1);
    }
}

void WBDiagram::OnPropertyChanged(WBShape& shape, uint32_t property, WBPropertyValue value) {
    shape.properties[property] = std::move(value);
}

void WBDiagram::OnCanvasPropertyChanged(uint32_t property, int32_t value) {
    canvas_[property] = value;
}

// Destroys every shape but keeps the canvas properties.
void WBDiagram::OnClearAll() {
    shapes_.clear();
}

bool WBDiagram::Write(std::ostream& out) const {
    out.write(kMagic, sizeof kMagic);
    PutU32(out, static_cast<uint32_t>(canvas_.size()));
    for (const auto& [property, value] : canvas_) {
        PutU32(out, property);
        PutI32(out, value);
    }
    PutU32(out, static_cast<uint32_t>(shapes_.size()));
    for (const auto& shape : shapes_) {
        WriteShape(out, *shape);
    }
    // A failed stream ignores later writes and stays failed, so one check here covers every write
    // above.
    return static_cast<bool>(out);
}

// On false the board is as it was, though the stream has moved on. On success the former shapes
// are destroyed, so pointers to them must be dropped, and OnAddShape is not called for the new
// ones.
bool WBDiagram::Read(std::istream& in) {
    char magic[sizeof kMagic];
    if (!in.read(magic, sizeof magic) || !std::equal(magic, magic + sizeof magic, kMagic)) {
        return false;
    }
    uint32_t count = 0;
    if (!GetCount(in, kMaxProperties, count)) {
        return false;
    }
    std::map<uint32_t, int32_t> canvas;
    for (uint32_t n = 0; n < count; ++n) {
        uint32_t property = 0;
        int32_t value = 0;
        if (!GetU32(in, property) || !GetI32(in, value)) {
            return false;
        }
        canvas[property] = value;
    }
    if (!GetCount(in, kMaxShapes, count)) {
        return false;
    }
    std::vector<std::unique_ptr<WBShape>> shapes;
    for (uint32_t n = 0; n < count; ++n) {
        auto shape = std::make_unique<WBShape>();
        if (!ReadShape(in, *shape)) {
            return false;
        }
        shapes.push_back(std::move(shape));
    }
    // Reached only when everything has parsed, so a damaged file cannot leave a half-loaded board.
    canvas_ = std::move(canvas);
    shapes_ = std::move(shapes);
    return true;
}

}  // namespace torvex
