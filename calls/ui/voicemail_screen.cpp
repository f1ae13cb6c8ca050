/*
 * Lists the user's voice mails and turns the page's links into playing, fetching, deleting and
 * forwarding; in leave mode the same page also carries a form that records and sends one. Fetches,
 * deletions, forwards and sends are posted to the core, and their outcomes come back through
 * OnEvent. Playing and recording share one timer, which polls the player in the first case and
 * counts seconds down in the second, so the list's links do nothing while the form is open. What a
 * form submit means depends on the flags capture_subject_, recording_ and recorded_, tested in
 * OnSubmit.
 */
#include "calls/ui/voicemail_screen.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <utility>

#include "calls/voicemail_box.h"
#include "foundation/html_escape.h"
#include "foundation/message_strings.h"
#include "foundation/text_helpers.h"
#include "platform/message_box.h"
#include "service/message_events.h"
#include "shell/duplicate_string.h"
#include "shell/page_fill.h"

namespace torvex {
namespace {

constexpr int32_t kStopId = 10219;
constexpr int32_t kStartRecordingId = 10222;
constexpr int32_t kRecordingId = 10223;
constexpr int32_t kSecondsRemainingId = 10224;
constexpr int32_t kPlayId = 10225;
constexpr int32_t kDeleteQuestionId = 10141;
constexpr int32_t kNoDataId = 10125;
constexpr int32_t kFetchFailedId = 10126;
constexpr int32_t kDeleteFailedId = 10127;
constexpr int32_t kSendFailedId = 10128;
constexpr int32_t kForwardFailedId = 10129;
// Not a text id but an event code: a failed FETCHVM with it shows the no-data message instead of
// the general one.
constexpr int32_t kNoDataCode = 900;

constexpr uint32_t kFrameWidth = 700;
constexpr uint32_t kFrameHeight = 500;

// One form serves page text and attribute values alike; the record link's label, for one, is used
// as both.
std::string Escaped(std::string_view text) {
    return HtmlEscape(text, true);
}

// The form's buttons: Cancel when the pressed one says so, else Send.
bool IsCancel(const FormValues& fields) {
    for (const auto& [name, value] : fields) {
        if (ToUpper(name) == "SUBMIT") {
            std::string word = ToUpper(value);
            // Blanks around the button's word are cut from both ends, so " Cancel " is compared as
            // "CANCEL".
            const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
            word.erase(word.begin(), std::find_if_not(word.begin(), word.end(), blank));
            // base() of the reverse iterator points just past the last character kept, so only the
            // tail is erased; a word of nothing but blanks becomes empty.
            word.erase(std::find_if_not(word.rbegin(), word.rend(), blank).base(), word.end());
            if (word == "CANCEL") {
                return true;
            }
        }
    }
    return false;
}

// A field that was not submitted reads as empty text.
std::string ValueOf(const FormValues& fields, const std::string& name) {
    const auto found = fields.find(name);
    return found == fields.end() ? std::string() : found->second;
}

void RemoveFile(const std::string& path) {
    // With an error_code, remove reports a failure there instead of throwing, which matters
    // because the destructor comes through here.
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
}

}  // namespace

VoicemailScreen::VoicemailScreen(VoicemailCore& core, TemplateSource templates)
    : core_(core), templates_(std::move(templates)) {
    width_ = kFrameWidth;
    height_ = kFrameHeight;
    timer_id_ = kTimerId;
    subscriptions_ = {"FETCHVM", "FETCHVMDATA", "DELETEVM",  "NEWVM",
                      "SENDVM",  "LEAVEVM",     "VMUPDATED", "FORWARDVM"};
    // The form and field names must agree with the "sendvm" given to SubmitForm and the "sub" read
    // in OnSubmit.
    AddInputFilter("sendvm", "sub", "<>/\"");
}

// A running recording is ended without saving, then the recorder is stopped, and only then is its
// file removed. The recorder is also stopped when the form is open but nothing is being recorded,
// since OpenForm has prepared it.
VoicemailScreen::~VoicemailScreen() {
    StopTimer();
    if (recording_) {
        core_.EndVoicemailRecording(false);
    }
    if (recording_ || leave_mode_) {
        core_.StopVoicemailRecording();
    }
    if (!record_file_.empty()) {
        RemoveFile(record_file_);
    }
    core_.StopVoicemailFile();
}

std::string VoicemailScreen::Template(std::string_view name) const {
    std::string text;
    // Calling an empty std::function would throw, so without a source each template is an empty
    // text.
    if (templates_) {
        templates_(name, text);
    }
    return text;
}

void VoicemailScreen::Render() {
    // The counts and the rows come from this one copy, so they agree even if the core's list
    // changes meanwhile.
    const std::vector<VoicemailEntry> entries = core_.Voicemails();
    const auto unheard =
        std::count_if(entries.begin(), entries.end(),
                      [](const VoicemailEntry& entry) { return entry.heard == 0; });
    std::string page = FillPlaceholders(Template("VMPART1.HTM"),
                                        {{":NEW:", std::to_string(unheard)},
                                         {":TOTAL:", std::to_string(entries.size())},
                                         {":SENDVM:", leave_mode_ ? SendForm() : std::string()}});
    page += Template("VMPART2A.HTM");
    const std::string row_template = Template("VMPART2B.HTM");
    for (const VoicemailEntry& entry : entries) {
        page += Row(row_template, entry);
    }
    page += Template("VMPART2C.HTM");
    ReplaceImagesPath(page);
    page_text_ = std::move(page);
    Redraw();
}

std::string VoicemailScreen::SendForm() const {
    std::string start;
    std::string status;
    std::string time;
    if (recording_) {
        status = Escaped(GetString(kRecordingId));
        // The number is padded to two places, so the text keeps its width when 10 becomes 9.
        time = Escaped(Format("%2d %s", seconds_left_, GetString(kSecondsRemainingId).c_str()));
    } else {
        const std::string label = Escaped(GetString(kStartRecordingId));
        start = "<a class=\"record\" href=\"RECORD\" title=\"" + label + "\">" + label + "</a>";
    }
    // When the contact is not found, the name and login stay empty and the form is still drawn.
    const std::optional<VoicemailParty> who = core_.ContactByCid(recipient_);
    return FillPlaceholders(Template("VMSEND.HTM"), {{":START:", start},
                                                     {":RC:", status},
                                                     {":TIME:", time},
                                                     {":WHO:", Escaped(who ? who->name : "")},
                                                     {":DID:", Escaped(who ? who->login : "")},
                                                     {":VALUE:", Escaped(subject_)}});
}

std::string VoicemailScreen::Row(const std::string& row_template,
                                 const VoicemailEntry& entry) const {
    const bool unheard = entry.heard == 0;
    const bool current = entry.id == current_;
    // The current row gets the grey background by itself; Stop in place of Play also needs
    // playing_. The links put a two-character command before the id: a voice mail with id 17 gets
    // P:17 or S:17, D:17 and F:17, which OnLink takes apart again.
    const bool stop = playing_ && current;
    const std::optional<VoicemailParty> sender = core_.ContactByAid(entry.sender);
    return FillPlaceholders(row_template,
                            {{":B1:", unheard ? "<b>" : ""},
                             {":B2:", unheard ? "</b>" : ""},
                             {":PLAY1:", Escaped(GetString(stop ? kStopId : kPlayId))},
                             {":PLAY:", Escaped((stop ? "S:" : "P:") + entry.id)},
                             {":BG:", current ? "bgcolor=\"#ECECEC\"" : ""},
                             {":DEL:", Escaped("D:" + entry.id)},
                             {":FWD:", Escaped("F:" + entry.id)},
                             {":DATE:", Escaped(entry.time)},
                             {":SUBJECT:", Escaped(entry.subject)},
                             {":NAME:", Escaped(sender ? sender->name : "")},
                             {":ID:", sender ? "&nbsp;(" + Escaped(sender->login) + ")" : ""}});
}

bool VoicemailScreen::OnLink(const std::string& href) {
    if (href == "RECORD") {
        StartRecording();
        return true;
    }
    static constexpr std::string_view kListLinks[] = {"P:", "S:", "D:", "F:"};
    const auto* link =
        std::find_if(std::begin(kListLinks), std::end(kListLinks),
                     [&href](std::string_view prefix) { return StartsWith(href, prefix); });
    if (link == std::end(kListLinks)) {
        // Tells the caller that the link is not one of this page's.
        return false;
    }
    // The link counts as handled but does nothing while the form is open: playing would take over
    // the timer that counts the recording down.
    if (leave_mode_) {
        return true;
    }
    // The matched prefix guarantees two characters, so D:17 gives 17 and a bare D: gives an empty
    // id.
    const std::string id = href.substr(2);
    if (*link == "P:") {
        Play(id);
    } else if (*link == "S:") {
        StopPlaying();
        Render();
    } else if (*link == "D:") {
        Delete(id);
    } else {
        Forward(id);
    }
    return true;
}

// Looks for the file in three places, the quickest first: the paths kept in played_, then the
// core, then a fetch. After a fetch is posted nothing is current, and the FETCHVMDATA event starts
// the playing.
void VoicemailScreen::Play(const std::string& id) {
    if (!current_.empty()) {
        core_.StopVoicemailFile();
    }
    if (const auto known = played_.find(id); known != played_.end()) {
        PlayFile(id, known->second);
        return;
    }
    std::string path;
    if (core_.GetVoicemailFilePath(id, path)) {
        played_[id] = path;
        PlayFile(id, path);
        return;
    }
    current_.clear();
    playing_ = false;
    core_.PostGetVoicemail(id);
    ShowProcessing();
}

// The result of starting the player is not looked at. If the file does not play, the first poll,
// 500 ms later, finds the player idle and OnTimer puts the row back to Play.
void VoicemailScreen::PlayFile(const std::string& id, const std::string& path) {
    current_ = id;
    core_.PlayVoicemailFile(path);
    StopTimer();
    StartTimer(kPollMs);
    playing_ = true;
    Render();
}

// Does not redraw, so a caller that stays on the page calls Render itself.
void VoicemailScreen::StopPlaying() {
    StopTimer();
    core_.StopVoicemailFile();
    playing_ = false;
    current_.clear();
}

void VoicemailScreen::Delete(const std::string& id) {
    if (id == current_) {
        StopPlaying();
    }
    if (AskYesNo(kDeleteQuestionId) == platform::kAnswerYes && core_.PostDeleteVoicemail(id)) {
        // Kept because the DELETEVM branch takes no id from its event; it uses this one to drop
        // the kept path.
        deleting_ = id;
        ShowProcessing();
    }
}

void VoicemailScreen::Forward(const std::string& id) {
    if (id == current_) {
        StopPlaying();
        Render();
    }
    // The picker's loop may close the window, this screen with it.
    const LifeMark::Watch watch = LifeWatch();
    const std::optional<std::string> cid = core_.PickContact(GetHostWindow());
    if (!watch.Gone() && cid) {
        // Reached only when the watch says the screen still exists and a contact was picked; a
        // cancelled picker leaves everything as it was.
        core_.PostForwardVoicemail(*cid, id);
        ShowProcessing();
    }
}

void VoicemailScreen::StartRecording() {
    // A recording needs the open form, and a second press while one is running is ignored.
    if (!leave_mode_ || recording_) {
        return;
    }
    if (recorded_) {
        // A new take replaces the one that could not be sent.
        core_.StopVoicemailRecording();
        // The recorder has been stopped above, so the old file is no longer in its use when it is
        // removed.
        RemoveFile(record_file_);
        record_file_ = core_.NewRecordFile();
        recorded_ = false;
        if (!core_.PrepareVoicemailRecording(record_file_)) {
            return;
        }
    }
    recording_ = true;
    seconds_left_ = kRecordSeconds;
    StopTimer();
    StartTimer(kSecondMs);
    core_.StartVoicemailRecording();
    // Submitting the form is the way to read the subject typed so far. With this flag set,
    // OnSubmit stores the subject and redraws instead of sending, so the text survives the page
    // being rebuilt every second.
    capture_subject_ = true;
    SubmitForm("sendvm");
}

void VoicemailScreen::OnTimer(uint32_t id) {
    if (id != static_cast<uint32_t>(kTimerId)) {
        return;
    }
    if (recording_) {
        // Each tick starts the next one. From 60 the count reaches 0 on the 60th tick; no further
        // tick is started, and the submit, now without capture_subject_, makes OnSubmit save and
        // send the recording.
        --seconds_left_;
        if (seconds_left_ > 0) {
            StartTimer(kSecondMs);
        } else {
            SubmitForm("sendvm");
        }
        Render();
        return;
    }
    // Not recording means the timer is polling the player: while it plays another poll is started,
    // and once it is idle the row loses its mark.
    if (core_.IsVoicemailPlaying()) {
        StartTimer(kPollMs);
        return;
    }
    current_.clear();
    playing_ = false;
    Render();
}

void VoicemailScreen::OnSubmit(const FormValues& fields) {
    // The submit made by StartRecording ends here. The flag is cleared at once, so the next submit
    // is a real Send or Cancel.
    if (capture_subject_) {
        capture_subject_ = false;
        subject_ = ValueOf(fields, "sub");
        Render();
        return;
    }
    StopTimer();
    const bool cancel = IsCancel(fields);
    const std::string subject = ValueOf(fields, "sub");
    if (!recording_ && !cancel) {
        // Nothing recorded yet: Send waits for a recording, unless one is kept from a send that
        // did not go out.
        if (recorded_) {
            core_.PostSendVoicemail(recipient_, subject, record_file_);
            ShowProcessing();
        }
        return;
    }
    // From here on either Cancel was pressed or a recording is running, and both end it.
    recording_ = false;
    if (cancel) {
        core_.EndVoicemailRecording(false);
        CloseForm();
        Render();
        return;
    }
    // The recording is saved before the send is posted, because the send is given only the file's
    // path. recorded_ then stays set until CloseForm, so a take that could not be sent can be
    // tried again.
    core_.EndVoicemailRecording(true);
    recorded_ = true;
    core_.PostSendVoicemail(recipient_, subject, record_file_);
    subject_.clear();
    ShowProcessing();
}

void VoicemailScreen::OpenForm(const std::string& cid) {
    // The timer counts the recording down: an offer while recording leaves it alone.
    if (recording_) {
        return;
    }
    // Frees the shared timer and the player before the form is shown.
    StopPlaying();
    recipient_ = cid;
    if (leave_mode_) {
        // The recorder keeps its file while it is open; a new name is taken only when it agrees.
        const std::string file = core_.NewRecordFile();
        // A take kept for another try is tested first, so its file name stays in record_file_ and
        // Send still finds it.
        if (!recorded_ && core_.SetVoicemailRecordFile(file)) {
            record_file_ = file;
        }
    } else {
        record_file_ = core_.NewRecordFile();
        leave_mode_ = true;
        recorded_ = false;
        core_.PrepareVoicemailRecording(record_file_);
    }
    Render();
}

void VoicemailScreen::CloseForm() {
    leave_mode_ = false;
    recorded_ = false;
    // The recorder is stopped before its file is removed, and the path is cleared so that the
    // destructor does not remove it again.
    core_.StopVoicemailRecording();
    RemoveFile(record_file_);
    record_file_.clear();
    subject_.clear();
}

void VoicemailScreen::OnSent(bool ok, int32_t code) {
    HideProcessing();
    // Only this code keeps the form and the take. After any other outcome, success or failure,
    // CloseForm drops both.
    if (!ok && code == kVoicemailNotEncoded) {
        // The recording is kept: the form stays open, and Send tries it again.
        const LifeMark::Watch watch = LifeWatch();
        ShowError(kSendFailedId);
        // The screen may be gone once the error message returns, so it is redrawn only if it still
        // exists.
        if (!watch.Gone()) {
            Render();
        }
        return;
    }
    CloseForm();
    if (!ok) {
        ShowError(kSendFailedId);
    }
    Render();
}

void VoicemailScreen::OnEvent(const std::string& name, uint32_t a, uint32_t b,
                              platform::Payload& payload) {
    // The outcome events carry success in b, where zero means failure, and the code in a.
    const bool ok = b != 0;
    const auto code = static_cast<int32_t>(a);
    if (name == "NEWVM" || name == "VMUPDATED") {
        Render();
    } else if (name == "FETCHVM") {
        HideProcessing();
        if (!ok) {
            ShowError(code == kNoDataCode ? kNoDataId : kFetchFailedId);
        }
    } else if (name == "FETCHVMDATA") {
        const std::unique_ptr<CoreEvent> event = payload.Take<CoreEvent>();
        // A missing payload or another kind of event gives null here and is ignored. The path is
        // kept so that playing the voice mail again needs no fetch; the processing display is
        // taken down by FETCHVM, not here.
        if (const auto* data = dynamic_cast<const VoicemailDataEvent*>(event.get())) {
            played_[data->id] = data->path;
            PlayFile(data->id, data->path);
        }
    } else if (name == "DELETEVM") {
        HideProcessing();
        if (!ok) {
            ShowError(kDeleteFailedId);
        } else {
            // Without this, Play would still go to the kept path of a deleted voice mail.
            played_.erase(deleting_);
            if (current_ == deleting_) {
                current_.clear();
            }
        }
        playing_ = false;
        Render();
    } else if (name == "SENDVM") {
        OnSent(ok, code);
    } else if (name == "FORWARDVM") {
        HideProcessing();
        if (!ok) {
            ShowError(kForwardFailedId);
        }
    } else if (name == "LEAVEVM") {
        if (const HeapText cid = payload.Take<std::string>()) {
            OpenForm(*cid);
        }
    }
}

}  // namespace torvex
