/*
 * Connects the names under which the window manager opens pages and windows to the code that makes
 * them. Most pages are a factory in the screen registry that owns a shared view of the core and
 * makes a new screen over it on demand; chat windows, whiteboards and video sessions have setters
 * of their own on the manager. Views shared by several pages are made once and held by each of
 * their factories. Nearly nothing is shown here: the factories run later, so what they capture by
 * reference must outlive the manager. RegisterScreens comes first, since the video mail needs the
 * contact picker it installs.
 */
#include "app/register_screens.h"

#include <memory>
#include <string_view>
#include <utility>

#include "app/screen_cores/address_book_screen_core.h"
#include "app/screen_cores/audio_video_setup_screen_core.h"
#include "app/screen_cores/call_logs_screen_core.h"
#include "app/screen_cores/call_window_screen_core.h"
#include "app/screen_cores/chat_window_core.h"
#include "app/screen_cores/custom_picture_screen_core.h"
#include "app/screen_cores/desktop_share_screens_core.h"
#include "app/screen_cores/email_screen_core.h"
#include "app/screen_cores/file_transfer_screen_core.h"
#include "app/screen_cores/im_chat_window_core.h"
#include "app/screen_cores/im_display_screen_core.h"
#include "app/screen_cores/internet_radio_screen_core.h"
#include "app/screen_cores/main_view_screen_core.h"
#include "app/screen_cores/media_player_screen_core.h"
#include "app/screen_cores/offline_msg_screen_core.h"
#include "app/screen_cores/prefs_screen_core.h"
#include "app/screen_cores/rss_screen_core.h"
#include "app/screen_cores/stock_screen_core.h"
#include "app/screen_cores/video_conf_screen_core.h"
#include "app/screen_cores/video_mail_screen_core.h"
#include "app/screen_cores/video_screen_core.h"
#include "app/screen_cores/voicemail_screen_core.h"
#include "app/screen_cores/whiteboard_screen_core.h"
#include "calls/graph_video_session.h"
#include "calls/ui/audio_video_setup_screen.h"
#include "calls/ui/call_logs_screen.h"
#include "calls/ui/call_screen.h"
#include "calls/ui/video_conf_screen.h"
#include "calls/ui/video_mail_screen.h"
#include "calls/ui/video_screen.h"
#include "calls/ui/voicemail_screen.h"
#include "calls/video_mail_desk.h"
#include "core/app_core.h"
#include "deskshare/ui/desktop_share_screens.h"
#include "im/ui/chat_window.h"
#include "im/ui/im_chat_window.h"
#include "im/ui/im_display_screen.h"
#include "im/ui/im_search_screen.h"
#include "im/ui/im_tabs_screen.h"
#include "platform/resources.h"
#include "platform/ui_platform.h"
#include "services/ui/address_book_screen.h"
#include "services/ui/email_screen.h"
#include "services/ui/internet_radio_screen.h"
#include "services/ui/media_player_screen.h"
#include "services/ui/phone_book_screen.h"
#include "services/ui/stock_screen.h"
#include "shell/about_screen.h"
#include "shell/contact_picker_window.h"
#include "shell/main_top_screen.h"
#include "shell/program_templates.h"
#include "shell/window_manager.h"
#include "transfer/ui/wb_top_screen.h"
#include "transfer/ui/wb_window.h"

