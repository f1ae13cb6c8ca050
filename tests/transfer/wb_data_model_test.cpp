#include "transfer/wb_data_model.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

namespace torvex {
namespace {

using Bytes = std::vector<uint8_t>;

class Board : public WBModelOwner, public WBModelView {
public:
    explicit Board(uint32_t sender_number) { model.Init(this, sender_number, this); }

    void PostEnvelope(std::unique_ptr<WBOpEnvelope> envelope) override {
        envelopes.push_back(std::move(envelope));
    }
    void PostApplyOp(std::unique_ptr<WBOperation> op) override { applied.push_back(*op); }

    // The records sent so far, as the peer reads them.
    std::vector<WBOperation> Sent() const {
        std::vector<WBOperation> sent;
        for (const auto& envelope : envelopes) {
            if (envelope->is_data) {
                sent.push_back(WBFromWire(envelope->bytes));
            }
        }
        return sent;
    }

    WBShape& Draw(uint32_t kit_type, WBBounds bounds, std::vector<WBCanvasPoint> points = {}) {
        auto shape = std::make_unique<WBShape>();
        shape->kit_type = kit_type;
        shape->bounds = bounds;
        shape->points = std::move(points);
        return model.AddShape(std::move(shape));
    }

    WBDataModel model;
    std::vector<std::unique_ptr<WBOpEnvelope>> envelopes;
    std::vector<WBOperation> applied;
};

TEST(WBDataModelTest, FreshInvitersRectangleGetsTheDefaultsAndIdOne) {
    Board board(0);
    WBShape& rect = board.Draw(kWBKitRect, {10, 20, 110, 70});
    EXPECT_EQ(rect.wb_id, 1u);
    EXPECT_EQ(rect.Number(kWBPropLineWidth), 1);
    EXPECT_EQ(rect.Number(kWBPropLineStyle), 0);
    EXPECT_EQ(rect.Number(kWBPropFillColour), 0xFFFFFF);

    ASSERT_EQ(board.envelopes.size(), 1u);
    const WBOpEnvelope& sent = *board.envelopes[0];
    EXPECT_TRUE(sent.is_data);
    EXPECT_EQ(sent.length, 60u);
    EXPECT_EQ(sent.target, 0xFFFFFFFFu);
    EXPECT_EQ(Bytes(sent.bytes.begin(), sent.bytes.begin() + 8),
              (Bytes{WB_OP_RECT, 0, 0, 0, 0, 0, 0, 1}));
    std::vector<WBOperation> stored = board.model.StoredOps();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0], board.Sent()[0]);
    EXPECT_EQ(stored[0].U32(wb_offset::kShapeFillColour), 0xFFFFFFu);
}

TEST(WBDataModelTest, FreshInviteesTextIsTypingInTahomaTwelveAndACaptionReplacesIt) {
    Board board(1);
    WBShape& text = board.Draw(kWBKitText, {0, 0, 80, 20});
    ASSERT_EQ(board.envelopes.size(), 1u);
    EXPECT_EQ(board.envelopes[0]->length, 94u);
    WBOperation sent = board.Sent()[0];
    EXPECT_EQ(Bytes(board.envelopes[0]->bytes.begin() + 4, board.envelopes[0]->bytes.begin() + 8),
              (Bytes{1, 0, 0, 1}));
    EXPECT_EQ(sent.Text(), "Typing....");
    EXPECT_EQ(sent.FontFace(), "Tahoma");
    EXPECT_EQ(sent.U16(wb_offset::kTextPointSize), 12);

    // Typing the real text, long enough for two records, replaces the stored one.
    std::string typed(451, 't');
    board.model.OnPropertyChanged(text, kWBPropCaption, typed);
    std::vector<WBOperation> stored = board.model.StoredOps();
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[0].Id(), text.wb_id);
    EXPECT_EQ(stored[0].Text() + stored[1].Text(), typed);
    EXPECT_EQ(board.Sent().size(), 3u);

    board.model.SetDefaultTextSize(1);
    EXPECT_EQ(board.Draw(kWBKitText, {0, 0, 8, 8}).Number(kWBPropPointSize), 18);
}

