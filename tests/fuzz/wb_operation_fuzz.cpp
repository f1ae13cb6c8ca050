#include <cstddef>
#include <cstdint>
#include <span>

#include "transfer/wb_chunk_collector.h"
#include "transfer/wb_operation.h"

// One decoded WBDATA record from the peer, read and gathered the way the board does it.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    torvex::WBOperation op = torvex::WBFromWire(std::span<const uint8_t>(data, size));
    // What was read must go out again no longer than a record.
    if (torvex::WBToWire(op).size() > torvex::kWBOpMaxBytes) {
        __builtin_trap();
    }
    if (torvex::IsWBShapeType(op.Type()) || op.Type() == torvex::WB_OP_TEXT) {
        // Twice, so that a split record also meets a group of its own.
        torvex::WBChunkCollector collector;
        collector.Add(op);
        collector.Add(op);
    }
    op.Points();
    op.Text();
    op.FontFace();
    return 0;
}
