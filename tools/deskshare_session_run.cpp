/*
 * Runs one screen-sharing session between two processes and measures its cost. RunSession forks
 * View, trades ports with it and, once the viewer has its first picture, moves the window frame by
 * frame on a desktop in memory. Each frame is a round trip: the parent changes pixels, reports the
 * move and sends kFrame; the child asks for updates until it accepts one and answers kDone. Both
 * sides step through the same scene on their own. After kEnd the child sends back its figures.
 */
#include "tools/deskshare_session_run.h"

#include <algorithm>
#include <chrono>
#include <memory>

#include "deskshare/ds_punch_transport.h"
#include "deskshare/ds_server.h"
#include "deskshare/ds_udp_socket.h"
#include "deskshare/rfb_constants.h"
#include "platform/headless/memory_desktop.h"
#include "tests/support/scripted_viewer.h"

namespace torvex::bench {
namespace {

using Kind = test::ScriptedViewer::Message::Kind;

constexpr const char* kKey = "k3y-of-16-chars!";
constexpr const char* kShareIp = "127.77.48.2";
constexpr const char* kViewerIp = "127.77.48.1";

// The viewing side, in the child: connects, then for each frame the parent announces asks for
// updates until the frame is drawn, and at the end checks the whole picture.
int View(ChildLink& link, const Scene& scene, const std::vector<int32_t>& encodings, bool lossy,
         const char* key) {
    DSPunchTransport transport(kViewerIp);
    transport.SetCipherKey(key);
    if (!transport.Start(0, 0) || !link.Send(Note::kPort, {double(transport.LocalPort())})) {
        return 1;
    }
    const std::optional<Note> share = link.Expect(Note::kPort);
    auto socket = std::make_unique<DSUdpSocket>(transport, 0, 0);
    if (!share || !socket->Bind(transport.LocalPort(), false) ||
        !socket->Connect(kShareIp, static_cast<uint32_t>(share->values[0]))) {
        return 1;
    }
    test::ScriptedViewer viewer(std::move(socket), PixelFormat::TrueColour32());
    const DSRect all = scene.desktop.Bounds();
    // The handshake and the full first picture come before kReady, so that their cost stays out of
    // both sides' figures.
    if (viewer.Next().kind != Kind::kServerInit || !viewer.Configure(encodings) ||
        !viewer.Request(false, all) || viewer.Next().kind != Kind::kUpdate ||
        !link.Send(Note::kReady)) {
        return 1;
    }
    test::Frame expected = scene.FirstScreen();
    const uint64_t bytes_before = viewer.BytesReceived();
    const double cpu_before = ProcessCpuMs();
    double checking_ms = 0;
    int frame = 0;
    // Any other note, or none, ends the loop. kFrame carries no number, so the count here must
    // keep step with the parent's.
    for (std::optional<Note> note = link.Receive(); note && note->kind == Note::kFrame;
         note = link.Receive()) {
        ++frame;
        const DSRect touched = scene.Touched(frame);
        const double check_start = ThreadCpuMs();
        scene.Move(expected, frame);
        const std::vector<uint32_t> wanted = PixelsOf(expected, touched);
        checking_ms += ThreadCpuMs() - check_start;
        // A move may come as a copy first and what it uncovered after.
        bool drawn = false;
        while (!drawn) {
            const test::ScriptedViewer::Message update =
                viewer.Request(true, all) ? viewer.Next() : test::ScriptedViewer::Message{};
            if (update.kind != Kind::kUpdate) {
                return 1;
            }
            const double start = ThreadCpuMs();
            // An update without rectangles counts as copy only too, since all_of is true on an
            // empty range.
            const bool copy_only =
                std::all_of(update.rects.begin(), update.rects.end(),
                            [](const auto& rect) { return rect.encoding == ENC_COPYRECT; });
            // After a bare copy the strips the window left still hold its old pixels, so the exact
            // comparison fails and another update is asked for.
            drawn = lossy ? !copy_only : viewer.Picture(touched) == wanted;
            checking_ms += ThreadCpuMs() - start;
        }
        if (!link.Send(Note::kDone)) {
            return 1;
        }
    }
    // Taken before the whole picture is compared, so that this last check does not count as viewer
    // work.
    const double cpu = ProcessCpuMs() - cpu_before - checking_ms;
    const bool whole = viewer.Picture(all) == PixelsOf(expected, all);
    const double bytes = static_cast<double>(viewer.BytesReceived() - bytes_before);
    // The exit status tells only whether the result went out; the first value tells whether the
    // picture matched.
    return link.Send(Note::kResult, {whole ? 1.0 : 0.0, bytes, cpu}) ? 0 : 1;
}

}  // namespace

SessionFigures RunSession(const Scene& scene, const std::vector<int32_t>& encodings, bool lossy,
                          bool keyed) {
    const char* key = keyed ? kKey : "";
    // Forked before this run's transport and server exist. The child works on its own copy of what
    // the lambda refers to.
    Child viewer =
        Child::Start([&](ChildLink& link) { return View(link, scene, encodings, lossy, key); });
    if (!viewer.link) {
        return {};
    }
    ChildLink& link = *viewer.link;
    SessionFigures figures;
    {
        test::Frame screen_picture = scene.FirstScreen();
        const DSRect all = scene.desktop.Bounds();
        platform::MemoryDesktop screen(
            platform::MemoryDesktop::TrueColourLayout(all.Width(), all.Height()));
        screen.PutPixels({0, 0, all.right, all.bottom}, PixelsOf(screen_picture, all));
        DSPunchTransport transport(kShareIp);
        transport.SetCipherKey(key);
        DSServer server(screen, transport);
        // The order matters: AddPeer needs the viewer's port, and this side's port goes out only
        // once the server listens and knows the peer, because the child connects on getting it.
        const std::optional<Note> viewer_port = link.Expect(Note::kPort);
        if (!viewer_port || !server.SetListenParams(DSServer::kModeUdp, kShareIp, 0) ||
            !server.Listen(true) ||
            server.AddPeer(kViewerIp, static_cast<uint32_t>(viewer_port->values[0]), false, 0) !=
                DSServer::kOk ||
            !link.Send(Note::kPort, {double(transport.LocalPort())}) ||
            !link.Expect(Note::kReady)) {
            viewer.Wait();
            return {};
        }
        const double cpu_before = ProcessCpuMs();
        const double main_before = ThreadCpuMs();
        const long switches_before = ContextSwitches();
        const auto start = std::chrono::steady_clock::now();
        bool drawn = true;
        for (int frame = 1; frame <= scene.frames && drawn; ++frame) {
            const DSRect from = scene.WindowAt(frame - 1);
            const DSRect to = scene.WindowAt(frame);
            const DSRect touched = scene.Touched(frame);
            scene.Move(screen_picture, frame);
            // Pixels go in before the move is reported, or the server could read the old picture
            // for the new place.
            screen.PutPixels({touched.left, touched.top, touched.right, touched.bottom},
                             PixelsOf(screen_picture, touched));
            screen.ReportWindowMove({to.left, to.top, to.right, to.bottom}, from.left, from.top);
            // One frame is in flight at a time, so fps is the rate of whole round trips, the
            // viewer's checks included.
            drawn = link.Send(Note::kFrame) && link.Expect(Note::kDone);
        }
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // The main thread only draws on the desktop and speaks with the viewer's process.
        const double sharing = ProcessCpuMs() - cpu_before - (ThreadCpuMs() - main_before);
        figures.sharing_switches =
            static_cast<double>(ContextSwitches() - switches_before) / scene.frames;
        // With 700 ms left after the main thread's share and 100 frames, this is 7 ms. A run cut
        // short is divided by the full count too, but its ok stays false.
        figures.sharing_cpu_ms = sharing / scene.frames;
        figures.fps = scene.frames / seconds;
        const std::optional<Note> result =
            drawn && link.Send(Note::kEnd) ? link.Expect(Note::kResult) : std::nullopt;
        if (result) {
            figures.ok = result->values[0] != 0;
            figures.bytes_per_frame = result->values[1] / scene.frames;
            figures.viewer_cpu_ms = result->values[2] / scene.frames;
        }
    }
    // The server and transport are gone with the block above. A viewer that sent good figures but
    // exited badly still fails the run.
    const bool ended = viewer.Wait();
    figures.ok = figures.ok && ended;
    return figures;
}

}  // namespace torvex::bench
