/*
 * Builds the whiteboard window out of a frame, a menu bar, rows of tool buttons, the drawing
 * canvas and a status line, and turns chosen commands into calls on the view or on the board's
 * data model. Menus and buttons meet in OnCommand; data to and from the peer, the board's deferred
 * tasks and menu rebuilds come through the message loop into OnMessage. SetSession has to run
 * before LoadFrame, which makes the board with the sender's number. Dialogs and popup menus run
 * loops in which the window may be destroyed, so a LifeMark watch is asked before members are used
 * again.
 */
#include "transfer/ui/wb_window.h"

#include <algorithm>
#include <charconv>
#include <functional>
#include <span>
#include <utility>

#include "foundation/message_strings.h"
#include "foundation/text_helpers.h"
#include "shell/base_frame.h"
#include "transfer/ui/wb_shape_paint.h"

namespace torvex {
namespace {

constexpr int32_t kTitleId = 10325;
constexpr platform::Rect kFirstBounds{120, 80, 760, 640};
constexpr int32_t kStatusHeight = 20;

// The prompt's controls.
constexpr int kPromptEdit = 1;
// These ids and kPromptEdit stay below kFirstField, so a dialog of several fields can use the same
// OK and Cancel ids without clashing with its edits.
constexpr int kPromptOk = 2;
constexpr int kPromptCancel = 3;

// The two curves and the fourteen further kinds, by their commands, with the sign of the
// further kinds' toolbar buttons.
struct ShapeTool {
    // What a side button or an entry of the "Shapes" popup sends; OnCommand and ChooseShape look
    // the row up by it.
    uint32_t command;
    // Handed to the view's SetTool as it is, since the view takes kit shape kinds as tools.
    uint32_t kit_type;
    // Serves as tooltip, as popup entry and as the tool's name in the status line.
    const char* name;
    // Null means no button in the side bar: the two curves are then reached through the popup of
    // ChooseShape, which lists the whole table.
    const char* sign;
};
constexpr ShapeTool kShapeTools[] = {
    {WBWindow::kBezier, kWBKitBezier, "Bezier Line", nullptr},
    {WBWindow::kClosedBezier, kWBKitClosedBezier, "Close Bezier Line", nullptr},
    {32980, kWBKitDiamond, "Diamond", "\u25C7"},
    {32981, kWBKitTrapezoid, "Trapezoid", "\u23E5"},
    {32982, kWBKitParallelogram, "Parallelogram", "\u25B1"},
    {32983, kWBKitTopArrow, "Up Arrow", "\u21E7"},
    {32984, kWBKitRightTriangle, "Right Triangle", "\u25FA"},
    {32985, kWBKitHexagon, "Hexagon", "\u2B21"},
    {32986, kWBKitCross, "Cross", "\u271A"},
    {32987, kWBKitPentagon, "Pentagon", "\u2B20"},
    {32988, kWBKitCube, "Cube", "\u2752"},
    {32989, kWBKitBevel, "Bevel", "\u25A3"},
    {32990, kWBKitCorner, "Corner", "\u231D"},
    {32991, kWBKitLeftRightArrow, "Left-Right Arrow", "\u2B0C"},
    {32992, kWBKitQuadArrow, "Quad Arrow", "\u2725"},
    {32993, kWBKitFiveStar, "Five-Point Star", "\u2605"},
};

// The "Align" toolbar in its order: command, tooltip, sign.
struct AlignTool {
    uint32_t command;
    const char* tip;
    const char* sign;
};
// The commands written as numbers here must also stand in kArrangeCommands, where OnCommand finds
// what they do; the named ones have cases of their own in its switch. The order of the rows is the
// order in which FillSignBar places the buttons, left to right and then down.
constexpr AlignTool kAlignTools[] = {
    {WBWindow::kFlipHorizontal, "Flip Horizontal", "\u21CB"},
    {WBWindow::kFlipVertical, "Flip Vertical", "\u21F5"},
    {41012, "Align Left", "\u21E4"},
    {41013, "Align Right", "\u21E5"},
    {41015, "Align Bottom", "\u22A5"},
    {41014, "Align Top", "\u22A4"},
    {41016, "Align Center", "\u2503"},
    {41017, "Align Middle", "\u2501"},
    {41018, "Center In form(Horizontal)", "\u21D4"},
    {41019, "Center In form(Vertical)", "\u21D5"},
    {41020, "Space Across", "\u22EF"},
    {41021, "Space Down", "\u22EE"},
    {WBWindow::kSameWidth, "Same Width", "\u25AD"},
    {WBWindow::kSameHeight, "Same Height", "\u25AF"},
    {WBWindow::kSameSize, "Same Size", "\u25A1"},
    {WBWindow::kToFront, "Bring to Front", "\u25B2"},
    {WBWindow::kToBack, "Send to Back", "\u25BC"},
    {41089, "Nudge Left", "\u2190"},
    {41090, "Nudge Right", "\u2192"},
    {41091, " Nudge Top", "\u2191"},
    {41092, "Nudge Bottom", "\u2193"},
};

// The commands that line the selection up.
constexpr std::pair<uint32_t, WBArrange> kArrangeCommands[] = {
    {41012, WBArrange::kAlignLeft},        {41016, WBArrange::kAlignCenter},
    {41013, WBArrange::kAlignRight},       {41014, WBArrange::kAlignTop},
    {41017, WBArrange::kAlignMiddle},      {41015, WBArrange::kAlignBottom},
    {41018, WBArrange::kCenterHorizontal}, {41019, WBArrange::kCenterVertical},
    {41020, WBArrange::kSpaceAcross},      {41021, WBArrange::kSpaceDown},
    {41089, WBArrange::kNudgeLeft},        {41090, WBArrange::kNudgeRight},
    {41091, WBArrange::kNudgeUp},          {41092, WBArrange::kNudgeDown},
};

// A small dialog with one line to type.
class TextPrompt : public platform::FormDialog::Listener {
public:
    explicit TextPrompt(platform::FormDialog& dialog) : dialog_(dialog) {}
    // The typed text is copied out before End closes the dialog, because AskText reads it from
    // this object once RunModal has returned. On Cancel the text stays empty, and AskText goes by
    // the result, not by the text.
    void OnButton(int id) override {
        if (id == kPromptOk) {
            text_ = dialog_.Text(kPromptEdit);
            dialog_.End(platform::kDialogOk);
        } else if (id == kPromptCancel) {
            dialog_.End(platform::kDialogCancel);
        }
    }
    const std::string& Text() const { return text_; }

private:
    platform::FormDialog& dialog_;
    std::string text_;
};

// A dialog of labelled lines to type; the edits' ids start at kFirstField.
constexpr int kFirstField = 10;

// Field n has the id kFirstField + n, the numbering AskFields gives its edits, so the texts come
// back in the order of the fields: with three fields the ids 10, 11 and 12 are read.
class FieldsPrompt : public platform::FormDialog::Listener {
public:
    FieldsPrompt(platform::FormDialog& dialog, std::size_t count)
        : dialog_(dialog), count_(count) {}
    void OnButton(int id) override {
        if (id == kPromptOk) {
            // Reads all the fields, empty ones too, so that after OK a caller can index the texts
            // by field without checking how many there are.
            for (std::size_t n = 0; n < count_; ++n) {
                texts_.push_back(dialog_.Text(kFirstField + static_cast<int>(n)));
            }
            dialog_.End(platform::kDialogOk);
        } else if (id == kPromptCancel) {
            dialog_.End(platform::kDialogCancel);
        }
    }
    const std::vector<std::string>& Texts() const { return texts_; }

private:
    platform::FormDialog& dialog_;
    std::size_t count_;
    std::vector<std::string> texts_;
};

// A number typed into a field; nothing for anything else.
std::optional<int32_t> Number(const std::string& text) {
    // The whole text has to be a number that fits 32 bits: "40" gives 40 and "-5" gives -5, but
    // "", " 40", "+40", "40px" and "99999999999" give nothing. Limits on the value are left to
    // whoever takes it.
    int32_t value = 0;
    const char* end = text.data() + text.size();
    const auto [at, error] = std::from_chars(text.data(), end, value);
    if (error != std::errc() || at != end) {
        return std::nullopt;
    }
    return value;
}

// Only the first letter counts: "yes", "Y" and "yep" are yes, while an empty field, "no" or "1"
// are no.
bool Yes(const std::string& text) {
    return !text.empty() && (text[0] == 'y' || text[0] == 'Y');
}

// The zoom commands: a step up or down from the size shown, or a size.
struct ZoomCommand {
    // The same numbers are written out in the View menu in MakeMenu; a change here has to be made
    // there too.
    uint32_t command;
    int32_t percent;
    // When true, percent is added to the size shown, otherwise it is the new size: at 100 percent,
    // command 41132 gives 75 and 41126 gives 75 as well, but at 200 the first gives 175 and the
    // second still 75.
    bool step;
};
constexpr ZoomCommand kZoomCommands[] = {
    {41132, -25, true},  {41133, 25, true},   {41125, 50, false},  {41126, 75, false},
    {41127, 100, false}, {41128, 150, false}, {41129, 200, false},
};

platform::MenuItem Entry(std::string label, uint32_t command, bool enabled = true) {
    return {std::move(label), command, {}, enabled};
}

// The heading itself carries command 0, as only the entries under it are there to be chosen.
platform::MenuItem Submenu(std::string label, std::vector<platform::MenuItem> items) {
    return {std::move(label), 0, std::move(items), true};
}

}  // namespace

// Searches kArrangeCommands backwards, from the action to its command, so that the Format menu
// needs no command numbers of its own. An action without a row would give 0, which no case or row
// for arranging answers to.
uint32_t WBWindow::ArrangeCommand(WBArrange how) {
    for (const auto& [command, arranged] : kArrangeCommands) {
        if (arranged == how) {
            return command;
        }
    }
    return 0;
}

// Keeps the references and no more. The frame, the view and the board come into being in
// LoadFrame, and methods that use them must wait until it has returned true.
WBWindow::WBWindow(WhiteboardCore& core, platform::UiToolkit& toolkit, platform::Loop& loop,
                   ScreenWindows& windows)
    : core_(core), toolkit_(toolkit), loop_(loop), windows_(windows) {}

// The listeners go first, so that hiding the frame and taking the controls apart cannot call back
// into a window that is half gone. The null checks are needed because LoadFrame may have failed
// partway or never have run.
WBWindow::~WBWindow() {
    if (frame_ != nullptr) {
        frame_->SetListener(nullptr);
        frame_->Hide();
    }
    for (platform::StackView* stack : {stack_.get(), other_shapes_.get(), align_.get()}) {
        if (stack != nullptr) {
            stack->SetListener(nullptr);
        }
    }
    // The view goes before the board because it holds a reference to it, and to the canvas, which
    // must still be there at this point.
    view_.reset();
    board_.reset();
    // The view lets go of the windows placed in it while they still exist.
    stack_.reset();
}

// Has to come before LoadFrame, which gives the number to the board, and before SetHeaderScreen,
// which binds the screen to the key. A number set later would not reach a board already made.
void WBWindow::SetSession(const std::string& key, uint32_t sender_number) {
    key_ = key;
    sender_number_ = sender_number;
}

// Makes the controls first and gives up with false if the toolkit could not supply one of them;
// what was made until then is left for the destructor. After that the order follows the
// dependencies: the message window, the header, the board, the view on the board, and then the
// layout and the menu, which read the view.
bool WBWindow::LoadFrame() {
    frame_ = toolkit_.CreateFrame();
    stack_ = toolkit_.CreateStackView();
    other_shapes_ = toolkit_.CreateStackView();
    align_ = toolkit_.CreateStackView();
    canvas_ = toolkit_.CreateDrawingCanvas();
    if (frame_ == nullptr || stack_ == nullptr || other_shapes_ == nullptr || align_ == nullptr ||
        canvas_ == nullptr) {
        return false;
    }
    window_ = std::make_unique<platform::MessageWindow>(loop_, static_cast<MessageTarget&>(*this));
    header_ = std::make_unique<BaseView>(ViewContext{loop_, toolkit_, windows_});
    header_->SetCentring(false);
    // The board does not run its tasks at once: the function given here wraps a task in a message,
    // and OnMessage runs it when the loop gets to it. The board reaches the window's loop only
    // through this function and the owner interface.
    board_ = std::make_unique<WBBoard>(
        sender_number_, static_cast<WBModelOwner&>(*this), [this](std::function<void()> task) {
            platform::PostMessage(
                window_->Handle(), kApplyMessage, 0, 0,
                platform::Payload(std::make_unique<std::function<void()>>(std::move(task))));
        });
    // The view asks for a new text through AskText, which returns nothing both on Cancel and when
    // the window went while the dialog was open.
    view_ = std::make_unique<WBView>(*canvas_, *board_, core_.Clipboard(),
                                     [this] { return AskText("Text", ""); });
    // Later: the step may come from a menu entry, whose menu bar must outlive its choice.
    view_->SetEditedHandler(
        [this] { platform::PostMessage(window_->Handle(), kMenuMessage, 0, 0, {}); });
    for (platform::StackView* stack : {stack_.get(), other_shapes_.get(), align_.get()}) {
        stack->SetListener(this);
    }
    MakeLayout();
    frame_->SetListener(this);
    frame_->SetMenuShortcuts(true);
    MakeMenu();
    frame_->SetContent(*stack_);
    frame_->SetMinimumSize(400, kMinimumHeight);
    frame_->SetBounds(kFirstBounds);
    return true;
}

// The entries for lining up get their commands from ArrangeCommand and the rest use the window's
// named ones, so a choice here and a click in the "Align" bar end in the same place in OnCommand.
std::vector<platform::MenuItem> WBWindow::FormatMenu() {
    const auto entries = [](std::initializer_list<std::pair<const char*, WBArrange>> list) {
        std::vector<platform::MenuItem> items;
        for (const auto& [label, how] : list) {
            items.push_back(Entry(label, ArrangeCommand(how)));
        }
        return items;
    };
    return {
        Entry("Edit &Points", kEditPoints),
        Submenu("&Order", {Entry("&Bring to Front", kToFront), Entry("&Send to Back", kToBack)}),
        Submenu("&Rotate or Flip", {Entry("Flip &Horizontal", kFlipHorizontal),
                                    Entry("Flip Vertical", kFlipVertical)}),
        Submenu("&Align", entries({{"Align &Left", WBArrange::kAlignLeft},
                                   {"Align &Center", WBArrange::kAlignCenter},
                                   {"Align &Right", WBArrange::kAlignRight},
                                   {"Align &Top", WBArrange::kAlignTop},
                                   {"Align &Middle", WBArrange::kAlignMiddle},
                                   {"Align &Bottom", WBArrange::kAlignBottom}})),
        Submenu("&Make Same Size", {Entry("&Width", kSameWidth), Entry("&Height", kSameHeight),
                                    Entry("&Both", kSameSize)}),
        Submenu("&Center in Form", entries({{"&Horizontal", WBArrange::kCenterHorizontal},
                                            {"&Vertical", WBArrange::kCenterVertical}})),
        Submenu("&Space Evenly",
                entries({{"&Across", WBArrange::kSpaceAcross}, {"&Down", WBArrange::kSpaceDown}})),
        Submenu("Nudge", entries({{"Nudge Left", WBArrange::kNudgeLeft},
                                  {"Nudge Right", WBArrange::kNudgeRight},
                                  {"Nudge Top", WBArrange::kNudgeUp},
                                  {"Nudge Bottom", WBArrange::kNudgeDown}}))};
}

// Builds the whole bar anew, since the entries' enabled state is fixed when they are made. It
// therefore has to run again after each change to editability or to the history, which SetEditable
// and kMenuMessage see to.
void WBWindow::MakeMenu() {
    const bool editable = view_->IsEditable();
    // Undo needs both an editable board and a step to take back; with a read-only board the entry
    // is grey even if the history holds steps.
    const bool undo = editable && board_->History().CanUndo();
    const bool redo = editable && board_->History().CanRedo();
    menu_ = {
        Submenu("&File", {Entry("Save &Board...", kSaveBoard), Entry("&Open Board...", kOpenBoard),
                          Entry("Save as Image", kSaveImage), platform::MenuItem{},
                          Entry("&Close", kClose)}),
        Submenu("&Edit",
                {Entry("&Undo\tCtrl+Z", kUndo, undo), Entry("&Redo\tCtrl+Y", kRedo, redo),
                 platform::MenuItem{}, Entry("Cu&t\tCtrl+X", kCut, editable),
                 Entry("&Copy\tCtrl+C", kCopy, editable), Entry("&Paste\tCtrl+V", kPaste, editable),
                 platform::MenuItem{}, Entry("Clea&r\tDel", kDelete, editable),
                 platform::MenuItem{}, Entry("Select &All\tCtrl+A", kSelectAll, editable),
                 Entry("Clear A&ll\tShift+Del", kClearAll, editable)}),
        Submenu("&View",
                {Submenu("Zoom", {Entry("Scale -25%", 41132), Entry("Scale +25%", 41133),
                                  Entry("Zoom to 50%", 41125), Entry("Zoom to 75%", 41126),
                                  Entry("Zoom to 100%", 41127), Entry("Zoom to 150%", 41128),
                                  Entry("Zoom to 200%", 41129)}),
                 Entry("P&age Setting...", kPageSetting), Entry("G&rid Setup...", kGridSetup)}),
        Submenu("Format", FormatMenu()),
        // The Help menu that every frame of the program has.
        Submenu(" &Help ", FrameMenu()[1].items)};
    frame_->SetMenuBar(menu_);
}

// Adds the rows from top to bottom: header, two rows of tools, the canvas between its two side
// bars, and the status line. Needs the header, the canvas and the view to exist already.
void WBWindow::MakeLayout() {
    using Cell = platform::StackCell;
    using Kind = Cell::Kind;
    stack_->AddRow({{Kind::kWindow, header_.get(), 0, "", "", 0}}, kHeaderHeight);
    // Buttons of one width, so that each sits where the one before it says.
    const auto button = [](uint32_t id, const char* text, const char* tip) {
        return Cell{Kind::kButton, nullptr, id, text, tip, kToolWidth};
    };
    stack_->AddRow({button(kSelect, "Select", "Select"), button(kLine, "Line", "Line"),
                    button(kRectangle, "Rect", "Rectangle"), button(kEllipse, "Ellipse", "Ellipse"),
                    button(kFreeLine, "Free", "Free Line"), button(kText, "Text", "Text"),
                    button(kEraser, "Eraser", "Eraser"), button(kShapes, "Shapes", "Other Shapes")},
                   kToolHeight);
    stack_->AddRow(
        {button(kLineColour, "Colour", "Line colour"), button(kFillColour, "Fill", "Fill colour"),
         button(kLineWidth, "Width", "Line width"), button(kLineStyle, "Style", "Line style"),
         button(kFont, "Font", "Font"), button(kClearAll, "Clear", "Clear All")},
        kToolHeight);
    // "Other Shapes" left of the canvas and "Align" right of it: the window has no height to
    // spare for two more rows of tools.
    std::vector<Cell> shapes;
    // Tools without a sign are passed over, so 14 of the table's 16 rows become buttons.
    for (const ShapeTool& tool : kShapeTools) {
        if (tool.sign != nullptr) {
            shapes.push_back(
                {Kind::kButton, nullptr, tool.command, tool.sign, tool.name, kSignSize});
        }
    }
    std::vector<Cell> arrange;
    for (const AlignTool& tool : kAlignTools) {
        arrange.push_back({Kind::kButton, nullptr, tool.command, tool.sign, tool.tip, kSignSize});
    }
    // FillSignBar does two things here: it puts the buttons into the bar and returns the width
    // that the bar's cell needs, so each bar is filled exactly once, while this row is put
    // together.
    stack_->AddRow(
        {{Kind::kWindow, other_shapes_.get(), 0, "", "", FillSignBar(*other_shapes_, shapes)},
         {Kind::kWindow, canvas_.get(), 0, "", "", 0},
         {Kind::kWindow, align_.get(), 0, "", "", FillSignBar(*align_, arrange)}},
        0);
    stack_->AddRow({{Kind::kLabel, nullptr, kStatus, "", "", 0}}, kStatusHeight);
    // Comes last because it writes into the status label, which the row above has just added; it
    // also gives the view its first tool.
    ShowTool(static_cast<uint32_t>(WBTool::kSelect), "Select");
}

// Spreads the buttons over at most kSignRows rows and returns the width in pixels that the bar
// takes, counting 10 more than kSignSize for each column.
int32_t WBWindow::FillSignBar(platform::StackView& bar,
                              const std::vector<platform::StackCell>& buttons) {
    // Division rounded up, so that a remainder gets a column of its own. If kSignRows were 6, the
    // 14 shape buttons would need (14 + 5) / 6 = 3 columns, in four rows of three and one of two.
    // With no buttons this is 0 and the loop below does not run.
    const std::size_t columns = (buttons.size() + kSignRows - 1) / kSignRows;
    for (std::size_t first = 0; first < buttons.size(); first += columns) {
        // The last row may be short; the minimum stops it at the end of the list.
        const auto end = buttons.begin() +
                         static_cast<std::ptrdiff_t>(std::min(first + columns, buttons.size()));
        bar.AddRow(std::vector<platform::StackCell>(
                       buttons.begin() + static_cast<std::ptrdiff_t>(first), end),
                   kSignSize);
    }
    // Each button has a border of its own on either side.
    return static_cast<int32_t>(columns) * (kSignSize + 10);
}

void WBWindow::Activate() {
    frame_->Show();
}

void WBWindow::ShowMinimized() {
    frame_->Show();
}

void WBWindow::Flash() {
    frame_->Show();
}

void WBWindow::Raise() {
    frame_->Show();
}

void WBWindow::Hide() {
    frame_->Hide();
}

// Binds the screen to the session's key before the header shows it. Ownership then passes to the
// header, and header_screen_ is just a borrowed pointer through which RefreshHeader draws the
// screen again.
void WBWindow::SetHeaderScreen(std::unique_ptr<Screen> screen) {
    if (auto* top = dynamic_cast<WbTopScreen*>(screen.get())) {
        top->Bind(key_);
        header_screen_ = top;
    }
    header_->SetScreen(std::move(screen));
}

void WBWindow::RefreshHeader() {
    if (header_screen_ != nullptr) {
        header_screen_->Render();
    }
}

// Puts the session's display name into the title string. When the core no longer knows the
// session, the old title stays.
void WBWindow::UpdateTitle() {
    const WBSessionFacts facts = core_.SessionFacts(key_);
    if (!facts.found) {
        return;
    }
    title_ = GetString(kTitleId, facts.display_name);
    frame_->SetTitle(title_);
}

// The view has to be told first, because MakeMenu asks it whether the board is editable; the other
// way round the menu would show the state before the change.
void WBWindow::SetEditable(bool editable) {
    view_->SetEditable(editable);
    EnableTools(editable);
    MakeMenu();
    RefreshHeader();
}

void WBWindow::EnableTools(bool enabled) {
    for (uint32_t id : {kSelect, kLine, kRectangle, kEllipse, kFreeLine, kText, kEraser, kShapes,
                        kLineColour, kFillColour, kLineWidth, kLineStyle, kFont, kClearAll}) {
        stack_->EnableButton(id, enabled);
    }
    for (const ShapeTool& tool : kShapeTools) {
        other_shapes_->EnableButton(tool.command, enabled);
    }
    for (const AlignTool& tool : kAlignTools) {
        align_->EnableButton(tool.command, enabled);
    }
}

// Clears without making a step of history, unlike the user's own "Clear All", which OnCommand
// wraps in the view's Edit.
void WBWindow::ClearBoard() {
    view_->ClearBoard();
}

// Takes a copy of the Base64 text, since the message is handled after this call has returned. The
// length counts the decoded bytes, not the characters, and travels in wparam.
void WBWindow::PostIncomingData(const std::string& data, uint32_t length) {
    platform::PostMessage(window_->Handle(), kReceiveMessage, length, 0,
                          platform::Payload(std::make_unique<std::string>(data)));
}

// The envelope's ownership goes with the message, and the sending happens in OnMessage, not during
// the call.
void WBWindow::PostEnvelope(std::unique_ptr<WBOpEnvelope> envelope) {
    platform::PostMessage(window_->Handle(), kSendMessage, 0, 0,
                          platform::Payload(std::move(envelope)));
}

// Runs on the window's loop what was posted to it. Take moves the payload out, and a message whose
// payload yields nothing is passed over.
void WBWindow::OnMessage(platform::Message& message) {
    switch (message.id) {
        case kMenuMessage:
            MakeMenu();
            break;
        case kApplyMessage:
            if (auto task = message.payload.Take<std::function<void()>>()) {
                (*task)();
            }
            break;
        case kReceiveMessage:
            if (auto text = message.payload.Take<std::string>()) {
                // Undecodable characters are skipped; the length never reaches past the bytes.
                const std::string bytes = Base64Decode(*text);
                // The sender's length can only shorten the data: 10 announced with 12 decoded
                // gives 10, and 20 announced with 12 decoded gives 12.
                const std::size_t length = std::min<std::size_t>(message.wparam, bytes.size());
                board_->Receive(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), length));
            }
            break;
        case kSendMessage:
            // Envelopes that carry no data, or no bytes, are dropped here without a word to the
            // core.
            if (auto envelope = message.payload.Take<WBOpEnvelope>();
                envelope != nullptr && envelope->is_data && !envelope->bytes.empty()) {
                // The text is Base64 but the length is that of the raw bytes, the same convention
                // that the receiving side cuts by: 3 bytes go out as 4 characters with the length
                // 3.
                core_.SendData(key_, Base64Encode(envelope->bytes.data(), envelope->bytes.size()),
                               static_cast<uint32_t>(envelope->bytes.size()));
            }
            break;
        default:
            break;
    }
}