TEST(WBDataModelTest, StyleFlagsFollowTheValueSoBothBoardsAgree) {
    Board local(0);
    Board peer(1);
    WBShape& text = local.Draw(kWBKitText, {0, 0, 80, 20});
    peer.model.StoreOp(local.Sent()[0]);

    local.model.OnPropertyChanged(text, kWBPropItalic, 1);
    local.model.OnPropertyChanged(text, kWBPropItalic, 1);
    local.model.OnPropertyChanged(text, kWBPropFontWeight, 700);
    local.model.OnPropertyChanged(text, kWBPropUnderline, 0);
    std::vector<WBOperation> sent = local.Sent();
    ASSERT_EQ(sent.size(), 5u);
    EXPECT_EQ(sent[1].Type(), WB_OP_TEXT_STYLE);
    EXPECT_EQ(sent[1].U8(wb_offset::kTextFontFlags), kWBFontItalic);
    EXPECT_EQ(sent[2].U8(wb_offset::kTextFontFlags), kWBFontItalic);
    EXPECT_EQ(sent[4].U8(wb_offset::kTextFontFlags), kWBFontItalic | kWBFontBold);
    EXPECT_EQ(local.model.FindOp(text.wb_id)->U8(wb_offset::kTextFontFlags),
              kWBFontItalic | kWBFontBold);
    // The peer lets through the style records of a shape it holds.
    for (std::size_t n = 1; n < sent.size(); ++n) {
        peer.model.ReceiveOp(WBToWire(sent[n]));
    }
    ASSERT_EQ(peer.applied.size(), 4u);
    EXPECT_EQ(peer.applied.back().U8(wb_offset::kTextFontFlags), kWBFontItalic | kWBFontBold);
}

TEST(WBDataModelTest, StyleRecordCarriesTheShapesRealLineAfterAResize) {
    Board board(0);
    WBShape& line = board.Draw(kWBKitLine, {0, 0, 50, 50}, {{0, 0}, {50, 50}});
    board.model.OnPropertyChanged(line, kWBPropLineWidth, 4);
    board.model.OnPropertyChanged(line, kWBPropLineEnd1054, 3);
    board.model.OnResizeShape(line, 4, {100, 80});
    board.model.OnPropertyChanged(line, kWBPropLineColour, 0x0000FF);
    WBOperation style = board.Sent().back();
    EXPECT_EQ(style.Type(), WB_OP_SHAPE_STYLE);
    EXPECT_EQ(style.U8(8), 4);
    EXPECT_EQ(style.U8(17), 3);
    EXPECT_EQ(style.U32(12), 0x0000FFu);
    WBOperation resize = board.Sent()[board.Sent().size() - 2];
    EXPECT_EQ(resize.Type(), WB_OP_RESIZE);
    EXPECT_EQ(resize.U16(14), 100);
    EXPECT_EQ(resize.U16(16), 80);
    EXPECT_EQ(resize.I16(18), 100);
    EXPECT_EQ(board.model.FindOp(line.wb_id)->U16(wb_offset::kShapeWidth), 100);
}

TEST(WBDataModelTest, NothingIsSentWhileApplyingButTheStoreFollows) {
    Board board(0);
    WBShape& rect = board.Draw(kWBKitRect, {10, 20, 110, 70});
    board.model.SetApplying(true);
    board.model.OnMoveShape(rect, 5, -30);
    board.model.OnScaleShape(rect, -2.0, 1.0, 0);
    board.model.OnBringToFront(rect);
    board.model.ClearOps();
    board.model.SetApplying(false);
    EXPECT_EQ(board.envelopes.size(), 1u);
    EXPECT_TRUE(board.model.StoredOps().empty());

    WBShape& other = board.Draw(kWBKitEllipse, {0, 0, 10, 10});
    board.model.OnMoveShape(other, 10, -3);
    WBOperation move = board.Sent().back();
    EXPECT_EQ(move.Type(), WB_OP_MOVE);
    EXPECT_EQ(move.I16(8), 10);
    EXPECT_EQ(move.I16(10), -3);
    EXPECT_EQ(board.model.FindOp(other.wb_id)->I16(wb_offset::kShapeTop), -3);
}

