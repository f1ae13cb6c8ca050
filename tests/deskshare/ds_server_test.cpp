/*
 * Runs a DSServer against an in-memory desktop and plays the viewer with ScriptedViewer, checking
 * the messages, pixels, events and desktop input that result. Most tests follow one path: listen,
 * add a peer, connect, read ServerInit, send the encodings, request an update, then change the
 * screen and read what arrives. The parameterised cases run that path over both transports, while
 * the later ones cover the peer table, admission and the filling of UDP chunks. An incremental
 * request made when nothing has changed stays open until a change is reported, so these tests ask
 * first and paint afterwards.
 */
#include "deskshare/ds_server.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "deskshare/ds_event_listener.h"
#include "deskshare/ds_punch_transport.h"
#include "deskshare/ds_tcp_socket.h"
#include "deskshare/ds_udp_socket.h"
#include "deskshare/rfb_constants.h"
#include "platform/headless/memory_desktop.h"
#include "tests/deskshare/share_rig.h"
#include "tests/support/scripted_viewer.h"

namespace torvex {
namespace {

using namespace std::chrono_literals;
using test::ScriptedViewer;
using Kind = ScriptedViewer::Message::Kind;
using Rects = std::vector<ScriptedViewer::Rect>;

using namespace share_test;

// A connected viewer past its handshake and its first update, which showed the whole screen.
::testing::AssertionResult Started(ShareRig& rig, ScriptedViewer* viewer,
                                   const std::vector<int32_t>& encodings = {ENC_RAW}) {
    // A failed connection gives a null viewer. Returning a failure lets the caller's ASSERT_TRUE
    // stop the test before the pointer is used.
    if (viewer == nullptr) {
        return ::testing::AssertionFailure() << "the viewer did not connect";
    }
    if (viewer->Next().kind != Kind::kServerInit) {
        return ::testing::AssertionFailure() << "no ServerInit";
    }
    // The encodings go out ahead of the request, since messages are handled in order and the first
    // update must already use them.
    if (!viewer->Configure(encodings) || !viewer->Request(false, kScreen)) {
        return ::testing::AssertionFailure() << "the viewer could not send";
    }
    if (viewer->Next().kind != Kind::kUpdate) {
        return ::testing::AssertionFailure() << "no first update";
    }
    return rig.ViewerSeesTheScreen(*viewer);
}

std::string LowerCasedHostName() {
    // One byte less than the buffer is offered, so the last one stays zero and the name is
    // terminated even if it was cut.
    char name[256] = {};
    gethostname(name, sizeof name - 1);
    std::string lower(name);
    // The lambda takes an unsigned char because std::tolower is undefined for negative values,
    // which a plain char can hold.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // The server announces at most 15 characters of the host name; a shorter name is used whole.
    return lower.substr(0, 15);
}

// Each case runs over loopback TCP (in a private network, which needs root) and over the UDP
// transport.
class DSServerTest : public ::testing::TestWithParam<bool> {
protected:
    // The parameter picks the transport: false is TCP, true is UDP. ShareOver returns false if it
    // could not make the network, and the test then counts as skipped, not passed. An ASSERT
    // inside the body leaves only the body, so nothing that depends on it should follow the call
    // to Share.
    void Share(const std::function<void(ShareRig&)>& body) {
        if (!ShareOver(GetParam(), body)) {
            GTEST_SKIP() << "needs root to make a private network namespace";
        }
    }
};

TEST_P(DSServerTest, ViewerSeesTheScreenThenOnlyWhatChanges) {
    Share([](ShareRig& rig) {
        const auto viewer = rig.ListenAndConnect(false);
        ASSERT_NE(viewer, nullptr);

        const ScriptedViewer::Message init = viewer->Next();
        ASSERT_EQ(init.kind, Kind::kServerInit);
        const std::string name = LowerCasedHostName();
        // ServerInit has 24 fixed bytes before the name: 2 for the width, 2 for the height, 16 for
        // the pixel format and 4 for the length of the name.
        EXPECT_EQ(init.init_bytes.size(), 24 + name.size());
        EXPECT_EQ(init.init.name, name);
        EXPECT_EQ(init.init.width, kWidth);
        EXPECT_EQ(init.init.height, kHeight);
        EXPECT_EQ(init.init.format, PixelFormat::TrueColour32());

        // The first update covers everything, even for an incremental request.
        ASSERT_TRUE(viewer->Configure({ENC_HEXTILE}));
        ASSERT_TRUE(viewer->Request(true, kScreen));
        ASSERT_EQ(viewer->Next().kind, Kind::kUpdate);
        EXPECT_TRUE(rig.ViewerSeesTheScreen(*viewer));

        // Nothing changed: the request waits. A repaint that changed one pixel then gives that
        // pixel's 32 x 32 tile.
        ASSERT_TRUE(viewer->Configure({ENC_RAW}));
        ASSERT_TRUE(viewer->Request(true, kScreen));
        rig.screen.FillRect({40, 70, 41, 71}, 0xFF8000);
        // The report covers the whole screen on purpose: the server has to compare pixels to find
        // that only one tile differs.
        rig.screen.ReportChange({0, 0, kWidth, kHeight});
        const ScriptedViewer::Message update = viewer->Next();
        ASSERT_EQ(update.kind, Kind::kUpdate);
        // Tiles lie on a grid of 32: 40 falls in the columns 32 to 64 and 70 in the rows 64 to 96.
        EXPECT_EQ(update.rects, (Rects{{DSRect{32, 64, 64, 96}, ENC_RAW}}));
        EXPECT_EQ(viewer->Pixel(40, 70), 0xFF8000u);
        EXPECT_TRUE(rig.ViewerSeesTheScreen(*viewer));
    });
}

TEST_P(DSServerTest, MovedWindowIsSentAsACopy) {
    Share([](ShareRig& rig) {
        const auto viewer = rig.ListenAndConnect(false);
        ASSERT_TRUE(Started(rig, viewer.get(), {ENC_COPYRECT, ENC_RAW}));

        ASSERT_TRUE(viewer->Request(true, kScreen));
        // The window is 50 x 40, so at its new place 90,60 it ends at 140,100. Pixels there must
        // come as a copy from the viewer's own picture, not as raw data.
        rig.screen.MoveWindow({10, 10, 60, 50}, 90, 60, kBackdrop);
        const ScriptedViewer::Message copy = viewer->Next();
        ASSERT_EQ(copy.kind, Kind::kUpdate);
        EXPECT_EQ(copy.rects, (Rects{{DSRect{90, 60, 140, 100}, ENC_COPYRECT}}));
        // What the window uncovered comes next.
        ASSERT_TRUE(viewer->Request(true, kScreen));
        const ScriptedViewer::Message rest = viewer->Next();
        ASSERT_EQ(rest.kind, Kind::kUpdate);
        // How many rectangles cover the uncovered area is left open. What counts is that none is a
        // copy and that the picture is right afterwards.
        EXPECT_TRUE(std::all_of(rest.rects.begin(), rest.rects.end(),
                                [](const auto& r) { return r.encoding == ENC_RAW; }));
        EXPECT_TRUE(rig.ViewerSeesTheScreen(*viewer));
    });
}

TEST_P(DSServerTest, InputReachesTheDesktopOnlyWhileTheSharerAllowsControl) {
    Share([](ShareRig& rig) {
        const auto viewer = rig.ListenAndConnect(false);
        ASSERT_TRUE(viewer != nullptr && viewer->Next().kind == Kind::kServerInit);
        ASSERT_TRUE(viewer->Configure({ENC_RAW}));
        // None of these three may leave a trace. The exact comparison of the journal further down
        // would show the key or the pointer move if they had got through.
        ASSERT_TRUE(viewer->Send(KeyEventMessage{true, 'x'}));
        ASSERT_TRUE(viewer->Send(PointerEventMessage{1, 3, 4}));
        ASSERT_TRUE(viewer->Send(ClientCutTextMessage{"from a viewer without control"}));
        // Messages are handled in order: once the update came, the ones before were dropped.
        ASSERT_TRUE(viewer->Request(false, kScreen));
        ASSERT_EQ(viewer->Next().kind, Kind::kUpdate);

        // From here on the same connection may control the desktop; the permission belongs to the
        // peer, here the one with id 0, and can change while its viewer is connected.
        ASSERT_EQ(rig.server->SetPeerAllowInput(0, true), DSServer::kOk);
        ASSERT_TRUE(viewer->Send(KeyEventMessage{true, 'A'}));
        ASSERT_TRUE(viewer->Send(KeyEventMessage{false, 'A'}));
        // Bit 0x08 is the fourth button, which stands for one wheel step up. Both messages carry a
        // position, so each gives a move, but only the press turns the wheel.
        ASSERT_TRUE(viewer->Send(PointerEventMessage{0x08, 5, 7}));
        ASSERT_TRUE(viewer->Send(PointerEventMessage{0x00, 5, 7}));
        ASSERT_TRUE(viewer->Send(ClientCutTextMessage{"one\ntwo"}));
        // The cut text was sent last and messages are handled in order, so once it is on the
        // clipboard all the input before it has been handled and the journal can be compared.
        ASSERT_TRUE(
            rig.screen.WaitUntil([&] { return rig.screen.ClipboardText() == "one\ntwo"; }, 10s));
        // A capital letter needs Shift. It is held only around the key press and is up again
        // before the A is released, so no modifier is left down.
        EXPECT_EQ(rig.screen.Journal(),
                  (std::vector<std::string>{"Shift_L down", "A down", "Shift_L up", "A up",
                                            "move 5,7", "wheel +120", "move 5,7"}));

        // And the other way: the desktop's clipboard reaches the viewer without carriage
        // returns.
        rig.screen.CopyText("three\r\nfour");
        const ScriptedViewer::Message cut = viewer->Next();
        ASSERT_EQ(cut.kind, Kind::kCutText);
        EXPECT_EQ(cut.text, "three\nfour");
    });
}

TEST_P(DSServerTest, BadMessagesCloseTheirViewer) {
    Share([](ShareRig& rig) {
        struct Bad {
            const char* name;
            std::vector<uint8_t> bytes;
        };
        // Each entry starts with the message type. The cut text consists of only its header, which
        // announces 0xFFFFFFFF bytes, so the server must refuse it by the length alone and not
        // wait for the text. The SetPixelFormat entries are complete: type, 3 bytes of padding and
        // the 16 bytes of the format.
        const Bad cases[] = {
            {"cut text longer than anything allocated", {6, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}},
            {"FixColourMapEntries", {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0}},
            {"an unknown type", {9, 0, 0, 0}},
            // SetPixelFormat: a colour map at 32 bits, and true colour with maxima of 0.
            {"a colour map the server cannot serve",
             {0, 0, 0, 0, 32, 24, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
            {"true colour without colours",
             {0, 0, 0, 0, 16, 16, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        };
        ASSERT_TRUE(rig.Listen());
        uint32_t peer_id = 0;
        // Counts the removals so far. Each round waits for one more than the last, so the event of
        // an earlier viewer cannot satisfy the wait.
        long closed = 0;
        for (const Bad& bad : cases) {
            SCOPED_TRACE(bad.name);
            // Over TCP the one peer connects again; over UDP each viewer is a peer of its own.
            if (rig.udp || peer_id == 0) {
                ASSERT_EQ(rig.AddViewerPeer(true, ++peer_id), DSServer::kOk);
            }
            const auto viewer = rig.Connect();
            // The viewer gets through a complete first update beforehand, so a close that follows
            // comes from the bad message and not from a failed handshake.
            ASSERT_TRUE(Started(rig, viewer.get()));
            // The server may close before the bytes are acknowledged: the send may fail.
            viewer->SendBytes(bad.bytes);
            EXPECT_TRUE(viewer->WaitForClose());
            EXPECT_TRUE(rig.events.WaitFor(DS_SRV_EVT_CLIENT_REMOVED, ++closed));
        }
        EXPECT_TRUE(rig.screen.Journal().empty());
    });
}

TEST_P(DSServerTest, SettingsHoldWhileAViewerIsReadyAndAreRestoredWhenTheShareEnds) {
    Share([](ShareRig& rig) {
        const platform::SharingSettings settings{1024, 768, true, false, true, false};
        // Set before anyone connects. The settings take effect only when a viewer is ready, which
        // Started makes sure of before they are checked.
        rig.server->SetDisplaySettings(settings);
        const auto viewer = rig.ListenAndConnect(true);
        ASSERT_TRUE(Started(rig, viewer.get()));
        EXPECT_TRUE(rig.screen.IsOpen());
        EXPECT_EQ(rig.screen.AppliedSettings(), settings);

        // Stop ends the share with a viewer still connected. It must close that viewer, close the
        // screen and put the desktop's own settings back exactly once.
        rig.server->Stop();
        EXPECT_TRUE(viewer->WaitForClose());
        EXPECT_FALSE(rig.screen.IsOpen());
        EXPECT_EQ(rig.screen.AppliedSettings(), std::nullopt);
        EXPECT_EQ(rig.screen.Restores(), 1);
        // The order matters to whoever follows the events: added, ready, closing, removed. The
        // stopped event appears twice, once before listening begins and once after the viewer is
        // gone.
        EXPECT_EQ(rig.events.Codes(),
                  (std::vector<int32_t>{DS_SRV_EVT_STOPPED_LISTENING, DS_SRV_EVT_LISTENING,
                                        DS_SRV_EVT_CLIENT_ADDED, DS_SRV_EVT_CLIENT_READY,
                                        DS_SRV_EVT_CLIENT_CLOSING, DS_SRV_EVT_CLIENT_REMOVED,
                                        DS_SRV_EVT_STOPPED_LISTENING}));
        // Stopping also empties the peer table, so a later share has to add its peers anew.
        EXPECT_EQ(rig.server->GetPeerCount(), 0);
    });
}

TEST_P(DSServerTest, CursorChangeIsSentAsAShapeAndANewScreenSizeEndsTheViewer) {
    Share([](ShareRig& rig) {
        const auto viewer = rig.ListenAndConnect(false);
        ASSERT_TRUE(Started(rig, viewer.get(), {ENC_RICH_CURSOR, ENC_RAW}));

        platform::CursorImage cursor;
        cursor.width = 2;
        cursor.height = 2;
        // One mask entry for each of the 2 x 2 pixels, like the colours below.
        cursor.mask.assign(4, 0);
        cursor.colours = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};
        ASSERT_TRUE(viewer->Request(true, kScreen));
        // The cursor is shown while a request is waiting, so the shape alone answers it.
        rig.screen.ShowCursor(rig.screen.AddCursor(cursor));
        const ScriptedViewer::Message shape = viewer->Next();
        ASSERT_EQ(shape.kind, Kind::kUpdate);
        // In a cursor rectangle x and y are the hotspot, not a place on the screen; the width and
        // height are those of the shape.
        EXPECT_EQ(shape.rects, (Rects{{DSRect{0, 0, 2, 2}, ENC_RICH_CURSOR}}));

        // The viewer learned the screen size from ServerInit. When the width doubles, the server
        // closes the connection, and a viewer has to connect again to get the new size.
        rig.screen.ChangeLayout(platform::MemoryDesktop::TrueColourLayout(kWidth * 2, kHeight));
        EXPECT_TRUE(viewer->WaitForClose());
    });
}

// The names replace the parameter's index in the test output, so a failure shows its transport as
// Tcp or Udp.
INSTANTIATE_TEST_SUITE_P(Transports, DSServerTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Udp" : "Tcp"; });

// Fills the table without ever listening: peers can be added beforehand. The ids 1 to 128 get the
// ports 5001 to 5128, so that no two entries share an id or a port.
TEST(DSServerPeersTest, TheTableHolds128PeersEachOnce) {
    platform::MemoryDesktop screen(platform::MemoryDesktop::TrueColourLayout(8, 8));
    DSPunchTransport transport(kShareIp);
    DSServer server(screen, transport);
    for (uint32_t id = 1; id <= DSServer::kMaxPeers; ++id) {
        ASSERT_EQ(server.AddPeer(kViewerIp, 5000 + id, false, id), DSServer::kOk);
    }
    EXPECT_EQ(server.AddPeer(kViewerIp, 4000, false, 1000), DSServer::kTableFull);
    // Id 7 is already in use, though with another port. The answer is the duplicate error even
    // though the table is full, so the id is checked before the space.
    EXPECT_EQ(server.AddPeer(kViewerIp, 4000, false, 7), DSServer::kDuplicatePeer);
    EXPECT_EQ(server.GetPeerCount(), 128);
    EXPECT_EQ(server.SetPeerAllowInput(1000, true), DSServer::kUnknownPeer);
    EXPECT_EQ(server.DisconnectPeer(1000), DSServer::kUnknownPeer);
}

TEST(DSServerPeersTest, OnlyThePeersOwnViewerIsAdmitted) {
    const bool ran = test::RunInPrivateNetwork([] {
        ShareRig rig(false);
        ASSERT_TRUE(rig.Listen());
        ASSERT_EQ(rig.server->AddPeer("127.0.0.9", 0, true, 0), DSServer::kOk);
        const auto stranger = rig.Connect();
        ASSERT_NE(stranger, nullptr);
        EXPECT_TRUE(stranger->WaitForClose());
        // The stranger gets no ServerInit, which would tell it the host name and the screen size.
        EXPECT_EQ(stranger->Next().kind, Kind::kClosed);
        EXPECT_TRUE(rig.events.WaitFor(DS_SRV_EVT_CLIENT_REFUSED));
        // A refused viewer does not use up the peer, which can still connect, and the screen is
        // not opened for it.
        EXPECT_EQ(rig.server->GetPeerCount(), 1);
        EXPECT_FALSE(rig.screen.IsOpen());
    });
    if (!ran) {
        GTEST_SKIP() << "needs root to make a private network namespace";
    }
}

TEST(DSServerPeersTest, ABadMessageClosesOnlyItsViewer) {
    // Uses UDP so that two viewers can be connected at once, each as a peer with its own id and
    // address.
    ShareRig rig(true);
    ASSERT_TRUE(rig.Listen());
    ASSERT_EQ(rig.AddViewerPeer(true, 1, kViewerIp), DSServer::kOk);
    const auto bad = rig.Connect();
    ASSERT_TRUE(Started(rig, bad.get()));
    ASSERT_EQ(rig.AddViewerPeer(true, 2, kOtherViewerIp), DSServer::kOk);
    const auto good = rig.Connect();
    ASSERT_TRUE(Started(rig, good.get()));

    bad->SendBytes({6, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF});
    EXPECT_TRUE(bad->WaitForClose());
    // The request follows the other viewer's close, so the answer shows that the server still
    // serves the remaining one.
    ASSERT_TRUE(good->Request(true, kScreen));
    rig.screen.FillRect({100, 100, 101, 101}, 0x00FF00);
    rig.screen.ReportChange({0, 0, kWidth, kHeight});
    const ScriptedViewer::Message update = good->Next();
    ASSERT_EQ(update.kind, Kind::kUpdate);
    // The tile of 100,100 starts at 96,96 and would reach 128,128, but the screen ends at 120, so
    // the rectangle is cut there.
    EXPECT_EQ(update.rects, (Rects{{DSRect{96, 96, 128, 120}, ENC_RAW}}));
    EXPECT_EQ(good->Pixel(100, 100), 0x00FF00u);
}

// An update several pieces long, of many rectangles, reaches the connection in whole chunks of
// the UDP transport but for its last: no piece ends in a short datagram.
TEST(DSServerUpdatesTest, ALargeUpdateFillsEveryChunkButItsLast) {
    // Large enough that an update does not fit into one piece. The rig's small screen would not
    // show what happens between pieces.
    constexpr DSRect kLarge{0, 0, 640, 480};
    platform::MemoryDesktop screen(platform::MemoryDesktop::TrueColourLayout(640, 480));
    screen.FillRect({0, 0, kLarge.right, kLarge.bottom}, kBackdrop);
    DSPunchTransport share_transport(kShareIp);
    // Both ends need the same key, set before either transport carries data.
    share_transport.SetCipherKey(kKey);
    DSServer server(screen, share_transport);
    DSPunchTransport viewer_transport(kViewerIp);
    viewer_transport.SetCipherKey(kKey);
    // Port 0 lets the system choose. The viewer's transport starts first because its real port is
    // needed for AddPeer, and the server must listen before its own port can be read for Connect.
    ASSERT_TRUE(viewer_transport.Start(0, 0));
    ASSERT_TRUE(server.SetListenParams(DSServer::kModeUdp, kShareIp, 0) && server.Listen(true));
    ASSERT_EQ(server.AddPeer(kViewerIp, viewer_transport.LocalPort(), false, 0), DSServer::kOk);
    auto socket = std::make_unique<DSUdpSocket>(viewer_transport, 0, 0);
    ASSERT_TRUE(socket->Bind(viewer_transport.LocalPort(), false) &&
                socket->Connect(kShareIp, share_transport.LocalPort()));
    ScriptedViewer viewer(std::move(socket), PixelFormat::TrueColour32());
    ASSERT_EQ(viewer.Next().kind, Kind::kServerInit);
    ASSERT_TRUE(viewer.Configure({ENC_RAW}) && viewer.Request(false, kLarge));
    // The first update, with the whole screen, is taken off before the counters are read, so the
    // figures below belong to the second one alone.
    ASSERT_EQ(viewer.Next().kind, Kind::kUpdate);

    // Eight bands, each a rectangle of its own, 80 KB raw: pieces end inside rectangles.
    const uint64_t chunks_before = share_transport.GetCounters().built;
    const uint64_t bytes_before = viewer.BytesReceived();
    ASSERT_TRUE(viewer.Request(true, kLarge));
    // The tops are 0, 64 and so on to 448, which makes eight bands. Each is 32 rows high with 32
    // unchanged rows below it, so neighbours cannot merge; one band is 640 x 32 x 4 = 81920 bytes.
    for (int top = 0; top < kLarge.bottom; top += 64) {
        // Stripes 3 wide at every seventh column leave gaps of only 4, so every 32 x 32 tile of a
        // band has changed and the band goes out as one rectangle.
        for (int x = 0; x < kLarge.right; x += 7) {
            screen.FillRect({x, top, x + 3, top + 32}, 0x102030 * (1 + (x + top) % 5));
        }
    }
    // Reported once, after all the painting, so that the waiting request is answered by a single
    // update.
    screen.ReportChange({0, 0, kLarge.right, kLarge.bottom});
    const ScriptedViewer::Message update = viewer.Next();
    ASSERT_EQ(update.kind, Kind::kUpdate);
    ASSERT_EQ(update.rects.size(), 8u);
    const uint64_t bytes = viewer.BytesReceived() - bytes_before;
    // The division rounds up: one byte more than a full payload needs two chunks. This is the
    // smallest number that can carry the bytes, so a part-filled chunk between two pieces would
    // normally push the count above it.
    EXPECT_EQ(share_transport.GetCounters().built - chunks_before,
              (bytes + kPunchMaxPayload - 1) / kPunchMaxPayload);
    // The rests carried from piece to piece arrive in their places.
    const std::vector<uint32_t> picture = viewer.Picture(kLarge);
    for (int y = 0; y < kLarge.bottom; ++y) {
        for (int x = 0; x < kLarge.right; ++x) {
            // ASSERT stops at the first wrong pixel; with EXPECT a shifted picture could report up
            // to 307200 failures.
            ASSERT_EQ(picture[static_cast<std::size_t>(y) * kLarge.right + x], screen.Pixel(x, y))
                << "at " << x << "," << y;
        }
    }
}

}  // namespace
}  // namespace torvex