// The frame's own close button takes the same way as Close in the File menu, so the session is
// ended in both cases.
void WBWindow::OnCloseRequest() {
    OnCommand(kClose);
}

// The one place where menu entries, toolbar buttons and shortcuts are carried out. Commands with a
// name are cases of the switch; those that exist only as numbers in the tables are looked up under
// default.
void WBWindow::OnCommand(uint32_t command) {
    switch (command) {
        case kClose:
            frame_->Hide();
            // The window goes later, after this handler.
            core_.EndSession(key_);
            return;
        case kSelect:
            ShowTool(static_cast<uint32_t>(WBTool::kSelect), "Select");
            return;
        case kLine:
            ShowTool(kWBKitLine, "Line");
            return;
        case kRectangle:
            ShowTool(kWBKitRect, "Rectangle");
            return;
        case kEllipse:
            ShowTool(kWBKitEllipse, "Ellipse");
            return;
        case kFreeLine:
            ShowTool(kWBKitFreehand, "Free Line");
            return;
        case kText:
            ShowTool(static_cast<uint32_t>(WBTool::kText), "Text");
            return;
        case kEditPoints:
            ShowTool(static_cast<uint32_t>(WBTool::kEditPoints), "Edit Points");
            return;
        case kEraser:
            ShowTool(static_cast<uint32_t>(WBTool::kEraser), "Eraser");
            return;
        case kShapes:
            ChooseShape();
            return;
        case kFillColour:
        case kLineColour:
            // Both colour commands share one dialog; the argument says whether the fill or the
            // line colour is meant.
            ChooseColour(command == kFillColour);
            return;
        case kLineWidth:
            ChooseLineWidth();
            return;
        case kLineStyle:
            ChooseLineStyle();
            return;
        case kFont:
            ChooseFont();
            return;
        case kUndo:
            view_->Undo();
            return;
        case kRedo:
            view_->Redo();
            return;
        case kCut:
            view_->CutSelected();
            return;
        case kCopy:
            view_->CopySelected();
            return;
        case kPaste:
            view_->Paste();
            return;
        case kSelectAll:
            view_->SelectAll();
            return;
        case kDelete:
            view_->DeleteSelected();
            return;
        case kClearAll:
            // Wrapped in Edit so that the user can take the clearing back as one step, and so that
            // nothing happens while the board is read-only.
            view_->Edit([this] { view_->ClearBoard(); });
            return;
        case kSaveImage:
            SaveImage();
            return;
        case kPageSetting:
            SetUpPage();
            return;
        case kGridSetup:
            SetUpGrid();
            return;
        case kSameWidth:
            view_->SameSizeSelected(WBSameSize::kWidth);
            return;
        case kSameHeight:
            view_->SameSizeSelected(WBSameSize::kHeight);
            return;
        case kSameSize:
            view_->SameSizeSelected(WBSameSize::kBoth);
            return;
        case kToFront:
            view_->BringSelectedToFront();
            return;
        case kToBack:
            view_->SendSelectedToBack();
            return;
        case kFlipHorizontal:
        case kFlipVertical:
            view_->FlipSelected(command == kFlipHorizontal);
            return;
        case kSaveBoard:
            SaveBoard();
            return;
        case kOpenBoard:
            OpenBoard();
            return;
        default:
            // The Help entries are shared with the program's other frames, so their handler is
            // asked first and the tables are searched only when it declines.
            if (RunHelpCommand(command, ViewContext{loop_, toolkit_, windows_})) {
                return;
            }
            for (const ZoomCommand& zoom : kZoomCommands) {
                if (zoom.command == command) {
                    // A step starts from the size shown now, so two steps up from 100 percent give
                    // 150. The limits of 25 and 400 belong to the view.
                    view_->SetZoom(zoom.step ? view_->Zoom() + zoom.percent : zoom.percent);
                }
            }
            for (const auto& [arrange, how] : kArrangeCommands) {
                if (arrange == command) {
                    view_->ArrangeSelected(how);
                }
            }
            for (const ShapeTool& tool : kShapeTools) {
                if (tool.command == command) {
                    ShowTool(tool.kit_type, tool.name);
                }
            }
            return;
    }
}

