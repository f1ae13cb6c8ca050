/*
 * Computes the picture of a window sliding over a desktop, reads processor counters, and links a
 * parent to a forked child. Window places follow from the frame number alone, so two processes
 * holding the same Scene can draw the same pictures without passing pixels. Child::Start makes a
 * socket pair and forks, notes then go both ways through ChildLink, and Wait closes the link and
 * reaps the child.
 */
#include "tools/deskshare_scene.h"

#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ctime>

#include "deskshare/ds_region.h"

namespace torvex::bench {

DSRect Scene::WindowAt(int frame) const {
    return DSRect::FromSize(100 + 12 * frame, 100 + 6 * frame, window.width, window.height);
}

DSRect Scene::Touched(int frame) const {
    const DSRect from = WindowAt(frame - 1);
    const DSRect to = WindowAt(frame);
    // One box spans both places because the window only moves right and down: a 200 x 100 window
    // at frame 1 gives (100, 100) to (312, 206).
    return DSRect{from.left, from.top, to.right, to.bottom};
}

std::vector<DSRect> Scene::Uncovered(int frame) const {
    DSRegion uncovered;
    uncovered.AddRect(WindowAt(frame - 1));
    DSRegion window;
    window.AddRect(WindowAt(frame));
    uncovered.Subtract(window);
    return uncovered.Rects();
}

test::Frame Scene::FirstScreen() const {
    test::Frame screen = desktop;
    const DSRect at = WindowAt(0);
    for (int y = 0; y < window.height; ++y) {
        for (int x = 0; x < window.width; ++x) {
            screen.Set(at.left + x, at.top + y, window.Get(x, y));
        }
    }
    return screen;
}

void Scene::Move(test::Frame& screen, int frame) const {
    const DSRect from = WindowAt(frame - 1);
    const DSRect to = WindowAt(frame);
    const std::size_t row = static_cast<std::size_t>(window.width) * 4;
    // The desktop goes back first, since the two places may overlap and a later restore would wipe
    // part of the new window. One offset serves both pictures, so their widths must match.
    for (int y = from.top; y < from.bottom; ++y) {
        const std::size_t at = (static_cast<std::size_t>(y) * screen.width + from.left) * 4;
        std::memcpy(&screen.bytes[at], &desktop.bytes[at], row);
    }
    for (int y = 0; y < window.height; ++y) {
        std::memcpy(&screen.bytes[(static_cast<std::size_t>(to.top + y) * screen.width + to.left) *
                                  4],
                    &window.bytes[static_cast<std::size_t>(y) * row], row);
    }
}

std::vector<uint32_t> PixelsOf(const test::Frame& frame, const DSRect& rect) {
    std::vector<uint32_t> pixels(static_cast<std::size_t>(rect.Area()));
    auto next = pixels.begin();
    for (int y = rect.top; y < rect.bottom; ++y) {
        for (int x = rect.left; x < rect.right; ++x) {
            *next++ = frame.Get(x, y);
        }
    }
    return pixels;
}

double ProcessCpuMs() {
    rusage usage{};
    // Ended threads still count here, child processes do not.
    getrusage(RUSAGE_SELF, &usage);
    const auto ms = [](const timeval& t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

double ThreadCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec * 1000.0 + now.tv_nsec / 1e6;
}

long ContextSwitches() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_nvcsw + usage.ru_nivcsw;
}

bool ChildLink::Send(Note::Kind kind, std::array<double, 4> values) {
    const Note note{kind, values};
    // With the other end closed, the send fails instead of raising SIGPIPE.
    return send(fd_.get(), &note, sizeof note, MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof note);
}

std::optional<Note> ChildLink::Receive() {
    pollfd ready{fd_.get(), POLLIN, 0};
    Note note;
    // Poll gives 0 on time-out and -1 on error; once the other end has closed, recv returns 0,
    // which is no whole note.
    if (poll(&ready, 1, 30000) != 1 ||
        recv(fd_.get(), &note, sizeof note, 0) != static_cast<ssize_t>(sizeof note)) {
        return std::nullopt;
    }
    return note;
}

std::optional<Note> ChildLink::Expect(Note::Kind kind) {
    std::optional<Note> note = Receive();
    return note && note->kind == kind ? note : std::nullopt;
}

Child Child::Start(const std::function<int(ChildLink&)>& body) {
    int ends[2];
    Child child;
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) {
        return child;
    }
    platform::UniqueFd parent_end(ends[0]);
    platform::UniqueFd child_end(ends[1]);
    child.pid = fork();
    if (child.pid == 0) {
        // Held open here, the parent's end would keep the child from seeing the parent go.
        parent_end.reset();
        ChildLink link(std::move(child_end));
        // Skips the flush of stdio buffers copied from the parent, which could print their text
        // twice.
        _exit(body(link));
    }
    if (child.pid > 0) {
        child.link.emplace(std::move(parent_end));
    }
    return child;
}

bool Child::Wait() {
    if (pid <= 0) {
        return false;
    }
    // Closing first frees a child that is still waiting for a note.
    link.reset();
    int status = 0;
    const bool ended = waitpid(pid, &status, 0) == pid;
    pid = -1;
    return ended && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace torvex::bench