TEST(WBDataModelTest, ReceivedOperationsOnShapesTheBoardLacksAreDropped) {
    Board board(1);
    Board peer(0);
    WBShape& rect = peer.Draw(kWBKitRect, {0, 0, 10, 10});
    peer.model.OnMoveShape(rect, 1, 1);
    std::vector<WBOperation> sent = peer.Sent();

    board.model.ReceiveOp(WBToWire(sent[1]));  // the move, before the shape
    EXPECT_TRUE(board.applied.empty());
    board.model.ReceiveOp(WBToWire(sent[0]));
    board.model.StoreOp(board.applied.back());
    board.model.ReceiveOp(WBToWire(sent[1]));
    ASSERT_EQ(board.applied.size(), 2u);
    EXPECT_EQ(board.applied[1].Type(), WB_OP_MOVE);
}

TEST(WBDataModelTest, ClearRemovalAndZOrderSendOneRecordEach) {
    Board board(0);
    std::vector<WBShape*> shapes;
    for (int n = 0; n < 3; ++n) {
        shapes.push_back(&board.Draw(kWBKitFreehand, {0, 0, 300, 300},
                                     std::vector<WBCanvasPoint>(n == 0 ? 300 : 2)));
    }
    // The 300-point line went out as three records, its chunks with ids 2 and 3.
    ASSERT_EQ(board.model.StoredOps().size(), 5u);
    EXPECT_EQ(shapes[1]->wb_id, 4u);

    board.model.OnBringToFront(*shapes[0]);
    std::vector<WBOperation> stored = board.model.StoredOps();
    EXPECT_EQ(stored[2].Id(), 1u);
    EXPECT_EQ(stored[4].Id(), 3u);
    EXPECT_EQ(board.Sent().back().Type(), WB_OP_TO_FRONT);

    std::vector<uint32_t> ids;
    for (const WBShape* shape : shapes) {
        ids.push_back(shape->wb_id);
    }
    std::size_t before = board.envelopes.size();
    board.model.OnRemoveShapes(shapes);
    std::vector<WBOperation> sent = board.Sent();
    ASSERT_EQ(board.envelopes.size(), before + 3);
    for (std::size_t n = 0; n < 3; ++n) {
        EXPECT_EQ(sent[before + n].Type(), WB_OP_DELETE);
        EXPECT_EQ(sent[before + n].Id(), ids[n]);
    }
    EXPECT_TRUE(board.model.StoredOps().empty());
    EXPECT_TRUE(board.model.Shapes().empty());

    board.Draw(kWBKitRect, {0, 0, 10, 10});
    board.model.OnClearAll();
    EXPECT_EQ(board.Sent().back().Type(), WB_OP_CLEAR);
    EXPECT_TRUE(board.model.StoredOps().empty());
    EXPECT_TRUE(board.model.Shapes().empty());
}

TEST(WBDataModelTest, CanvasChangesSendOneDefaultsRecordThatKeepsItsId) {
    Board board(0);
    board.model.OnCanvasPropertyChanged(kWBCanvasPatternColour, 0x123456);
    board.model.OnCanvasPropertyChanged(kWBCanvasBackColour, 0x00FF00);
    std::vector<WBOperation> sent = board.Sent();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].Type(), WB_OP_DEFAULTS);
    EXPECT_EQ(sent[0].Id(), sent[1].Id());
    EXPECT_EQ(sent[1].U32(wb_offset::kDefaultsPatternColour), 0x123456u);
    EXPECT_EQ(sent[1].U32(wb_offset::kDefaultsBackColour), 0x00FF00u);
    EXPECT_EQ(board.model.StoredOps().size(), 1u);
}