// Changes the tool and the status line together, so that the name shown matches the tool the
// pointer uses; tools should be changed through here and not on the view directly.
void WBWindow::ShowTool(uint32_t tool, const std::string& name) {
    view_->SetTool(tool);
    status_ = "Tool: " + name;
    stack_->SetLabel(kStatus, status_);
}

// Opens a popup a little below the frame's header and returns the chosen command. It gives 0 when
// the window was destroyed while the menu was open, so callers must not touch a member after 0,
// and their entries must not use 0 as a command.
uint32_t WBWindow::Track(const std::vector<platform::MenuItem>& items) {
    const platform::Rect bounds = frame_->Bounds();
    const LifeMark::Watch watch = life_.Take();
    const uint32_t chosen = toolkit_.GetPopupMenu().Track(
        items, {bounds.left + 20, bounds.top + kHeaderHeight + 40}, stack_.get());
    return watch.Gone() ? 0 : chosen;
}

void WBWindow::ChooseShape() {
    std::vector<platform::MenuItem> items;
    for (const ShapeTool& tool : kShapeTools) {
        items.push_back(Entry(tool.name, tool.command));
    }
    const uint32_t chosen = Track(items);
    // Looks the choice up again instead of sending it through OnCommand. This loop reads only the
    // constant table, so it touches the window just when a row matches.
    for (const ShapeTool& tool : kShapeTools) {
        if (tool.command == chosen) {
            ShowTool(tool.kit_type, tool.name);
        }
    }
}

