/*
 * Gives the program its desktop user interface through the UiToolkit interface. Parts that can
 * exist many times, such as views, windows and dialogs, come from the Create methods as new
 * objects that the caller owns. Services such as the clipboard and the printer exist once per
 * toolkit: they are members, built with it, and the Get methods lend them out by reference.
 */
#pragma once

#include "platform/desktop/desktop_clipboard.h"
#include "platform/desktop/desktop_file_chooser.h"
#include "platform/desktop/desktop_message_box.h"
#include "platform/desktop/gtk_font_chooser.h"
#include "platform/desktop/gtk_menus.h"
#include "platform/desktop/gtk_printer.h"
#include "platform/desktop/xdg_opener.h"
#include "platform/desktop/xss_idle_time.h"
#include "platform/resources.h"
#include "platform/ui_toolkit.h"

namespace torvex::platform {

// The desktop's user interface: WebKitGTK views in GTK windows. InitDesktopToolkit() must have
// succeeded first.
class DesktopUiToolkit : public UiToolkit {
public:
    // The picture resources must outlive the toolkit and its views.
    explicit DesktopUiToolkit(const Resources& pictures = ProgramResources())
        : pictures_(pictures) {}

    std::unique_ptr<HtmlView> CreateHtmlView() override;
    std::unique_ptr<Frame> CreateFrame() override;
    std::unique_ptr<SplitterView> CreateSplitterView() override;
    std::unique_ptr<StackView> CreateStackView() override;
    // Listens to the login manager on the system bus.
    std::unique_ptr<PowerNotifier> CreatePowerNotifier() override;
    std::unique_ptr<WebBrowser> CreateWebBrowser() override;
    std::unique_ptr<PopupWindow> CreatePopupWindow() override;
    // An icon in the X system tray.
    std::unique_ptr<TrayIcon> CreateTrayIcon() override;
    std::unique_ptr<DownloadWindow> CreateDownloadWindow(ChildWindow* owner) override;
    std::unique_ptr<RichEdit> CreateRichEdit() override;
    std::unique_ptr<ShapeWindow> CreateShapeWindow() override;
    std::unique_ptr<ButtonPopup> CreateButtonPopup() override;
    std::unique_ptr<DrawingCanvas> CreateDrawingCanvas() override;
    std::unique_ptr<FormDialog> CreateFormDialog() override;
    bool GetScreenAreas(ScreenAreas& areas) override;

    // The references from this and the getters below stay good only as long as the toolkit lives,
    // so a caller must not keep one beyond it.
    MessageBox& GetMessageBox() override { return message_box_; }
    Clipboard& GetClipboard() override { return clipboard_; }
    Opener& GetOpener() override { return opener_; }
    PopupMenu& GetPopupMenu() override { return popup_menu_; }
    FileChooser& GetFileChooser() override { return file_chooser_; }
    IdleTime& GetIdleTime() override { return idle_time_; }
    FontChooser& GetFontChooser() override { return font_chooser_; }
    Printer& GetPrinter() override { return printer_; }

private:
    // Held by reference, not copied, so replacing or destroying the resources elsewhere is felt
    // here.
    const Resources& pictures_;
    // Must stay declared before opener_, which is given its address: members are built in this
    // order and destroyed in reverse, so the message box is there for the opener's whole life.
    DesktopMessageBox message_box_;
    DesktopClipboard clipboard_;
    XdgOpener opener_{"xdg-open", &message_box_};
    DesktopPopupMenu popup_menu_;
    DesktopFileChooser file_chooser_;
    XssIdleTime idle_time_;
    DesktopFontChooser font_chooser_;
    DesktopPrinter printer_;
};

}  // namespace torvex::platform
