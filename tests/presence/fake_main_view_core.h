/*
 * Plays the part of the core and windows for the contact list screen in tests. Commands append a
 * line of text to `calls`, while queries answer from public fields that a test sets beforehand.
 * Contacts, groups and requests live in a real contact book, which the screen reads through
 * `ReadContacts` and the tests fill through `store`. Menus are recorded and answered from a queue,
 * so a single call on the screen can run from building a menu to carrying out the chosen command.
 * Tests compare the recorded lines as exact text, so changing a wording here breaks their
 * expectations.
 */
#pragma once

#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "presence/contact_book.h"
#include "presence/ui/main_view_screen.h"
#include "tests/support/fake_contact_book_host.h"

namespace torvex::test {

// The core and the windows as the contact list sees them: a contact store and every request
// made, in order.
class FakeMainViewCore : public MainViewCore {
public:
    ContactBook::Reader ReadContacts() override { return book.Read(); }
    // Takes the first sent request whose rid matches and answers with its login; an unknown rid
    // gives an empty string.
    std::string GetSentRequestText(std::string_view rid) override {
        for (const auto& request : store.sent_requests) {
            if (request->rid == rid) {
                return request->login_id;
            }
        }
        return {};
    }
    // Looks up with `find` so that asking about a login leaves no empty entry behind in
    // `ring_tones`.
    std::string GetRingTone(const std::string& login) override {
        const auto found = ring_tones.find(login);
        return found != ring_tones.end() ? found->second : std::string();
    }
    // The answer does not depend on the name: a test sets `group_check` to the result it wants,
    // and 0 is the default.
    int32_t CheckAddGroup(std::string_view name) override {
        calls.push_back("check group " + std::string(name));
        return group_check;
    }
    int32_t CheckAddContact(std::string_view login) override {
        calls.push_back("check contact " + std::string(login));
        return contact_check;
    }
    bool IsHidden() override { return hidden; }
    bool HasTelephoneAccount() override { return telephone; }
    // A slot the test never set reads as an empty string, which `operator[]` also stores in the
    // map.
    std::string Setting(SettingSlot slot) override { return settings[slot]; }
    void SaveUserSettings(std::string_view name, std::string_view value) override {
        calls.push_back("save " + std::string(name) + "=" + std::string(value));
    }
    // For login bob, password pw and hidden false the line is "sign in bob pw false".
    void StartSignIn(const SignInRequest& request) override {
        calls.push_back("sign in " + request.login + " " + request.password + " " +
                        (request.hidden ? "true" : "false"));
    }
    void SignOut() override { calls.push_back("sign out"); }
    void NotifyPeersOfSignIn(int32_t presence) override {
        calls.push_back("notify peers " + std::to_string(presence));
    }
    // Entries go to a list of their own, so their order relative to `calls` is not recorded.
    void LoadSoundEntry(int32_t entry, std::vector<uint8_t> /*sound*/) override {
        sound_entries.push_back(entry);
    }
    void AddGroup(const std::string& name) override { calls.push_back("add group " + name); }
    void RenameGroup(const std::string& old_name, const std::string& new_name) override {
        calls.push_back("rename group " + old_name + " to " + new_name);
    }
    void ChangePassword(const std::string& old_password, const std::string& new_password) override {
        calls.push_back("change password " + old_password + " " + new_password);
    }
    void AddContact(const std::string& login) override { calls.push_back("add contact " + login); }
    void AcceptContact(const std::string& rid) override { calls.push_back("accept " + rid); }
    void RejectContact(const std::string& rid) override { calls.push_back("reject " + rid); }
    void CancelContactRequest(const std::string& rid) override {
        calls.push_back("cancel request " + rid);
    }
    void SendSms(const std::string& cid, const std::string& text) override {
        calls.push_back("sms " + cid + " " + text);
    }
    void AddSipContact(const std::string& address, const std::string& account_id) override {
        calls.push_back("add phone contact " + address + " through " + account_id);
    }
    void DeleteSipContact(const std::string& cid) override {
        calls.push_back("delete phone contact " + cid);
    }
    void PostSignInState(int32_t state) override {
        calls.push_back("sign-in state " + std::to_string(state));
    }
    void ShowScreen(const std::string& key) override { calls.push_back("show " + key); }
    // The text is dereferenced to build the line, so it must be present. Notify("CALLPSTN", 0,
    // "5550003") records "notify CALLPSTN 0 5550003".
    bool Notify(const std::string& name, uint32_t a, HeapText text) override {
        calls.push_back("notify " + name + " " + std::to_string(a) + " " + *text);
        return true;
    }
    void OpenChat(const std::string& cid) override { calls.push_back("chat " + cid); }
    void CallContact(const std::string& cid) override { calls.push_back("call " + cid); }
    void OpenLink(const std::string& url) override { calls.push_back("open " + url); }
    std::vector<std::string> RecentNumbers() override { return recent_numbers; }
    // Keeps a copy of the entries, then uses up one queued answer per menu. With the queue empty
    // it returns 0, the result of a dismissed menu. Position and owner are ignored.
    uint32_t TrackMenu(const std::vector<platform::MenuItem>& items, int /*x*/, int /*y*/,
                       platform::ChildWindow* /*owner*/) override {
        menus.push_back(items);
        if (menu_answers.empty()) {
            return 0;
        }
        const uint32_t answer = menu_answers.front();
        menu_answers.pop_front();
        return answer;
    }
    // The dialog is recorded even when no file comes back. An empty `chosen_file` means the user
    // cancelled; a set one stays and answers later dialogs too.
    std::optional<std::string> ChooseFile(platform::ChildWindow* /*owner*/,
                                          const std::string& title,
                                          const platform::FileFilter& filter) override {
        calls.push_back("choose file " + title + " " + filter.name);
        return chosen_file;
    }
    bool HasCallInProgress() override { return call_in_progress; }
    void SetRingTone(const std::string& login, const std::string& file) override {
        calls.push_back("ring tone " + login + " " + file);
    }
    void MoveContactToGroup(const std::string& cid, const std::string& gid) override {
        calls.push_back("move " + cid + " to " + gid);
    }
    void DeleteContact(const std::string& cid) override { calls.push_back("delete " + cid); }
    void BlockContact(const std::string& cid) override { calls.push_back("block " + cid); }
    void UnblockContact(const std::string& cid) override { calls.push_back("unblock " + cid); }
    void DeleteGroup(const std::string& gid) override { calls.push_back("delete group " + gid); }
    // A fixed answer, as with the two desktop share queries below: a test cannot use them to
    // provoke a refusal.
    bool CanStartFileTransfer() override { return true; }
    void SendFileToContact(const std::string& path, const std::string& cid) override {
        calls.push_back("send file " + path + " to " + cid);
    }
    bool IsDesktopShareActive() override { return false; }
    bool CanShareDesktopWith(const std::string& /*cid*/) override { return true; }
    void RequestDesktopShare(const std::string& cid, int32_t type, int32_t mode) override {
        calls.push_back("share " + cid + " " + std::to_string(type) + " " + std::to_string(mode));
    }
    void ShowLeaveVoicemail(const std::string& cid) override {
        calls.push_back("voicemail " + cid);
    }
    void ShowEmail(const std::string& aid) override { calls.push_back("email " + aid); }
    bool HasVideoSession() override { return false; }
    // `camera` decides whether a session opens; clearing it lets a test see how the video command
    // is refused.
    bool OpenVideoSession() override { return camera; }
    void ShowVideoScreen(const std::string& cid) override { calls.push_back("video " + cid); }
    void ShowWhiteboard(const std::string& cid) override { calls.push_back("whiteboard " + cid); }
    // Each screen counts as built unless its key is listed. The set's `std::less<>` lets the
    // `string_view` be looked up without making a string.
    bool HasScreen(std::string_view key) override { return !unbuilt_screens.contains(key); }
    std::string WebSiteAddress() override { return "https://site.test/"; }
    std::string TrafficMapAddress() override { return "https://maps.test/"; }
    std::string WeatherAddress() override { return "https://weather.test/"; }