void WBWindow::ChooseColour(bool fill) {
    WBDataModel& model = board_->Model();
    // The board keeps 0x00BBGGRR, the dialog 0xRRGGBB: the same swap of red and blue turns
    // either into the other.
    const uint32_t initial =
        WBPainterColour(fill ? model.DefaultFillColour() : model.DefaultLineColour());
    const LifeMark::Watch watch = life_.Take();
    const std::optional<uint32_t> chosen =
        toolkit_.GetFontChooser().ChooseColour(stack_.get(), initial);
    // Gone is asked before anything else, as the model belongs to the board, which goes with the
    // window. The model is also fetched afresh below instead of through the reference taken before
    // the dialog.
    if (watch.Gone() || !chosen) {
        return;
    }
    // The mask leaves just the three colour bytes, so nothing from the top byte of the dialog's
    // answer gets into the board's value.
    const uint32_t colour = WBPainterColour(*chosen & 0xFFFFFF);
    if (fill) {
        board_->Model().SetDefaultFillColour(colour);
    } else {
        board_->Model().SetDefaultLineColour(colour);
    }
}

// The width itself is the entry's command, so no table is needed: "3 pt" returns 3. Starting at 1
// keeps 0 free for Track's answer that nothing is to be done, and 8 fits the model's single byte
// easily.
void WBWindow::ChooseLineWidth() {
    std::vector<platform::MenuItem> items;
    for (uint32_t width = 1; width <= 8; ++width) {
        items.push_back(Entry(std::to_string(width) + " pt", width));
    }
    if (const uint32_t chosen = Track(items); chosen != 0) {
        board_->Model().SetDefaultLineWidth(static_cast<uint8_t>(chosen));
    }
}

