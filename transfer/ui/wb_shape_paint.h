#pragma once

#include <cstdint>

#include "platform/drawing_canvas.h"
#include "transfer/wb_diagram.h"

namespace torvex {

// A board colour (0x00BBGGRR, as the records carry it) as the painter takes it (0xRRGGBB).
uint32_t WBPainterColour(uint32_t board_colour);

// Paints one shape of the board as its kind looks: its outline in its line colour, width and
// style, closed kinds filled with their fill colour, texts in their font.
void PaintWBShape(const WBShape& shape, platform::CanvasPainter& painter);

}  // namespace torvex
