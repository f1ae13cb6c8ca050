#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/sign_in_request.h"
#include "foundation/settings.h"
#include "platform/file_chooser.h"
#include "platform/frame.h"
#include "presence/contact_book.h"
#include "shell/duplicate_string.h"
#include "shell/screen.h"

namespace torvex {

// What the contact list asks of the core and of the windows. MainViewScreenCore
// (app/screen_cores/) answers it for the program; tests stand in for it.
class MainViewCore {
public:
    virtual ~MainViewCore() = default;

    // --- The contact store ---
    // For reading while the guard is held; it holds the contact lock, so keep it to a scope.
    [[nodiscard]] virtual ContactBook::Reader ReadContacts() = 0;
    // The LoginID of the sent invitation with that RID; empty when there is none. Locks.
    virtual std::string GetSentRequestText(std::string_view rid) = 0;
    // The ring tone chosen for the contact; empty when it has none.
    virtual std::string GetRingTone(const std::string& login) = 0;
    // Both lock: 0 fine, else the reason (see the contact book's checks of the same names).
    virtual int32_t CheckAddGroup(std::string_view name) = 0;
    virtual int32_t CheckAddContact(std::string_view login) = 0;

    // --- The user ---
    virtual bool IsHidden() = 0;
    virtual bool HasTelephoneAccount() = 0;
    virtual std::string Setting(SettingSlot slot) = 0;
    virtual void SaveUserSettings(std::string_view name, std::string_view value) = 0;

    // --- Work queued for the core; the outcomes come back as notifications ---
    virtual void StartSignIn(const SignInRequest& request) = 0;
    virtual void SignOut() = 0;
    virtual void NotifyPeersOfSignIn(int32_t presence) = 0;
    virtual void LoadSoundEntry(int32_t entry, std::vector<uint8_t> sound) = 0;
    virtual void AddGroup(const std::string& name) = 0;
    virtual void RenameGroup(const std::string& old_name, const std::string& new_name) = 0;
    virtual void ChangePassword(const std::string& old_password,
                                const std::string& new_password) = 0;
    virtual void AddContact(const std::string& login) = 0;
    virtual void AcceptContact(const std::string& rid) = 0;
    virtual void RejectContact(const std::string& rid) = 0;
    virtual void CancelContactRequest(const std::string& rid) = 0;
    virtual void SendSms(const std::string& cid, const std::string& text) = 0;
    // A phone contact reached through that provider account, into the group "Other"; deleted.
    virtual void AddSipContact(const std::string& address, const std::string& account_id) = 0;
    virtual void DeleteSipContact(const std::string& cid) = 0;

    // --- Windows ---
    virtual void PostSignInState(int32_t state) = 0;
    virtual void ShowScreen(const std::string& key) = 0;
    // False when nobody took it; the text is then freed here.
    virtual bool Notify(const std::string& name, uint32_t a, HeapText text) = 0;
    // The chat window with the contact opens or comes forward.
    virtual void OpenChat(const std::string& cid) = 0;
    // The call window opens and calls the contact, or the phone contact.
    virtual void CallContact(const std::string& cid) = 0;
    // A web address in the user's browser.
    virtual void OpenLink(const std::string& url) = 0;