void WBWindow::ChooseLineStyle() {
    // The entries count from 1 because 0 is taken by Track, while the model counts styles from 0:
    // "Dashed" comes back as 2 and is stored as 1.
    const uint32_t chosen = Track({Entry("Solid", 1), Entry("Dashed", 2), Entry("Dotted", 3)});
    if (chosen != 0) {
        board_->Model().SetDefaultLineStyle(static_cast<uint16_t>(chosen - 1));
    }
}

void WBWindow::ChooseFont() {
    // The font dialog starts from the first selected text's font.
    platform::FontChoice initial{"Tahoma", 12};
    // With no text selected the dialog starts from the fixed choice above, not from the model's
    // present defaults.
    if (const std::optional<WBTextFont> font = view_->SelectedTextFont()) {
        initial = {font->face,   font->points,    font->bold,
                   font->italic, font->underline, font->strike_out};
    }
    const LifeMark::Watch watch = life_.Take();
    const std::optional<platform::FontChoice> chosen =
        toolkit_.GetFontChooser().ChooseFont(stack_.get(), initial);
    if (watch.Gone() || !chosen) {
        return;
    }
    // New texts take the face and size; the selected ones all of it.
    board_->Model().SetDefaultFontFace(chosen->face);
    // Clamped before the cast to 16 bits, so that a zero or negative size becomes 1 and does not
    // wrap round to a huge one.
    board_->Model().SetDefaultTextSize(static_cast<uint16_t>(std::clamp(chosen->points, 1, 400)));
    view_->SetSelectedTextFont({chosen->face, chosen->points, chosen->bold, chosen->italic,
                                chosen->underline, chosen->strike_out});
}

