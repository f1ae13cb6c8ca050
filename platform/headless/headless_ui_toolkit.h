#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "platform/headless/headless_button_popup.h"
#include "platform/headless/headless_download_window.h"
#include "platform/headless/headless_drawing_canvas.h"
#include "platform/headless/headless_form_dialog.h"
#include "platform/headless/headless_popup_window.h"
#include "platform/headless/headless_stack_view.h"
#include "platform/headless/memory_clipboard.h"
#include "platform/headless/model_rich_edit.h"
#include "platform/headless/recording_opener.h"
#include "platform/headless/recording_shape_window.h"
#include "platform/headless/recording_tray_icon.h"
#include "platform/headless/scripted_idle_time.h"
#include "platform/headless/scripted_menus.h"
#include "platform/headless/scripted_message_box.h"
#include "platform/ui_toolkit.h"

namespace torvex::platform {

// The display-free user interface: views and frames that a test drives, scripted message boxes,
// a clipboard in memory, an opener and a printer that only record, and menus, file, font and
// colour dialogs answered from a script.
class HeadlessUiToolkit : public UiToolkit {
public:
    ScriptedMessageBox message_box;
    MemoryClipboard clipboard;
    RecordingOpener opener;
    ScriptedPopupMenu popup_menu;
    ScriptedFileChooser file_chooser;
    ScriptedIdleTime idle_time;
    ScriptedFontChooser font_chooser;
    RecordingPrinter printer;

    // HeadlessHtmlView, HeadlessFrame, HeadlessSplitterView and ScriptedPowerNotifier objects.
    std::unique_ptr<HtmlView> CreateHtmlView() override;
    std::unique_ptr<Frame> CreateFrame() override;
    std::unique_ptr<SplitterView> CreateSplitterView() override;
    // A HeadlessStackView whose state joins stack_views.
    std::unique_ptr<StackView> CreateStackView() override {
        stack_views.push_back(std::make_shared<HeadlessStackState>());
        return std::make_unique<HeadlessStackView>(stack_views.back());
    }
    std::vector<std::shared_ptr<HeadlessStackState>> stack_views;
    std::unique_ptr<PowerNotifier> CreatePowerNotifier() override;
    std::unique_ptr<WebBrowser> CreateWebBrowser() override;
    // A HeadlessPopupWindow whose pages are popup_page_height high; its state joins popups.
    std::unique_ptr<PopupWindow> CreatePopupWindow() override;
    // A RecordingTrayIcon, reachable as tray_area says; its state joins tray_icons.
    std::unique_ptr<TrayIcon> CreateTrayIcon() override;
    // A HeadlessDownloadWindow showing into download.
    std::unique_ptr<DownloadWindow> CreateDownloadWindow(ChildWindow* /*owner*/) override {
        return std::make_unique<HeadlessDownloadWindow>(download);
    }
    std::shared_ptr<HeadlessDownloadState> download = std::make_shared<HeadlessDownloadState>();
    // A ModelRichEdit.
    std::unique_ptr<RichEdit> CreateRichEdit() override {
        return std::make_unique<ModelRichEdit>();
    }
    // A RecordingShapeWindow whose state joins shape_windows.
    std::unique_ptr<ShapeWindow> CreateShapeWindow() override {
        shape_windows.push_back(std::make_shared<RecordedShapes>());
        return std::make_unique<RecordingShapeWindow>(shape_windows.back());
    }
    std::vector<std::shared_ptr<RecordedShapes>> shape_windows;
    // A HeadlessButtonPopup whose state joins button_popups.
    std::unique_ptr<ButtonPopup> CreateButtonPopup() override;
    std::vector<std::shared_ptr<HeadlessButtonPopupState>> button_popups;
    // A HeadlessFormDialog that runs dialog_script.
    std::unique_ptr<FormDialog> CreateFormDialog() override {
        return std::make_unique<HeadlessFormDialog>(dialog_script);
    }
    HeadlessFormDialog::Script dialog_script;
    // A HeadlessDrawingCanvas.
    std::unique_ptr<DrawingCanvas> CreateDrawingCanvas() override {
        return std::make_unique<HeadlessDrawingCanvas>();
    }
    // screen, or false when it was set to nullopt.
    bool GetScreenAreas(ScreenAreas& areas) override;

    std::optional<ScreenAreas> screen = ScreenAreas{{0, 0, 1280, 1024}, {0, 0, 1280, 1024}};
    int popup_page_height = 100;
    std::vector<std::shared_ptr<HeadlessPopupState>> popups;
    bool tray_area = true;
    std::vector<std::shared_ptr<HeadlessTrayState>> tray_icons;

    MessageBox& GetMessageBox() override { return message_box; }
    Clipboard& GetClipboard() override { return clipboard; }
    Opener& GetOpener() override { return opener; }
    PopupMenu& GetPopupMenu() override { return popup_menu; }
    FileChooser& GetFileChooser() override { return file_chooser; }
    IdleTime& GetIdleTime() override { return idle_time; }
    FontChooser& GetFontChooser() override { return font_chooser; }
    Printer& GetPrinter() override { return printer; }
};

}  // namespace torvex::platform
