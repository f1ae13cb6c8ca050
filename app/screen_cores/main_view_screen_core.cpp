/*
 * Turns the contact list's requests into calls on the hub, its subsystems, the window manager and
 * the desktop toolkit. Changes to contacts and groups go to the service, while lookups and checks
 * read the contact book. Calls, file transfers and desktop sharing have their own subsystems.
 * Nearly everything is a direct forward with no state kept here. The exception is signing in,
 * which runs on a thread owned by this object and joined before it is replaced or destroyed.
 */
#include "app/screen_cores/main_view_screen_core.h"

#include <list>
#include <utility>

#include "core/app_core.h"
#include "core/sign_in_thread.h"
#include "platform/ui_toolkit.h"
#include "shell/window_manager.h"

namespace torvex {
namespace {

// The main window's IM command that opens the chat window with a contact.
constexpr uintptr_t kOpenChatCommand = 3;

// The outside pages of the traffic and weather forms.
constexpr char kTrafficMapSite[] = "https://maps.yahoo.com/";
constexpr char kWeatherSite[] = "https://weather.com/";

}  // namespace

MainViewScreenCore::MainViewScreenCore(AppCore& core, WindowManager& windows,
                                       platform::UiToolkit& toolkit)
    : core_(core), desks_(core.Subsystems()), windows_(windows), toolkit_(toolkit) {}

MainViewScreenCore::~MainViewScreenCore() {
    // Null if StartSignIn was never called. Joining in the destructor's body comes before the
    // members are destroyed, so the thread object still exists while it is waited for.
    if (sign_in_) {
        sign_in_->Join();
    }
}

ContactBook::Reader MainViewScreenCore::ReadContacts() {
    return desks_.contacts.Read();
}

std::string MainViewScreenCore::GetSentRequestText(std::string_view rid) {
    std::string login;
    // login starts out empty, so a request id for which the lookup writes nothing gives an empty
    // string. The caller gets no other sign of failure.
    desks_.contacts.GetSentRequestLogin(rid, login);
    return login;
}

std::string MainViewScreenCore::GetRingTone(const std::string& login) {
    return desks_.sounds.GetRingTone(login);
}

int32_t MainViewScreenCore::CheckAddGroup(std::string_view name) {
    return desks_.contacts.CheckAddGroup(name);
}

int32_t MainViewScreenCore::CheckAddContact(std::string_view login) {
    return desks_.contacts.CheckAddContact(login);
}

bool MainViewScreenCore::IsHidden() {
    // The profile keeps this as a number, and any nonzero value counts as hidden: 2 gives true
    // just as 1 does.
    return core_.OwnProfile().hidden != 0;
}

bool MainViewScreenCore::HasTelephoneAccount() {
    return !desks_.provider_desk.TelephoneAccount().empty();
}

std::string MainViewScreenCore::Setting(SettingSlot slot) {
    // Reading goes by slot, whereas SaveUserSettings below takes the setting's name.
    // PrefsScreenCore::Setting shows how the two are tied together through kUserSettings.
    return core_.GetSettings().Slot(slot);
}

void MainViewScreenCore::SaveUserSettings(std::string_view name, std::string_view value) {
    core_.SaveUserSettings(name, value);
}

void MainViewScreenCore::StartSignIn(const SignInRequest& request) {
    // A sign-in is submitted again only after the previous one reported, so its thread has
    // finished its work by now.
    if (sign_in_) {
        // Blocks the calling thread for as long as the old one runs, so a call made too early
        // would hold up the caller until the earlier sign-in ends.
        sign_in_->Join();
    }
    // The new object is built first and the assignment then destroys the old one, which is why the
    // old one has to be joined above. Storing it before Start() means that the destructor can find
    // and join the thread from the moment it runs.
    sign_in_ = std::make_unique<SignInThread>(core_, SignInThread::kSignIn, request);
    sign_in_->Start();
}

void MainViewScreenCore::SignOut() {
    core_.SignOut();
}

void MainViewScreenCore::AddGroup(const std::string& name) {
    desks_.service.AddGroup(name);
}

void MainViewScreenCore::RenameGroup(const std::string& old_name, const std::string& new_name) {
    desks_.service.RenameGroup(old_name, new_name);
}

void MainViewScreenCore::ChangePassword(const std::string& old_password,
                                        const std::string& new_password) {
    desks_.service.ChangePassword(old_password, new_password);
}

void MainViewScreenCore::AddContact(const std::string& login) {
    desks_.service.AddContact(login);
}

void MainViewScreenCore::AcceptContact(const std::string& rid) {
    desks_.service.AcceptContactRequest(rid);
}

void MainViewScreenCore::RejectContact(const std::string& rid) {
    desks_.service.RejectContactRequest(rid);
}

void MainViewScreenCore::CancelContactRequest(const std::string& rid) {
    desks_.service.CancelContactRequest(rid);
}

void MainViewScreenCore::NotifyPeersOfSignIn(int32_t presence) {
    desks_.notifier.NotifyPeersOfSignIn(presence);
}

void MainViewScreenCore::LoadSoundEntry(int32_t entry, std::vector<uint8_t> sound) {
    // The cast wraps a negative entry to a large number: -1 becomes 4294967295. The sound bytes
    // are moved along, so a caller that passes a temporary pays for no copy.
    desks_.sounds.LoadSound(static_cast<uint32_t>(entry), std::move(sound));
}

void MainViewScreenCore::SendSms(const std::string& cid, const std::string& text) {
    desks_.provider_desk.SendSms(cid, text);
}

void MainViewScreenCore::AddSipContact(const std::string& address, const std::string& account_id) {
    desks_.provider_desk.AddSipContact(address, account_id);
}

void MainViewScreenCore::DeleteSipContact(const std::string& cid) {
    desks_.provider_desk.DeleteSipContact(cid);
}

void MainViewScreenCore::PostSignInState(int32_t state) {
    windows_.PostSignInState(state);
}

void MainViewScreenCore::ShowScreen(const std::string& key) {
    windows_.ShowScreen(key, true);
}

bool MainViewScreenCore::Notify(const std::string& name, uint32_t a, HeapText text) {
    // text is taken by value and moved into the payload. The caller has therefore given it up even
    // when the result is false, and must not expect to send the same text again.
    return windows_.Notify(name, a, 0, platform::Payload(std::move(text)));
}

void MainViewScreenCore::OpenChat(const std::string& cid) {
    // The payload gets its own duplicate of cid. A posted command may be handled after this call
    // returns, when the caller's string might no longer exist.
    windows_.PostImCommand(kOpenChatCommand, 0, platform::Payload(DuplicateString(cid)));
}

void MainViewScreenCore::CallContact(const std::string& cid) {
    windows_.ShowCallScreen(0, cid);
}

void MainViewScreenCore::OpenLink(const std::string& url) {
    toolkit_.GetOpener().Open(url);
}

std::vector<std::string> MainViewScreenCore::RecentNumbers() {
    // Kept in a local so that both iterators below belong to the same list. Calling LastNumbers()
    // once for begin() and once for end() could pair iterators of two different lists. The vector
    // keeps the list's order.
    const std::list<std::string> numbers = desks_.calls.LastNumbers();
    return {numbers.begin(), numbers.end()};
}

uint32_t MainViewScreenCore::TrackMenu(const std::vector<platform::MenuItem>& items, int x, int y,
                                       platform::ChildWindow* owner) {
    return toolkit_.GetPopupMenu().Track(items, {x, y}, owner);
}

std::optional<std::string> MainViewScreenCore::ChooseFile(platform::ChildWindow* owner,
                                                          const std::string& title,
                                                          const platform::FileFilter& filter) {
    return toolkit_.GetFileChooser().ChooseFilteredFileToOpen(owner, title, filter);
}

bool MainViewScreenCore::HasCallInProgress() {
    return desks_.calls.HasCallInProgress();
}

void MainViewScreenCore::SetRingTone(const std::string& login, const std::string& file) {
    desks_.sounds.SetRingTone(login, file);
}

void MainViewScreenCore::MoveContactToGroup(const std::string& cid, const std::string& gid) {
    desks_.service.MoveContactToGroup(cid, gid);
}

void MainViewScreenCore::DeleteContact(const std::string& cid) {
    desks_.service.DeleteContact(cid);
}

void MainViewScreenCore::BlockContact(const std::string& cid) {
    desks_.service.BlockContact(cid);
}

void MainViewScreenCore::UnblockContact(const std::string& cid) {
    desks_.service.UnblockContact(cid);
}

void MainViewScreenCore::DeleteGroup(const std::string& gid) {
    desks_.service.DeleteGroup(gid);
}

bool MainViewScreenCore::CanStartFileTransfer() {
    return desks_.transfers.CanStartFileTransfer();
}

void MainViewScreenCore::SendFileToContact(const std::string& path, const std::string& cid) {
    // The transfer subsystem takes a set of recipients, so the single contact is wrapped in a list
    // of one. Whether a transfer may start is not asked here; see CanStartFileTransfer.
    desks_.transfers.SendFileToContacts(path, {cid});
}

bool MainViewScreenCore::IsDesktopShareActive() {
    return desks_.desktop_share.IsActive();
}

bool MainViewScreenCore::CanShareDesktopWith(const std::string& cid) {
    return desks_.desktop_share.CanShareWith(cid);
}

void MainViewScreenCore::RequestDesktopShare(const std::string& cid, int32_t type, int32_t mode) {
    desks_.desktop_share.Request(cid, type, mode);
}

void MainViewScreenCore::ShowLeaveVoicemail(const std::string& cid) {
    windows_.ShowLeaveVoicemail(cid);
}

void MainViewScreenCore::ShowEmail(const std::string& aid) {
    windows_.ShowEmail(aid);
}

bool MainViewScreenCore::HasVideoSession() {
    return windows_.HasVideoSession();
}

bool MainViewScreenCore::OpenVideoSession() {
    return windows_.OpenVideoSession();
}

void MainViewScreenCore::ShowVideoScreen(const std::string& cid) {
    windows_.ShowVideoScreen(cid, true);
}

void MainViewScreenCore::ShowWhiteboard(const std::string& cid) {
    windows_.ShowWhiteboard(cid);
}

bool MainViewScreenCore::HasScreen(std::string_view key) {
    return windows_.HasScreen(key);
}

std::string MainViewScreenCore::WebSiteAddress() {
    return core_.WebSitePage("");
}

std::string MainViewScreenCore::TrafficMapAddress() {
    // The constant is copied into a new string for the caller. The address is fixed and doesn't
    // depend on the user or on any setting, and the same holds for WeatherAddress.
    return kTrafficMapSite;
}

std::string MainViewScreenCore::WeatherAddress() {
    return kWeatherSite;
}

}  // namespace torvex