// Runs a modal dialog with one edit that starts with the given text. An OK with an empty line
// returns an empty string, which differs from nothing, so callers that need text have to check for
// it.
std::optional<std::string> WBWindow::AskText(const std::string& title, const std::string& first) {
    std::unique_ptr<platform::FormDialog> dialog = toolkit_.CreateFormDialog();
    if (dialog == nullptr) {
        return std::nullopt;
    }
    TextPrompt prompt(*dialog);
    using Kind = platform::FormControl::Kind;
    const LifeMark::Watch watch = life_.Take();
    const int result =
        dialog->RunModal(stack_.get(), title, 360, 90,
                         {{kPromptEdit, Kind::kEdit, first, {10, 10, 350, 36}},
                          {kPromptOk, Kind::kButton, "OK", {180, 50, 260, 80}, true},
                          {kPromptCancel, Kind::kButton, "Cancel", {270, 50, 350, 80}}},
                         prompt);
    // When the window has gone, the result no longer matters: nothing is returned and no member is
    // touched. The prompt and the dialog are locals, so they outlive the window's end.
    if (watch.Gone() || result != platform::kDialogOk) {
        return std::nullopt;
    }
    return prompt.Text();
}

void WBWindow::SaveBoard() {
    const char* home = std::getenv("HOME");
    const std::optional<std::string> path =
        AskText("Save Board", std::string(home != nullptr ? home : ".") + "/whiteboard.wbd");
    // The order of the tests matters: without a path, which is also what AskText gives when the
    // window has gone, the board is not reached. An empty path is treated like Cancel, with no
    // message.
    if (path && !path->empty() && !board_->Model().SaveBoard(*path)) {
        toolkit_.GetMessageBox().Show(stack_.get(), "Whiteboard", "The board could not be saved.",
                                      platform::MessageIcon::kError, platform::MessageButtons::kOk);
    }
}

