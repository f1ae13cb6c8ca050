#pragma once

#include <sys/types.h>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "deskshare/ds_rect.h"
#include "platform/unique_fd.h"
#include "tests/deskshare/test_frames.h"

namespace torvex::bench {

// What the desktop-sharing benchmark measures a session and its floor on: a window moving by
// (12, 6) each frame across a desktop. Frame 0 shows the window at (100, 100); frame k moves
// it from where frame k - 1 left it.
struct Scene {
    test::Frame desktop;
    test::Frame window;
    int frames = 0;

    DSRect WindowAt(int frame) const;
    // What the move to frame k changes: the old place and the new one.
    DSRect Touched(int frame) const;
    // What the move to frame k uncovers: the old place but for the new one, which a CopyRect
    // fills.
    std::vector<DSRect> Uncovered(int frame) const;
    // The screen as it is at frame 0.
    test::Frame FirstScreen() const;
    // Moves the window on screen from frame k - 1 to frame k.
    void Move(test::Frame& screen, int frame) const;
};

// The pixels of rect of the frame, row by row.
std::vector<uint32_t> PixelsOf(const test::Frame& frame, const DSRect& rect);

// The processor time used so far, user and system, in milliseconds: by the whole process, and
// by the calling thread.
double ProcessCpuMs();
double ThreadCpuMs();
// How often the process's threads gave up or were taken off the processor so far.
long ContextSwitches();

// The messages that a measuring parent and the child process it started exchange.
struct Note {
    enum Kind : uint32_t { kPort, kStart, kReady, kFrame, kDone, kCredit, kEnd, kResult, kFailed };
    Kind kind = kFailed;
    std::array<double, 4> values{};
};

// The parent's or the child's end of the link between them. Every wait is bounded, so that a
// side that died does not hold the other.
class ChildLink {
public:
    explicit ChildLink(platform::UniqueFd fd) : fd_(std::move(fd)) {}

    bool Send(Note::Kind kind, std::array<double, 4> values = {});
    // The next note; nothing after 30 s or once the other side is gone.
    std::optional<Note> Receive();
    // The next note of that kind; nothing when another came first.
    std::optional<Note> Expect(Note::Kind kind);
    int Fd() const { return fd_.get(); }

private:
    platform::UniqueFd fd_;
};

// Runs body in a child process of its own, with the child's end of a link; the parent keeps the
// other end. Made before the parent starts any thread, the child starts with one.
struct Child {
    pid_t pid = -1;
    std::optional<ChildLink> link;

    static Child Start(const std::function<int(ChildLink&)>& body);
    // Waits for the child to end; true when it ended well.
    bool Wait();
};

}  // namespace torvex::bench
