#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "transfer/wb_diagram.h"

// A whiteboard file as a board opens it: read whole or not at all, then written again.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    torvex::WBDiagram board;
    if (board.Read(in)) {
        std::ostringstream out;
        board.Write(out);
    }
    return 0;
}
