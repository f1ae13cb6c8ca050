#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "transfer/wb_data_model.h"
#include "transfer/wb_diagram.h"

// A whiteboard file as a board opens it: read whole or not at all, then written again; and opened
// by a board's data model, which announces every shape to the peer, then each shape moved,
// scaled and resized by a handle as a user would.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    std::istringstream in(bytes);
    torvex::WBDiagram board;
    if (board.Read(in)) {
        std::ostringstream out;
        board.Write(out);
    }
    std::istringstream again(bytes);
    torvex::WBDataModel model;
    if (!model.ReadBoard(again)) {
        return 0;
    }
    for (const auto& shape : model.Shapes()) {
        model.OnMoveShape(*shape, 40000, -40000);
        model.OnScaleShape(*shape, 3.5, -0.5, 4);
        model.OnResizeShape(*shape, 2, {shape->bounds.left, shape->bounds.bottom});
    }
    return 0;
}