namespace torvex {
namespace {

// Registers key's screen, made over a view of the core that lives as long as the factory.
template <class ScreenClass, class View>
void RegisterOverView(ScreenRegistry& registry, std::string_view key, std::shared_ptr<View> view) {
    // The factory owns the view while the screen gets only a reference to it, so a screen must not
    // outlive its factory. Each call makes a new screen, but what the view holds carries over from
    // one screen to the next.
    registry.RegisterFactory(key, [view = std::move(view)] {
        return std::make_unique<ScreenClass>(*view, &GetProgramTemplate);
    });
}

// The windows of one-to-one and group chats, each over the one view of the core they share.
void RegisterChatWindow(WindowManager& manager, AppCore& core, platform::UiPlatform& ui) {
    platform::UiToolkit& toolkit = ui.Toolkit();
    platform::Loop& loop = ui.GetLoop();
    auto view = std::make_shared<ChatWindowScreenCore>(core, manager, toolkit);
    // toolkit and loop are references to objects of the user-interface set, so capturing them by
    // reference stays valid after this function returns. The view is captured by value, as a
    // shared pointer, because nothing else keeps it alive.
    manager.SetChatFactory([view, &toolkit, &loop]() -> std::unique_ptr<IMFrame> {
        return std::make_unique<ChatWindow>(*view, toolkit, loop, &GetProgramTemplate);
    });
}

// The windows of chats and conferences with other IM networks, over the one view they share.
void RegisterImChatWindow(WindowManager& manager, AppCore& core, platform::UiPlatform& ui) {
    platform::UiToolkit& toolkit = ui.Toolkit();
    platform::Loop& loop = ui.GetLoop();
    auto view = std::make_shared<ImChatWindowScreenCore>(core, manager, toolkit);
    // Only service_chat is filled in here, and RegisterVideoSession calls the same setter later
    // with only video_session. For both to work, an empty member has to mean "leave as it is" to
    // the setter, not "remove".
    WindowManager::ConversationFactories factories;
    factories.service_chat = [view, &toolkit, &loop]() -> std::unique_ptr<IMFrameSvc> {
        return std::make_unique<ImChatWindow>(*view, toolkit, loop, &GetProgramTemplate);
    };
    manager.SetConversationFactories(std::move(factories));
}

// The whiteboard windows and their header pages, over the one view of the core they share.
void RegisterWhiteboardWindow(WindowManager& manager, AppCore& core, platform::UiPlatform& ui) {
    platform::UiToolkit& toolkit = ui.Toolkit();
    platform::Loop& loop = ui.GetLoop();
    // One view serves both the WBTOP header page and the window around it, so the two work on the
    // same state. Each of the two factories holds a share of it.
    auto view = std::make_shared<WhiteboardScreenCore>(core, manager, loop);
    manager.Screens().RegisterFactory(
        "WBTOP", [view] { return std::make_unique<WbTopScreen>(*view, &GetProgramTemplate); });
    manager.SetWhiteboardFactory([view, &toolkit, &loop, &manager]() -> std::unique_ptr<WBFrame> {
        return std::make_unique<WBWindow>(*view, toolkit, loop, manager);
    });
}

}  // namespace

// The order matters around the contact picker: it is made first, lent to the views of
// FILETRANSFER, VM, CALL and EMAIL, and only then handed to the manager. The other pages do not
// depend on each other's registration.
void RegisterScreens(WindowManager& manager, AppCore& core, platform::UiPlatform& ui) {
    ScreenRegistry& screens = manager.Screens();
    platform::UiToolkit& toolkit = ui.Toolkit();
    RegisterOverView<RssScreen>(screens, "RSS", std::make_shared<RssScreenCore>(core));
    platform::PopupMenu& menu = toolkit.GetPopupMenu();
    // Registered by hand because this screen takes the core, the manager and the menu directly
    // instead of a view, which RegisterOverView cannot pass.
    screens.RegisterFactory("MAINTOP", [&core, &manager, &menu] {
        return std::make_unique<MainTopScreen>(core, manager, menu, platform::ProgramResources(),
                                               &GetProgramTemplate);
    });
    RegisterAboutScreen(screens, &GetProgramTemplate);
    RegisterOverView<PrefsScreen>(screens, "PREFS",
                                  std::make_shared<PrefsScreenCore>(core, manager));
    RegisterOverView<MainViewScreen>(screens, "MAINVIEW",
                                     std::make_shared<MainViewScreenCore>(core, manager, toolkit));
    RegisterOverView<CustomPictureScreen>(
        screens, "CUSTOMPICTURE",
        std::make_shared<CustomPictureScreenCore>(core, toolkit.GetFileChooser()));
    RegisterChatWindow(manager, core, ui);
    // The three pages of the other networks share this one view. Giving each its own would
    // separate whatever state they have in common.
    auto network_view = std::make_shared<ImDisplayScreenCore>(core, manager, menu);
    RegisterOverView<ImDisplayScreen>(screens, "IMDISPLAY", network_view);
    RegisterOverView<ImTabsScreen>(screens, "IMTABS", network_view);
    RegisterOverView<ImSearchScreen>(screens, "IMSRCH", network_view);
    RegisterImChatWindow(manager, core, ui);
    RegisterWhiteboardWindow(manager, core, ui);
    RegisterOverView<OfflineMsgScreen>(screens, "OFFLINEMSG",
                                       std::make_shared<OfflineMsgScreenCore>(core));
    // Held here at first so that the views below can borrow it. They keep a reference to the
    // picker itself, not to this pointer.
    auto picker =
        std::make_unique<ContactPickerWindow>(ui.GetLoop(), toolkit, core, &GetProgramTemplate);
    RegisterOverView<FileTransferScreen>(
        screens, "FILETRANSFER",
        std::make_shared<FileTransferScreenCore>(core, manager, *picker, toolkit));
    RegisterOverView<VoicemailScreen>(screens, "VM",
                                      std::make_shared<VoicemailScreenCore>(core, *picker));
    auto call_view = std::make_shared<CallWindowScreenCore>(core, manager, *picker);
    // By hand again: the call screen also needs the loop and the toolkit, beyond the view and the
    // template getter that RegisterOverView passes.
    screens.RegisterFactory("CALL", [call_view, &ui, &toolkit] {
        return std::make_unique<CallScreen>(*call_view, &GetProgramTemplate, ui.GetLoop(), toolkit);
    });
    RegisterOverView<EmailScreen>(screens, "EMAIL",
                                  std::make_shared<EmailScreenCore>(core, *picker));
    // Moving the pointer does not move the picker, so the references lent above stay good while
    // the manager keeps it. From here on picker is null: a screen that needs it must be registered
    // above this line.
    manager.SetContactPicker(std::move(picker));
    RegisterOverView<CallLogsScreen>(screens, "CALLLOGS",
                                     std::make_shared<CallLogsScreenCore>(core, manager));
    // Shared by the incoming and the waiting page, as the network view is by its three.
    auto share_view = std::make_shared<DesktopShareScreensCore>(core);
    RegisterOverView<DsInScreen>(screens, "DSIN", share_view);
    RegisterOverView<DsWaitScreen>(screens, "DSWAIT", share_view);
    RegisterOverView<VideoScreen>(screens, "VIDEO",
                                  std::make_shared<VideoScreenCore>(core, manager));
    RegisterOverView<VideoConfScreen>(screens, "VIDEOCONF",
                                      std::make_shared<VideoConfScreenCore>(core, manager));
    // One view for both books: it implements PhoneBookCore, and the address book page accepts it
    // too.
    auto address_view = std::make_shared<AddressBookScreenCore>(core, manager, toolkit);
    RegisterOverView<AddressBookScreen>(screens, "ADDRESSBOOK", address_view);
    RegisterOverView<PhoneBookScreen>(screens, "PHONEBOOK", address_view);
    RegisterOverView<StockScreen>(screens, "STOCK", std::make_shared<StockScreenCore>(core));
    RegisterOverView<InternetRadioScreen>(screens, "INTERNETRADIO",
                                          std::make_shared<InternetRadioScreenCore>(core));
    RegisterOverView<MediaPlayerScreen>(
        screens, "MEDIAPLAYER",
        std::make_shared<MediaPlayerScreenCore>(core, toolkit.GetFileChooser()));
}

void RegisterVideoSession(WindowManager& manager, AppCore& core, platform::MediaSystem& media) {
    WindowManager::ConversationFactories factories;
    factories.video_session = [&media, &core] {
        // The session's codes go to the core under kReportVideoUpdate, with false as the result.
        // The callback holds the core by reference, so the core must outlive every session made;
        // App keeps to this by destroying the manager before the core.
        return std::make_unique<GraphVideoSession>(
            media, [&core](int32_t code) { core.ReportResult(false, code, kReportVideoUpdate); });
    };
    manager.SetConversationFactories(std::move(factories));
}

void RegisterVideoMail(WindowManager& manager, AppCore& core, platform::UiPlatform& ui,
                       platform::MediaSystem& media) {
    // Asked when the user first wants a video mail: asking now would wait for the media layer
    // to start, which on a first start builds its registry, before the first window shows.
    core.Subsystems().video_mail.SetRecorderCheck([&media] { return media.CanRecord(); });
    // The recorder check above is set even when there is no picker. Without one the function stops
    // here and VIDEOMAIL has no factory, because its view needs a picker to refer to.
    ContactPicker* picker = manager.GetContactPicker();
    if (picker == nullptr) {
        return;
    }
    // Refers to the manager's own picker and to the media layer without owning either, so
    // replacing the manager's picker later would leave this view with a dead reference.
    auto view = std::make_shared<VideoMailScreenCore>(core, *picker, media);
    manager.Screens().RegisterFactory("VIDEOMAIL", [view, &ui] {
        return std::make_unique<VideoMailScreen>(*view, &GetProgramTemplate, ui.GetLoop(),
                                                 ui.Toolkit());
    });
}

// Unlike the two functions above, this one takes the media layer as a pointer that may be null,
// and registers the page in either case, so that sound can be set up without cameras. The view is
// made over the CoreEnvironment, not the AppCore.
void RegisterAudioVideoSetup(WindowManager& manager, CoreEnvironment& environment,
                             platform::UiPlatform& ui, platform::MediaSystem* media) {
    auto view = std::make_shared<AudioVideoSetupScreenCore>(environment, media, manager);
    // The loop and the toolkit are asked of ui each time a screen is made, so only ui itself has
    // to outlive the factory.
    manager.Screens().RegisterFactory("AUDIOVIDEOSETUP", [view, &ui] {
        return std::make_unique<AudioVideoSetupScreen>(*view, &GetProgramTemplate, ui.GetLoop(),
                                                       ui.Toolkit());
    });
}

}  // namespace torvex