    // --- What the link menus and their commands ask for ---
    // The telephone numbers dialled through the provider, oldest first.
    virtual std::vector<std::string> RecentNumbers() = 0;
    // Runs the pop-up menu modally at the screen point; the chosen command, 0 when dismissed.
    virtual uint32_t TrackMenu(const std::vector<platform::MenuItem>& items, int x, int y,
                               platform::ChildWindow* owner) = 0;
    // The open-file dialog offering the files of the filter; nullopt when cancelled.
    virtual std::optional<std::string> ChooseFile(platform::ChildWindow* owner,
                                                  const std::string& title,
                                                  const platform::FileFilter& filter) = 0;
    // A call connected, or a conference under way.
    virtual bool HasCallInProgress() = 0;
    virtual void SetRingTone(const std::string& login, const std::string& file) = 0;
    virtual void MoveContactToGroup(const std::string& cid, const std::string& gid) = 0;
    virtual void DeleteContact(const std::string& cid) = 0;
    virtual void BlockContact(const std::string& cid) = 0;
    virtual void UnblockContact(const std::string& cid) = 0;
    virtual void DeleteGroup(const std::string& gid) = 0;
    virtual bool CanStartFileTransfer() = 0;
    virtual void SendFileToContact(const std::string& path, const std::string& cid) = 0;
    virtual bool IsDesktopShareActive() = 0;
    virtual bool CanShareDesktopWith(const std::string& cid) = 0;
    virtual void RequestDesktopShare(const std::string& cid, int32_t type, int32_t mode) = 0;
    virtual void ShowLeaveVoicemail(const std::string& cid) = 0;
    // The e-mail page for that account id.
    virtual void ShowEmail(const std::string& aid) = 0;
    virtual bool HasVideoSession() = 0;
    // False when the camera cannot be opened.
    virtual bool OpenVideoSession() = 0;
    virtual void ShowVideoScreen(const std::string& cid) = 0;
    virtual void ShowWhiteboard(const std::string& cid) = 0;
    // Whether the program builds the screen of that key; an entry that would open one it does
    // not build is grayed.
    virtual bool HasScreen(std::string_view key) = 0;

    // --- Addresses of outside pages, each ending in "/" ---
    virtual std::string WebSiteAddress() = 0;
    virtual std::string TrafficMapAddress() = 0;
    virtual std::string WeatherAddress() = 0;
};

// The commands of the contact pane's link menus.
enum LinkMenuCommand : uint32_t {
    LMC_CALL = 7124,
    LMC_SEND_IM = 7125,
    LMC_SEND_OFFLINE_IM = 7126,
    LMC_LEAVE_VOICEMAIL = 7127,
    LMC_SEND_SMS = 7128,
    LMC_SEND_EMAIL = 7129,
    LMC_ADD_CONTACT = 7130,
    LMC_DELETE_CONTACT = 7131,
    LMC_BLOCK_CONTACT = 7133,
    LMC_UNBLOCK_CONTACT = 7134,
    LMC_SET_RINGTONE = 7135,
    LMC_CANCEL_RINGTONE = 7136,
    LMC_START_VIDEO = 7137,
    LMC_SEND_FILE = 7138,
    LMC_VIEW_DESKTOP = 7139,
    LMC_START_WHITEBOARD = 7140,
    LMC_ADD_GROUP = 7144,
    LMC_DELETE_GROUP = 7145,
    LMC_RENAME_GROUP = 7146,
    LMC_RECENT_NUMBER_FIRST = 7324,
    LMC_MOVE_TO_GROUP_FIRST = 7523,
};

enum MainPageMode : uint32_t {
    MAINPAGE_SIGNIN = 0,
    MAINPAGE_SIGNING_IN = 1,
    MAINPAGE_CONTACTS = 2,
    MAINPAGE_SIGNING_OUT = 3,
};

enum MainFormMode : uint32_t {
    MAINFORM_NONE = 0,
    MAINFORM_ADD_GROUP = 1,
    MAINFORM_RENAME_GROUP = 2,
    MAINFORM_CHANGE_PASSWORD = 3,
    MAINFORM_ADD_CONTACT = 4,
    MAINFORM_SEND_SMS = 5,
    MAINFORM_ADD_SIP_CONTACT = 6,
    MAINFORM_LIVE_TRAFFIC = 7,
    MAINFORM_WEATHER_FORECAST = 8,
};

// The contact pane of the main window ("MAINVIEW"): the sign-in form before sign-in, a progress
// page while signing in or out, then the contact view: invitations received, the groups with
// their contacts and presence and their phone contacts (reached through a provider account),
// invitations sent, the quick-dial box, a banner while the user is hidden and at most one small
// form below the list. Every text from the service or a contact is
// escaped where it goes in the page.
class MainViewScreen : public Screen {
public:
    using TemplateSource = std::function<void(std::string_view name, std::string& out)>;

    // Both must outlive the screen.
    MainViewScreen(MainViewCore& core, TemplateSource templates);

