#include "platform/headless/headless_ui_toolkit.h"

#include "platform/headless/headless_frame.h"
#include "platform/headless/headless_html_view.h"
#include "platform/headless/headless_splitter_view.h"
#include "platform/headless/headless_web_browser.h"
#include "platform/headless/scripted_power_notifier.h"

namespace torvex::platform {

std::unique_ptr<HtmlView> HeadlessUiToolkit::CreateHtmlView() {
    return std::make_unique<HeadlessHtmlView>();
}

std::unique_ptr<Frame> HeadlessUiToolkit::CreateFrame() {
    return std::make_unique<HeadlessFrame>();
}

std::unique_ptr<SplitterView> HeadlessUiToolkit::CreateSplitterView() {
    return std::make_unique<HeadlessSplitterView>();
}

std::unique_ptr<PowerNotifier> HeadlessUiToolkit::CreatePowerNotifier() {
    return std::make_unique<ScriptedPowerNotifier>();
}

std::unique_ptr<WebBrowser> HeadlessUiToolkit::CreateWebBrowser() {
    return std::make_unique<HeadlessWebBrowser>();
}

std::unique_ptr<PopupWindow> HeadlessUiToolkit::CreatePopupWindow() {
    popups.push_back(std::make_shared<HeadlessPopupState>());
    return std::make_unique<HeadlessPopupWindow>(popups.back(), popup_page_height);
}

std::unique_ptr<TrayIcon> HeadlessUiToolkit::CreateTrayIcon() {
    tray_icons.push_back(std::make_shared<HeadlessTrayState>());
    tray_icons.back()->reachable = tray_area;
    return std::make_unique<RecordingTrayIcon>(tray_icons.back());
}

std::unique_ptr<ButtonPopup> HeadlessUiToolkit::CreateButtonPopup() {
    button_popups.push_back(std::make_shared<HeadlessButtonPopupState>());
    return std::make_unique<HeadlessButtonPopup>(button_popups.back());
}

bool HeadlessUiToolkit::GetScreenAreas(ScreenAreas& areas) {
    if (!screen) {
        return false;
    }
    areas = *screen;
    return true;
}

}  // namespace torvex::platform
