#include "transfer/wb_board.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace torvex {
namespace {

using ::testing::IsEmpty;
using ::testing::SizeIs;

// Two boards wired back to back as two windows are through the peers: what one sends the other
// receives, and posted work runs when the test pumps it.
class WBBoardTest : public ::testing::Test {
protected:
    struct Owner : WBModelOwner {
        void PostEnvelope(std::unique_ptr<WBOpEnvelope> envelope) override {
            if (envelope->is_data) {
                sent.push_back(envelope->bytes);
                if (peer != nullptr) {
                    peer->Receive(envelope->bytes);
                }
            }
        }
        WBBoard* peer = nullptr;
        std::vector<std::vector<uint8_t>> sent;
    };

    WBBoardTest() {
        alice_owner.peer = &bob;
        bob_owner.peer = &alice;
    }

    void Pump() {
        while (!tasks.empty()) {
            std::function<void()> task = std::move(tasks.front());
            tasks.pop_front();
            task();
        }
    }

    static std::unique_ptr<WBShape> Shape(uint32_t kit_type, WBBounds bounds,
                                          std::vector<WBCanvasPoint> points = {}) {
        auto shape = std::make_unique<WBShape>();
        shape->kit_type = kit_type;
        shape->bounds = bounds;
        shape->points = std::move(points);
        return shape;
    }

    // Each shape of a board as the peer must see it: kind, id, bounds, points and styles (a
    // property the record does not carry counts as 0).
    static std::vector<std::string> Shared(const WBBoard& board) {
        std::vector<std::string> shapes;
        for (const auto& shape : board.Model().Shapes()) {
            std::string line =
                std::to_string(shape->kit_type) + " #" + std::to_string(shape->wb_id) + " " +
                std::to_string(shape->bounds.left) + "," + std::to_string(shape->bounds.top) + "," +
                std::to_string(shape->bounds.right) + "," + std::to_string(shape->bounds.bottom) +
                " points";
            for (const WBCanvasPoint& point : shape->points) {
                line += " " + std::to_string(point.x) + "," + std::to_string(point.y);
            }
            // Open kinds carry no fill.
            const bool open = shape->kit_type == kWBKitLine || shape->kit_type == kWBKitBezier ||
                              shape->kit_type == kWBKitFreehand;
            for (const uint32_t property :
                 {kWBPropLineWidth, kWBPropLineColour, kWBPropLineStyle, kWBPropFillColour,
                  kWBPropPatternColour, kWBPropFillKind, kWBPropTextColour, kWBPropPointSize}) {
                const bool fill = property == kWBPropFillColour ||
                                  property == kWBPropPatternColour || property == kWBPropFillKind;
                line += " " + std::to_string(open && fill ? 0 : shape->Number(property));
            }
            shapes.push_back(line + " " + shape->Text(kWBPropFontFace));
        }
        return shapes;
    }

