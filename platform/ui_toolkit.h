#pragma once

#include <memory>

#include "platform/button_popup.h"
#include "platform/clipboard.h"
#include "platform/download_window.h"
#include "platform/drawing_canvas.h"
#include "platform/file_chooser.h"
#include "platform/font_chooser.h"
#include "platform/form_dialog.h"
#include "platform/frame.h"
#include "platform/html_view.h"
#include "platform/idle_time.h"
#include "platform/message_box.h"
#include "platform/opener.h"
#include "platform/popup_menu.h"
#include "platform/popup_window.h"
#include "platform/power_notifier.h"
#include "platform/printer.h"
#include "platform/rich_edit.h"
#include "platform/shape_window.h"
#include "platform/splitter_view.h"
#include "platform/stack_view.h"
#include "platform/tray_icon.h"
#include "platform/web_browser.h"

namespace torvex::platform {

// Makes the windows of the user interface and hands out the desktop services, from one set of
// implementations: the desktop's or the display-free one. Used on the user-interface thread.
class UiToolkit {
public:
    virtual ~UiToolkit() = default;

    // The view shows kBlankPage until it is given a page.
    virtual std::unique_ptr<HtmlView> CreateHtmlView() = 0;
    // Hidden until shown.
    virtual std::unique_ptr<Frame> CreateFrame() = 0;
    // Hidden and without size until placed; null when no window can be made.
    virtual std::unique_ptr<SplitterView> CreateSplitterView() = 0;
    // Shown, with no rows.
    virtual std::unique_ptr<StackView> CreateStackView() = 0;
    virtual std::unique_ptr<PowerNotifier> CreatePowerNotifier() = 0;
    // Shows web pages from the web, apart from the program's own pages.
    virtual std::unique_ptr<WebBrowser> CreateWebBrowser() = 0;
    // Null when no window can be made.
    virtual std::unique_ptr<PopupWindow> CreatePopupWindow() = 0;
    // Not shown until added.
    virtual std::unique_ptr<TrayIcon> CreateTrayIcon() = 0;
    // Hidden until shown, over the owner's window (owner may be null).
    virtual std::unique_ptr<DownloadWindow> CreateDownloadWindow(ChildWindow* owner) = 0;
    // A text control, shown, with no text, a text limit of 32767 and no automatic links.
    virtual std::unique_ptr<RichEdit> CreateRichEdit() = 0;
    // Shown, with no outlines, until placed over a view.
    virtual std::unique_ptr<ShapeWindow> CreateShapeWindow() = 0;
    // A popup of picture buttons, to be created before use.
    virtual std::unique_ptr<ButtonPopup> CreateButtonPopup() = 0;
    // A modal dialog of simple controls, built by its RunModal.
    virtual std::unique_ptr<FormDialog> CreateFormDialog() = 0;
    // A white drawing surface, shown, of no size until given one.
    virtual std::unique_ptr<DrawingCanvas> CreateDrawingCanvas() = 0;
    // False when the screen cannot be found.
    virtual bool GetScreenAreas(ScreenAreas& areas) = 0;

    virtual MessageBox& GetMessageBox() = 0;
    virtual Clipboard& GetClipboard() = 0;
    virtual Opener& GetOpener() = 0;
    virtual PopupMenu& GetPopupMenu() = 0;
    virtual FileChooser& GetFileChooser() = 0;
    virtual IdleTime& GetIdleTime() = 0;
    virtual FontChooser& GetFontChooser() = 0;
    virtual Printer& GetPrinter() = 0;
};

}  // namespace torvex::platform
