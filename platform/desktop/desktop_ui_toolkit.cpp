#include "platform/desktop/desktop_ui_toolkit.h"

#include "platform/desktop/desktop_frame.h"
#include "platform/desktop/gtk_button_popup.h"
#include "platform/desktop/gtk_drawing_canvas.h"
#include "platform/desktop/gtk_form_dialog.h"
#include "platform/desktop/gtk_popup_window.h"
#include "platform/desktop/gtk_rich_edit.h"
#include "platform/desktop/gtk_shape_window.h"
#include "platform/desktop/gtk_splitter_view.h"
#include "platform/desktop/gtk_stack_view.h"
#include "platform/desktop/gtk_tray_icon.h"
#include "platform/desktop/logind_power_notifier.h"
#include "platform/desktop/web_html_view.h"
#include "platform/desktop/webkit_browser.h"

namespace torvex::platform {

std::unique_ptr<HtmlView> DesktopUiToolkit::CreateHtmlView() {
    return std::make_unique<WebHtmlView>(pictures_);
}

std::unique_ptr<Frame> DesktopUiToolkit::CreateFrame() {
    return std::make_unique<DesktopFrame>();
}

std::unique_ptr<SplitterView> DesktopUiToolkit::CreateSplitterView() {
    return CreateGtkSplitterView();
}

std::unique_ptr<StackView> DesktopUiToolkit::CreateStackView() {
    return CreateGtkStackView();
}

std::unique_ptr<PowerNotifier> DesktopUiToolkit::CreatePowerNotifier() {
    return std::make_unique<LogindPowerNotifier>();
}

std::unique_ptr<WebBrowser> DesktopUiToolkit::CreateWebBrowser() {
    return std::make_unique<WebKitBrowser>();
}

std::unique_ptr<PopupWindow> DesktopUiToolkit::CreatePopupWindow() {
    return std::make_unique<GtkPopupWindow>(CreateHtmlView());
}

std::unique_ptr<TrayIcon> DesktopUiToolkit::CreateTrayIcon() {
    return std::make_unique<GtkTrayIcon>();
}

std::unique_ptr<RichEdit> DesktopUiToolkit::CreateRichEdit() {
    return std::make_unique<GtkRichEdit>();
}

std::unique_ptr<DrawingCanvas> DesktopUiToolkit::CreateDrawingCanvas() {
    return CreateGtkDrawingCanvas();
}

std::unique_ptr<ShapeWindow> DesktopUiToolkit::CreateShapeWindow() {
    return std::make_unique<GtkShapeWindow>();
}

std::unique_ptr<ButtonPopup> DesktopUiToolkit::CreateButtonPopup() {
    return std::make_unique<GtkButtonPopup>();
}

std::unique_ptr<FormDialog> DesktopUiToolkit::CreateFormDialog() {
    return std::make_unique<GtkFormDialog>();
}

bool DesktopUiToolkit::GetScreenAreas(ScreenAreas& areas) {
    return GetDesktopScreenAreas(areas);
}

}  // namespace torvex::platform