    std::deque<std::function<void()>> tasks;
    WBBoard::Scheduler later = [this](std::function<void()> task) {
        tasks.push_back(std::move(task));
    };
    Owner alice_owner;
    Owner bob_owner;
    WBBoard alice{0, alice_owner, later};
    WBBoard bob{1, bob_owner, later};
};

TEST_F(WBBoardTest, EveryKindDrawnOnOneBoardAppearsOnTheOtherAndNothingEchoes) {
    const uint32_t rectangle_kinds[] = {kWBKitRect,          kWBKitRoundRect, kWBKitEllipse,
                                        kWBKitDiamond,       kWBKitTrapezoid, kWBKitParallelogram,
                                        kWBKitRightTriangle, kWBKitHexagon,   kWBKitCross,
                                        kWBKitPentagon,      kWBKitCube,      kWBKitBevel,
                                        kWBKitCorner,        kWBKitTopArrow,  kWBKitLeftRightArrow,
                                        kWBKitQuadArrow,     kWBKitFiveStar};
    int32_t x = 10;
    for (const uint32_t kind : rectangle_kinds) {
        alice.Model().AddShape(Shape(kind, {x, 20, x + 100, 70}));
        x += 5;
    }
    const uint32_t point_kinds[] = {kWBKitLine, kWBKitPolygon, kWBKitBezier, kWBKitFreehand,
                                    kWBKitClosedBezier};
    for (const uint32_t kind : point_kinds) {
        alice.Model().AddShape(Shape(kind, {5, 5, 45, 35}, {{5, 5}, {45, 35}, {25, 5}}));
    }
    auto styled = Shape(kWBKitRect, {300, 300, 340, 320});
    alice.Model().SetDefaultLineColour(0xFF0000);
    alice.Model().SetDefaultLineWidth(3);
    alice.Model().AddShape(std::move(styled));
    auto text = Shape(kWBKitText, {200, 200, 300, 230});
    alice.Model().AddShape(std::move(text));
    Pump();

    ASSERT_THAT(bob.Model().Shapes(), SizeIs(alice.Model().Shapes().size()));
    EXPECT_EQ(Shared(bob), Shared(alice));
    // The ids are alice's: high byte 0.
    for (const auto& shape : bob.Model().Shapes()) {
        EXPECT_EQ(shape->wb_id >> 24, 0u);
    }
    EXPECT_THAT(bob_owner.sent, IsEmpty());
    EXPECT_EQ(bob.Model().Shapes().back()->Text(kWBPropCaption),
              alice.Model().Shapes().back()->Text(kWBPropCaption));

    // Bob changes the text, moves, scales and deletes; alice follows, nothing echoes.
    const std::size_t alice_sent = alice_owner.sent.size();
    WBShape& bob_text = *bob.Model().Shapes().back();
    bob.Model().OnPropertyChanged(bob_text, kWBPropCaption, std::string("hello alice"));
    bob.Model().OnMoveShape(*bob.Model().Shapes().front(), 7, 9);
    bob.Model().OnScaleShape(*bob.Model().Shapes()[1], 2.0, 1.0, 0);
    bob.Model().OnBringToFront(*bob.Model().Shapes()[2]);
    bob.Model().OnRemoveShape(*bob.Model().Shapes()[3]);
    Pump();
    EXPECT_EQ(Shared(alice), Shared(bob));
    EXPECT_EQ(alice.Model().FindShape(bob_text.wb_id)->Text(kWBPropCaption), "hello alice");
    EXPECT_EQ(alice_owner.sent.size(), alice_sent);
}

TEST_F(WBBoardTest, ALongFreehandLineIsGatheredFromItsChunks) {
    std::vector<WBCanvasPoint> points;
    for (int32_t n = 0; n < 300; ++n) {
        points.push_back({n, n % 17});
    }
    alice.Model().AddShape(Shape(kWBKitFreehand, {0, 0, 299, 16}, points));
    ASSERT_THAT(alice_owner.sent, SizeIs(3));
    Pump();
    ASSERT_THAT(bob.Model().Shapes(), SizeIs(1));
    EXPECT_EQ(bob.Model().Shapes().front()->points, points);
    EXPECT_EQ(bob.PendingGroups(), 0u);
}

TEST_F(WBBoardTest, ADuplicateCreationMakesNoSecondShapeAndClearEmptiesBoth) {
    alice.Model().AddShape(Shape(kWBKitRect, {10, 20, 110, 70}));
    Pump();
    ASSERT_THAT(bob.Model().Shapes(), SizeIs(1));
    EXPECT_EQ(bob.Model().Shapes().front()->bounds, (WBBounds{10, 20, 110, 70}));
    bob.Receive(alice_owner.sent.front());
    Pump();
    EXPECT_THAT(bob.Model().Shapes(), SizeIs(1));

    // A record naming a shape the board does not hold, and an unknown type, do nothing.
    WBOperation move;
    move.SetU8(wb_offset::kType, WB_OP_MOVE);
    move.SetU32(wb_offset::kId, 0x7777);
    bob.Receive(WBToWire(move));
    bob.Receive(std::vector<uint8_t>{99, 0, 0, 0, 0, 0, 0, 0});
    Pump();
    EXPECT_EQ(bob.Model().Shapes().front()->bounds, (WBBounds{10, 20, 110, 70}));

    bob.Clear();
    Pump();
    EXPECT_THAT(bob.Model().Shapes(), IsEmpty());
    EXPECT_THAT(alice.Model().Shapes(), IsEmpty());
    EXPECT_THAT(alice.Model().StoredOps(), IsEmpty());
}

}  // namespace
}  // namespace torvex
