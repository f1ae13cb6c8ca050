#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/drawing_canvas.h"
#include "platform/frame.h"
#include "platform/loop.h"
#include "platform/stack_view.h"
#include "platform/ui_toolkit.h"
#include "shell/base_view.h"
#include "shell/life_mark.h"
#include "shell/wb_frame.h"
#include "transfer/ui/wb_top_screen.h"
#include "transfer/ui/wb_view.h"
#include "transfer/ui/whiteboard_core.h"
#include "transfer/wb_board.h"

namespace torvex {

// The window of one whiteboard session: the "WBTOP" header, the tools and palette, the drawing
// canvas and its menu. Records the board makes go to the peer as base64 through the core;
// records the peer sends are decoded here and applied to the board in arrival order. Closing
// the window ends the session for both sides. User-interface thread only.
class WBWindow : public WBFrame,
                 private WBModelOwner,
                 private platform::MessageTarget,
                 private platform::Frame::Listener,
                 private platform::StackView::Listener {
public:
    // Menu and tool commands.
    static constexpr uint32_t kClose = 32979;
    static constexpr uint32_t kSaveImage = 41059;
    static constexpr uint32_t kSaveBoard = 32970;
    static constexpr uint32_t kOpenBoard = 32971;
    static constexpr uint32_t kUndo = 57643;
    static constexpr uint32_t kRedo = 57644;
    static constexpr uint32_t kCut = 57635;
    static constexpr uint32_t kCopy = 57634;
    static constexpr uint32_t kPaste = 57637;
    static constexpr uint32_t kSelectAll = 57642;
    static constexpr uint32_t kDelete = 57632;
    static constexpr uint32_t kClearAll = 57633;
    static constexpr uint32_t kToFront = 41024;
    static constexpr uint32_t kToBack = 41025;
    static constexpr uint32_t kFlipHorizontal = 41116;
    static constexpr uint32_t kFlipVertical = 41117;
    static constexpr uint32_t kPageSetting = 41032;
    static constexpr uint32_t kGridSetup = 41058;
    static constexpr uint32_t kSameWidth = 41022;
    static constexpr uint32_t kSameHeight = 41023;
    static constexpr uint32_t kSameSize = 41033;
    static constexpr uint32_t kSelect = 41057;
    static constexpr uint32_t kLine = 41082;
    static constexpr uint32_t kFreeLine = 41139;
    static constexpr uint32_t kEllipse = 41070;
    static constexpr uint32_t kRectangle = 41095;
    static constexpr uint32_t kText = 41036;
    static constexpr uint32_t kEditPoints = 41121;
    static constexpr uint32_t kBezier = 41086;
    static constexpr uint32_t kClosedBezier = 41093;
    static constexpr uint32_t kEraser = 32972;
    static constexpr uint32_t kShapes = 32973;
    static constexpr uint32_t kFillColour = 32994;
    static constexpr uint32_t kLineColour = 32995;
    static constexpr uint32_t kLineWidth = 32996;
    static constexpr uint32_t kLineStyle = 32997;
    static constexpr uint32_t kFont = 32998;
    static constexpr uint32_t kStatus = 1;

    static constexpr int32_t kMinimumHeight = 225;
    static constexpr int32_t kHeaderHeight = 125;
    static constexpr int32_t kToolWidth = 68;
    static constexpr int32_t kToolHeight = 30;
    // The buttons of the "Other Shapes" and "Align" toolbars, a sign each, in columns of seven
    // beside the canvas.
    static constexpr int32_t kSignSize = 24;
    static constexpr int32_t kSignRows = 7;

    // All must outlive the window.
    WBWindow(WhiteboardCore& core, platform::UiToolkit& toolkit, platform::Loop& loop,
             ScreenWindows& windows);
    ~WBWindow() override;

    WBWindow(const WBWindow&) = delete;
    WBWindow& operator=(const WBWindow&) = delete;

    // ConversationFrame
    bool LoadFrame() override;
    void Activate() override;
    void ShowMinimized() override;
    void Flash() override;
    void Raise() override;
    void Hide() override;

    // WBFrame
    void SetSession(const std::string& key, uint32_t sender_number) override;
    void SetHeaderScreen(std::unique_ptr<Screen> screen) override;
    void UpdateTitle() override;
    void SetEditable(bool editable) override;
    void ClearBoard() override;
    void PostIncomingData(const std::string& data, uint32_t length) override;

    // What the window shows and holds, for tests.
    const std::string& Title() const { return title_; }
    WBBoard& Board() { return *board_; }
    WBView& View() { return *view_; }
    const std::vector<platform::MenuItem>& Menu() const { return menu_; }
    platform::DrawingCanvas& Canvas() { return *canvas_; }
    platform::StackView& OtherShapesBar() { return *other_shapes_; }
    platform::StackView& AlignBar() { return *align_; }
    uint32_t SenderNumber() const { return sender_number_; }
    const std::string& StatusLine() const { return status_; }
    platform::Frame& FrameWindow() { return *frame_; }

    // A menu or tool command, as the user gives it.
    void OnCommand(uint32_t command);
    // The command that lines the selection up that way.
    static uint32_t ArrangeCommand(WBArrange how);

private:
    static constexpr uint32_t kApplyMessage = 0x2350;
    static constexpr uint32_t kReceiveMessage = 0x2351;
    static constexpr uint32_t kSendMessage = 0x2352;
    static constexpr uint32_t kMenuMessage = 0x2353;

    void PostEnvelope(std::unique_ptr<WBOpEnvelope> envelope) override;
    void OnMessage(platform::Message& message) override;
    void OnCloseRequest() override;
    void OnMenuCommand(uint32_t command) override { OnCommand(command); }
    void OnButton(uint32_t id) override { OnCommand(id); }

    void MakeLayout();
    // A toolbar of sign buttons, kSignRows to a column; its width.
    int32_t FillSignBar(platform::StackView& bar, const std::vector<platform::StackCell>& buttons);
    // The buttons that act on the board, the menu's entries too, enabled or grayed.
    void EnableTools(bool enabled);
    // The menu bar, its entries grayed where they cannot act now.
    void MakeMenu();
    static std::vector<platform::MenuItem> FormatMenu();
    void SaveImage();
    void SetUpGrid();
    void SetUpPage();
    // The typed texts of labelled fields, each starting from its value; nothing when cancelled,
    // or when the window went while the dialog was open.
    std::optional<std::vector<std::string>> AskFields(
        const std::string& title, const std::vector<std::pair<std::string, std::string>>& fields);
    void RefreshHeader();
    void ShowTool(uint32_t tool, const std::string& name);
    void ChooseShape();
    void ChooseColour(bool fill);
    void ChooseLineWidth();
    void ChooseLineStyle();
    void ChooseFont();
    // The menu's choice; 0 when dismissed, or when the window went while the menu was open.
    uint32_t Track(const std::vector<platform::MenuItem>& items);
    // The typed text; nothing when cancelled, or when the window went while the prompt was open.
    std::optional<std::string> AskText(const std::string& title, const std::string& first);
    void SaveBoard();
    void OpenBoard();

    WhiteboardCore& core_;
    platform::UiToolkit& toolkit_;
    platform::Loop& loop_;
    ScreenWindows& windows_;
    std::unique_ptr<platform::MessageWindow> window_;
    std::unique_ptr<platform::Frame> frame_;
    // Placed in stack_, which goes first.
    std::unique_ptr<platform::StackView> other_shapes_;
    std::unique_ptr<platform::StackView> align_;
    std::unique_ptr<platform::StackView> stack_;
    std::unique_ptr<platform::DrawingCanvas> canvas_;
    std::unique_ptr<BaseView> header_;
    WbTopScreen* header_screen_ = nullptr;  // owned by header_
    std::unique_ptr<WBBoard> board_;
    std::unique_ptr<WBView> view_;

    std::string key_;
    uint32_t sender_number_ = 0;
    std::string title_;
    std::string status_;
    std::vector<platform::MenuItem> menu_;
    // Whatever a dialog's loop runs may close the window: each dialog's caller looks here after.
    LifeMark life_;
};

}  // namespace torvex