    void Render() override;
    bool OnLink(const std::string& href) override;
    void OnEvent(const std::string& name, uint32_t a, uint32_t b,
                 platform::Payload& payload) override;
    void OnSubmit(const FormValues& fields) override;
    bool WantsScrollbars() override { return false; }
    void OnEnterKey() override;
    bool CloseOnCancel() override { return false; }
    bool HasLinkMenu(const std::string& href) override;
    // The owner of the menu is the host window; view is not needed.
    void ShowLinkMenu(const std::string& href, int x, int y, BaseView* view) override;
    bool IsLeftClickMenuLink(const std::string& href) override { return href == "LNUM"; }
    // Carries out what was chosen in a link menu, for the contact or group of menuTarget.
    void OnLinkMenuCommand(uint32_t command);

    uint32_t PageMode() const { return page_mode_; }
    uint32_t FormMode() const { return form_mode_; }
    const std::set<std::string>& CollapsedGroups() const { return collapsed_groups_; }
    const std::string& RememberedLogin() const { return remembered_login_; }
    bool AutoSignInUsed() const { return auto_sign_in_used_ != 0; }
    // For the link menus, which open the rename and SMS forms.
    void SetRenameGroupName(std::string name) { rename_group_name_ = std::move(name); }
    void SetFormMode(uint32_t mode) { form_mode_ = mode; }
    const std::string& MenuTarget() const { return menu_target_; }
    const std::map<uint32_t, std::string>& GroupMenuItems() const { return group_menu_items_; }
    const std::string& SmsContactName() const { return sms_contact_name_; }
    const std::string& RenameGroupName() const { return rename_group_name_; }

private:
    std::string Template(std::string_view name) const;
    std::string BuildContactView();
    // The quick-dial box, holding the number it held when the pane was read for this build.
    std::string QuickDialBox();
    // Builds the contact pane anew for what changed outside it. While the pane has the quick-dial
    // box, the box is read first and the pane built once its number has come (OnSubmit), so
    // that a number being typed stays in the box, with the keyboard.
    void RebuildForChange();
    // The box's number has come: dialled when the Call link asked for it, else kept for the
    // pane's build.
    void OnQuickDialNumber(const std::string& number);
    std::string ContactRow(const ContactRecord& contact, bool hidden);
    // The phone contacts of the group (for none, those whose group is gone), and how many of
    // them can be called now.
    std::string SipContactRows(const ContactBook::Reader& contacts, const std::string* gid,
                               bool hidden, int& callable, int& total);
    void SubmitSipContact(const FormValues& fields);
    void DeleteSipContact(const std::string& cid);
    void OnLoginComplete(uint32_t code, uint32_t ok);
    void OnSendSmsAction(platform::Payload& payload);
    void OpenSmsForm(const std::string& cid);
    void OnShutdown(uint32_t reason);
    void OpenForm(uint32_t mode, const char* anchor);
    void CloseForm();
    void OnContactClick(const std::string& cid);
    void SubmitSignIn(const FormValues& fields);
    void SubmitSmallForm(const FormValues& fields);
    void ShowRecentNumberMenu(int x, int y);
    void ShowGroupMenu(const std::string& gid, int x, int y);
    void ShowContactMenu(const std::string& cid, int x, int y);
    void SendFileCommand();
    void StartVideoCommand();
    void ViewDesktopCommand();
    void MoveToGroupCommand(uint32_t command);

    MainViewCore& core_;
    TemplateSource templates_;

    uint32_t page_mode_ = MAINPAGE_SIGNIN;
    std::string menu_target_;
    uint32_t form_mode_ = MAINFORM_NONE;
    std::string rename_group_name_;
    std::map<uint32_t, std::string> group_menu_items_;
    std::string sms_contact_name_;
    std::string sms_contact_cid_;
    std::set<std::string> collapsed_groups_;
    std::string remembered_login_;
    uint8_t auto_sign_in_used_ = 0;
    std::string hidden_banner_;
    // Whether the page shown has the quick-dial box, what the box held when it was last read for
    // a build, whether the Call link asked for the number being read, and how many reads for a
    // build are under way. A submission nobody asked for is the user's Enter in the box.
    bool quick_dial_shown_ = false;
    std::string quick_dial_number_;
    bool dial_asked_ = false;
    int box_reads_asked_ = 0;
};

}  // namespace torvex