TEST(WBDataModelTest, ACopyKeepsTheBoardAndGoesOnWithoutTouchingTheOriginal) {
    Board board(2);
    board.model.SetDefaultFontFace("Verdana");
    board.model.SetDefaultTextSize(14);
    board.model.SetDefaultLineColour(0x112233);
    WBShape& rect = board.Draw(kWBKitRect, {10, 20, 110, 70});
    board.Draw(kWBKitText, {0, 0, 80, 20});
    board.model.OnCanvasPropertyChanged(kWBCanvasBackColour, 0xABCDEF);
    std::vector<WBOperation> stored = board.model.StoredOps();

    std::unique_ptr<WBDiagram> copied = board.model.Copy();
    auto* copy = dynamic_cast<WBDataModel*>(copied.get());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->StoredOps(), stored);
    EXPECT_EQ(copy->CanvasNumber(kWBCanvasBackColour), 0xABCDEF);
    ASSERT_EQ(copy->Shapes().size(), 2u);
    EXPECT_EQ(*copy->Shapes()[0], rect);
    EXPECT_NE(copy->Shapes()[0].get(), &rect);

    // The copy sends to the same window, goes on with the same ids and defaults, and a change to
    // it leaves the original's shapes and records as they were.
    std::size_t before = board.envelopes.size();
    copy->OnMoveShape(*copy->Shapes()[0], 5, 5);
    copy->OnClearAll();
    auto typed = std::make_unique<WBShape>();
    typed->kit_type = kWBKitText;
    WBShape& text = copy->AddShape(std::move(typed));
    ASSERT_EQ(board.envelopes.size(), before + 3);
    EXPECT_EQ(board.Sent()[before].Id(), rect.wb_id);
    EXPECT_EQ(text.wb_id, (2u << 24) | 4u);
    EXPECT_EQ(text.Text(kWBPropFontFace), "Verdana");
    EXPECT_EQ(text.Number(kWBPropPointSize), 14);
    EXPECT_EQ(text.Number(kWBPropTextColour), 0x112233);
    EXPECT_EQ(rect.bounds, (WBBounds{10, 20, 110, 70}));
    EXPECT_EQ(board.model.Shapes().size(), 2u);
    EXPECT_EQ(board.model.StoredOps(), stored);
}

TEST(WBDataModelTest, ABoardWhoseEdgesSpanEveryCoordinateOpensAndItsShapesChange) {
    // A board file may hold any edges; their differences and sums do not fit in 32 bits.
    constexpr int32_t kLow = std::numeric_limits<int32_t>::min();
    constexpr int32_t kHigh = std::numeric_limits<int32_t>::max();
    WBDiagram written;
    for (uint32_t kit : {kWBKitRect, kWBKitPolygon}) {
        auto shape = std::make_unique<WBShape>();
        shape->kit_type = kit;
        shape->bounds = {kLow, kLow, kHigh, kHigh};
        shape->points = {{kLow, kHigh}, {kHigh, kLow}};
        written.AddShape(std::move(shape));
    }
    std::stringstream file;
    ASSERT_TRUE(written.Write(file));

    Board opening(0);
    ASSERT_TRUE(opening.model.ReadBoard(file));
    // A record holds the low 16 bits of each edge and extent.
    std::vector<WBOperation> sent = opening.Sent();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].I16(wb_offset::kShapeLeft), 0);
    EXPECT_EQ(sent[0].U16(wb_offset::kShapeWidth), 0xFFFF);
    EXPECT_EQ(sent[1].Points().back().x, -1);

    // Moved, scaled and resized, the edges stay at the ends of the range.
    WBShape& rect = *opening.model.Shapes()[0];
    opening.model.OnMoveShape(rect, 1000, -1000);
    EXPECT_EQ(rect.bounds, (WBBounds{kLow + 1000, kLow, kHigh, kHigh - 1000}));
    opening.model.OnScaleShape(rect, 2.0, 2.0, 0);
    EXPECT_EQ(rect.bounds, (WBBounds{kLow + 1000, kLow, kHigh, kHigh}));
    WBShape& polygon = *opening.model.Shapes()[1];
    opening.model.OnResizeShape(polygon, 4, {0, 0});
    EXPECT_EQ(polygon.bounds, (WBBounds{kLow, kLow, 0, 0}));
    EXPECT_EQ(polygon.points.front(), (WBCanvasPoint{kLow, 0}));
}

class WBBoardFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() /
               ("wb_board_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::filesystem::path dir_;
};

TEST_F(WBBoardFileTest, SaveThenOpenGivesTheSameShapesIdsAndProperties) {
    Board saving(0);
    saving.Draw(kWBKitRect, {10, 20, 110, 70});
    WBShape& text = saving.Draw(kWBKitText, {0, 0, 80, 20});
    saving.model.OnPropertyChanged(text, kWBPropItalic, 1);
    saving.Draw(kWBKitPolygon, {0, 0, 9, 9}, {{0, 0}, {9, 0}, {9, 9}});
    saving.model.OnCanvasPropertyChanged(kWBCanvasBackColour, 0xABCDEF);
    std::filesystem::path file = dir_ / "board.twb";
    ASSERT_TRUE(saving.model.SaveBoard(file));
    EXPECT_EQ(saving.envelopes.back()->code, kWBControlWritten);

    Board opening(0);
    ASSERT_TRUE(opening.model.OpenBoard(file));
    ASSERT_EQ(opening.model.Shapes().size(), saving.model.Shapes().size());
    for (std::size_t n = 0; n < saving.model.Shapes().size(); ++n) {
        EXPECT_EQ(*opening.model.Shapes()[n], *saving.model.Shapes()[n]);
    }
    // Every shape went out once, then the canvas, then the word that the board was read.
    std::vector<WBOperation> sent = opening.Sent();
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent[0].Type(), WB_OP_RECT);
    EXPECT_EQ(sent[1].U8(wb_offset::kTextFontFlags), kWBFontItalic);
    EXPECT_EQ(sent[2].Type(), WB_OP_POLYGON);
    EXPECT_EQ(sent[3].U32(wb_offset::kDefaultsBackColour), 0xABCDEFu);
    EXPECT_EQ(opening.envelopes.back()->code, kWBControlRead);
    // New ids do not meet those read.
    EXPECT_EQ(opening.Draw(kWBKitRect, {0, 0, 1, 1}).wb_id, 5u);
}

TEST_F(WBBoardFileTest, ATruncatedFileOrOneThatIsNoBoardOpensNothing) {
    Board saving(0);
    saving.Draw(kWBKitText, {0, 0, 80, 20});
    std::filesystem::path file = dir_ / "board.twb";
    ASSERT_TRUE(saving.model.SaveBoard(file));
    std::uintmax_t size = std::filesystem::file_size(file);

    Board opening(0);
    opening.Draw(kWBKitRect, {0, 0, 5, 5});
    std::size_t before = opening.envelopes.size();
    for (std::uintmax_t cut : {size - 1, size / 2, std::uintmax_t{4}}) {
        std::filesystem::resize_file(file, cut);
        EXPECT_FALSE(opening.model.OpenBoard(file)) << cut;
    }
    std::ofstream(dir_ / "note.txt") << "not a board at all";
    EXPECT_FALSE(opening.model.OpenBoard(dir_ / "note.txt"));
    EXPECT_FALSE(opening.model.OpenBoard(dir_ / "missing.twb"));
    EXPECT_EQ(opening.model.Shapes().size(), 1u);
    EXPECT_EQ(opening.envelopes.size(), before);
    EXPECT_FALSE(opening.model.SaveBoard(dir_ / "no_such_dir" / "x.twb"));
}

}  // namespace
}  // namespace torvex