// Takes pairs of a label and a first value and returns the typed texts in the same order and
// number, or nothing on Cancel, without a dialog, or when the window went.
std::optional<std::vector<std::string>> WBWindow::AskFields(
    const std::string& title, const std::vector<std::pair<std::string, std::string>>& fields) {
    std::unique_ptr<platform::FormDialog> dialog = toolkit_.CreateFormDialog();
    if (dialog == nullptr) {
        return std::nullopt;
    }
    using Kind = platform::FormControl::Kind;
    std::vector<platform::FormControl> controls;
    int y = 10;
    // Each field takes 36 pixels of height. Three fields stand at 10, 46 and 82 and leave y at
    // 118, which puts the buttons at 122 to 152 and makes the dialog 162 high.
    for (std::size_t n = 0; n < fields.size(); ++n, y += 36) {
        const int id = kFirstField + static_cast<int>(n);
        // Labels are numbered 100 above their edits, so field 0 has label 110 and edit 10, and the
        // two never meet in a short dialog.
        controls.push_back({100 + id, Kind::kLabel, fields[n].first, {10, y + 4, 220, y + 26}});
        controls.push_back({id, Kind::kEdit, fields[n].second, {230, y, 350, y + 26}});
    }
    controls.push_back({kPromptOk, Kind::kButton, "OK", {180, y + 4, 260, y + 34}, true});
    controls.push_back({kPromptCancel, Kind::kButton, "Cancel", {270, y + 4, 350, y + 34}});
    FieldsPrompt prompt(*dialog, fields.size());
    const LifeMark::Watch watch = life_.Take();
    const int result = dialog->RunModal(stack_.get(), title, 360, y + 44, controls, prompt);
    if (watch.Gone() || result != platform::kDialogOk) {
        return std::nullopt;
    }
    return prompt.Texts();
}