    // Returns the stored record so that a test can go on to set fields such as `blocked`,
    // `reachability` or `aid`. The record is held by pointer, so adding more contacts does not
    // invalidate the reference; removing this one does. The name bob gives the login "bob_login".
    // A cid already in use is not refused.
    ContactRecord& AddContactRecord(const std::string& cid, const std::string& gid,
                                    const std::string& name, int32_t presence) {
        auto contact = std::make_unique<ContactRecord>();
        contact->cid = cid;
        contact->gid = gid;
        contact->login_id = name + "_login";
        contact->display_name = name;
        contact->first_name = name;
        contact->last_name = "Last";
        contact->presence = presence;
        store.contacts.push_back(std::move(contact));
        return *store.contacts.back();
    }
    // Groups are appended, and their order matters to tests that expect move entries in store
    // order.
    void AddGroupRecord(const std::string& gid, const std::string& name) {
        store.groups.push_back(std::make_unique<ContactGroup>(ContactGroup{gid, name}));
    }
    // The caller picks the list; `GetSentRequestText` finds only requests put in
    // `store.sent_requests`.
    void AddRequest(RecordList<ContactRequest>& list, const std::string& rid,
                    const std::string& login) {
        auto request = std::make_unique<ContactRequest>();
        request->rid = rid;
        request->login_id = login;
        request->first_name = "First";
        request->last_name = "Second";
        list.push_back(std::move(request));
    }

    // Must stay declared above `store`, whose initializer calls into the book; members are
    // initialized in declaration order.
    ContactBook book{std::make_unique<FakeContactBookHost>()};
    // The book's store, which the tests fill on their own thread while no guard is out.
    ContactStore& store = book.Write().Store();
    std::map<std::string, std::string> ring_tones;
    std::map<SettingSlot, std::string> settings;
    bool hidden = false;
    bool telephone = false;
    int32_t group_check = 0;
    int32_t contact_check = 0;
    // The guards let the lock go by themselves; no lock is left held to count.
    int locks = 0;
    // Grows until a test clears it, so a test with several steps clears it between them.
    std::vector<std::string> calls;
    std::vector<int32_t> sound_entries;
    std::vector<std::string> recent_numbers;
    // Answers not used by one menu stay queued for the next.
    std::deque<uint32_t> menu_answers;
    // One element per menu shown, the latest at the back.
    std::vector<std::vector<platform::MenuItem>> menus;
    std::optional<std::string> chosen_file;
    bool call_in_progress = false;
    bool camera = true;
    // Screens the program does not build: the entries that open them are grayed.
    std::set<std::string, std::less<>> unbuilt_screens;
};

}  // namespace torvex::test
