#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "tools/deskshare_scene.h"

namespace torvex::bench {

// The plainest work that sends what a frame of the scene changed in an encoding: a copy of the
// area, an encoder written straight from the encoding's definition over it (over what the move
// uncovered when the session sends the move as a copy), and a UDP send of as many bytes as the
// session sent, in datagrams as large as the session's, with no cipher and no acknowledgement.
enum class FloorEncoder {
    kRaw,     // the pixels copied as they are
    kTiles,   // Hextile: each 16 x 16 tile sent as its one colour, or else raw
    kZlib,    // zlib over the 32-bit pixels, at the session's level
    kZlib24,  // Tight without its palettes and fills: zlib over the pixels packed to 24 bits
    kJpeg,    // Tight with JPEG: libjpeg over the pixels, at the session's quality
};

struct FloorFigures {
    bool ok = false;
    // Per frame: the copy and the encoding, and the send.
    double encode_ms = 0;
    double send_ms = 0;
    // How often the sending thread gave up or was taken off the processor meanwhile.
    double switches = 0;
    double Total() const { return encode_ms + send_ms; }
};

// How the floor's datagrams go: as many ahead as the receiver's buffer holds, or one at a time,
// each waiting for the receiver's acknowledgement as long as the transport's, as the transport's
// chunks do (the least a sender that keeps one chunk in flight pays).
enum class FloorPacing { kWindow, kOneInFlight };

// level: zlib's level; quality: JPEG's. copy_rect: the session sends the window's move as a
// copy, and the floor encodes only what the move uncovered.
FloorFigures RunFloor(const Scene& scene, FloorEncoder encoder, int level, int quality,
                      std::size_t bytes_per_frame, bool copy_rect, FloorPacing pacing);

}  // namespace torvex::bench