// A copy of the grid is kept through the dialog, so that a spacing that is no number falls back to
// the one shown. Numbers out of range go on to the view, which limits them to 2 and 200.
void WBWindow::SetUpGrid() {
    const WBGrid grid = view_->Grid();
    const std::optional<std::vector<std::string>> texts =
        AskFields("Grid Setup", {{"Spacing", std::to_string(grid.spacing)},
                                 {"Show the grid (yes, no)", grid.shown ? "yes" : "no"},
                                 {"Snap to the grid (yes, no)", grid.snap ? "yes" : "no"}});
    if (!texts) {
        return;
    }
    const std::optional<int32_t> spacing = Number((*texts)[0]);
    view_->SetGrid({spacing.value_or(grid.spacing), Yes((*texts)[1]), Yes((*texts)[2])});
}

void WBWindow::SetUpPage() {
    const std::optional<std::vector<std::string>> texts =
        AskFields("Page Setting", {{"Width", std::to_string(view_->PageWidth())},
                                   {"Height", std::to_string(view_->PageHeight())}});
    if (!texts) {
        return;
    }
    // Each side falls back on its own: "800" and "abc" change the width to 800 and leave the
    // height as it was.
    view_->SetPage(Number((*texts)[0]).value_or(view_->PageWidth()),
                   Number((*texts)[1]).value_or(view_->PageHeight()));
}

void WBWindow::SaveImage() {
    const LifeMark::Watch watch = life_.Take();
    const std::optional<std::string> path = toolkit_.GetFileChooser().ChooseFileToSave(
        stack_.get(), "Save as Image", "Whiteboard.png", "png", {"PNG pictures", {"*.png"}});
    if (watch.Gone() || !path) {
        return;
    }
    // As large as the board is shown.
    const WBBounds area = view_->DrawnArea();
    // The area starts at the canvas's top-left, so its right and bottom edges are the width and
    // height. They are scaled to the zoom and rounded down: 500 at 150 percent gives 750, and 333
    // at 50 percent gives 166.
    if (!canvas_->SaveImage(*path, area.right * view_->Zoom() / 100,
                            area.bottom * view_->Zoom() / 100)) {
        toolkit_.GetMessageBox().Show(stack_.get(), "Whiteboard", "The picture could not be saved.",
                                      platform::MessageIcon::kError, platform::MessageButtons::kOk);
    }
}

// Replaces nothing while the board is read-only, and asks that twice: before the chooser, to spare
// the user a useless choice, and after it, because the state may have changed meanwhile.
void WBWindow::OpenBoard() {
    if (!view_->IsEditable()) {
        return;
    }
    const LifeMark::Watch watch = life_.Take();
    const std::optional<std::string> path =
        toolkit_.GetFileChooser().ChooseFileToOpen(stack_.get(), "Open Board");
    // The session may have ended while the chooser was open, the board with it.
    if (watch.Gone() || !path || !view_->IsEditable()) {
        return;
    }
    // The view is told to paint only when the file could be read in. It is told false, so it is
    // not asked to drop the selection and the stroke in hand as after a clear.
    if (board_->Model().OpenBoard(*path)) {
        view_->OnBoardChanged(false);
    }
}

}  // namespace torvex
