#pragma once

#include <cstdint>
#include <vector>

#include "tools/deskshare_scene.h"

namespace torvex::bench {

// What one shared session of the scene cost, per frame.
struct SessionFigures {
    bool ok = false;
    double fps = 0;
    double bytes_per_frame = 0;
    // The sharing process's threads, the desktop's drawing and the link to the viewer left out.
    double sharing_cpu_ms = 0;
    double sharing_switches = 0;
    // The viewing process's threads, its checks of the picture left out.
    double viewer_cpu_ms = 0;
};

// Shares a desktop in memory through the screen server, over the UDP transport on loopback and
// keyed as a session is, to the tests' scripted viewer in a process of its own, which asks for
// the encodings given and decodes every update. Each frame ends when the viewer shows the window
// at its new place and the desktop where it was; lossy: the encoding does not show the picture
// exactly, and a frame ends with its first update that is not only a copy. Unkeyed, the
// datagrams go in clear and unchecked, which no session does: it shows what the cipher costs.
SessionFigures RunSession(const Scene& scene, const std::vector<int32_t>& encodings, bool lossy,
                          bool keyed);

}  // namespace torvex::bench
