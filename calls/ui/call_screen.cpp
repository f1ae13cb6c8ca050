#include "calls/ui/call_screen.h"

#include <utility>

#include "calls/call_events.h"
#include "foundation/html_escape.h"
#include "foundation/message_strings.h"
#include "foundation/text_helpers.h"
#include "platform/ui_toolkit.h"
#include "shell/duplicate_string.h"
#include "shell/page_fill.h"

namespace torvex {
namespace {

constexpr uint32_t kFrameWidth = 375;
constexpr uint32_t kFrameHeight = 620;
constexpr int32_t kScreenTimerId = 300;
constexpr uint32_t kSegmentOff = 0xC0C0C0;
constexpr uint32_t kSegmentOn = 0x000000;

constexpr int32_t kMakeCallFailedId = 10075;
constexpr int32_t kConferenceFailedId = 10076;
constexpr int32_t kEmergencyId = 10307;
constexpr int32_t kCallingId = 10190;
constexpr int32_t kIdleId = 10191;
constexpr int32_t kConferenceCallId = 10192;
constexpr int32_t kCallActiveId = 10193;
constexpr int32_t kOnHoldId = 10194;
constexpr int32_t kStartRecordingId = 10195;
constexpr int32_t kStopRecordingId = 10196;
constexpr int32_t kResumeRecordingId = 10197;
constexpr int32_t kPauseRecordingId = 10198;
constexpr int32_t kConferenceId = 10199;
constexpr int32_t kSecureId = 10200;
constexpr int32_t kInConferenceId = 10201;
constexpr int32_t kInCallId = 10202;
constexpr int32_t kRecordingPausedId = 10203;
constexpr int32_t kRecordingId = 10204;
constexpr int32_t kNotSecureId = 10205;
constexpr int32_t kMuteTitleId = 10206;
constexpr int32_t kMuteId = 10207;
constexpr int32_t kUnmuteTitleId = 10208;
constexpr int32_t kUnmuteId = 10209;
constexpr int32_t kHoldTitleId = 10210;
constexpr int32_t kHoldId = 10211;
constexpr int32_t kUnholdTitleId = 10212;
constexpr int32_t kUnholdId = 10213;
constexpr int32_t kEndCallId = 10214;
constexpr int32_t kIncomingId = 10276;

constexpr const char* kEndCallImage =
    "<img src=\":IMAGES:/endcall.png\" width=\"70\" height=\"35\" border=\"0\">";

// The phone contact of that CID and the provider it is reached at; null when either is missing.
const SipContact* FindPhoneContact(const ContactBook::Reader& contacts, const std::string& cid,
                                   const ProviderEntry*& entry) {
    const SipContact* sip = contacts.FindSipContact(cid);
    const ProviderAccount* account = sip ? contacts.FindProviderByText(sip->pid) : nullptr;
    entry = account ? contacts.FindProviderEntry(*account) : nullptr;
    return entry != nullptr ? sip : nullptr;
}

std::string Text(std::string_view text) {
    return HtmlEscape(text, false);
}

std::string Attribute(std::string_view text) {
    return HtmlEscape(text, true);
}

// The page's pictures in a piece made here.
std::string Images(std::string piece) {
    Screen::ReplaceImagesPath(piece);
    return piece;
}

std::string Link(const std::string& target, int32_t title_id, const std::string& inside) {
    return "<a href=\"" + Attribute(target) + "\" title=\"" + Attribute(GetString(title_id)) +
           "\">" + inside + "</a>";
}

std::string OptionLink(const std::string& target, int32_t title_id, int32_t text_id) {
    return Link(target, title_id, Text(GetString(text_id))) + "&nbsp;&nbsp;&nbsp;";
}

std::string ButtonLink(const std::string& target, int32_t title_id, const char* image) {
    return Link(target, title_id,
                Images(std::string("<img src=\":IMAGES:/") + image + "\" border=\"0\">"));
}

std::string NameRow(const std::string& name) {
    return "<tr><td><font size=\"2\">" + Text(name) + "</font></td></tr>";
}

// The line's status colour and text for a page that shows them.
std::pair<const char*, int32_t> LineStatus(const CallLine& line) {
    switch (line.state) {
        case LINE_ACTIVE:
            if (line.peer_holds) {
                return {"333333", kOnHoldId};
            }
            return {"CC3300", line.conference_host || line.conference_member ? kConferenceCallId
                                                                             : kCallActiveId};
        case LINE_ON_HOLD:
            return {"333333", kOnHoldId};
        case LINE_CALLING:
            return {"CC3300", kCallingId};
        default:
            return {"333333", kIdleId};
    }
}

std::string RecordingLinks(const CallLine& line) {
    if (line.state != LINE_ACTIVE && line.state != LINE_ON_HOLD) {
        return {};
    }
    if (!line.recording) {
        return ButtonLink("RC:" + line.key, kStartRecordingId, "button_record.png");
    }
    std::string links = ButtonLink("SR:" + line.key, kStopRecordingId, "button_stop.png");
    if (line.recording_paused) {
        return links + ButtonLink("RS:" + line.key, kResumeRecordingId, "button_resume.png");
    }
    return links + ButtonLink("PA:" + line.key, kPauseRecordingId, "button_pause.png");
}

std::string LineHeader(const CallLine& line) {
    int32_t header = 0;
    if (line.conference_host || line.conference_member) {
        header = kInConferenceId;
    } else if (line.state == LINE_ACTIVE) {
        header = kInCallId;
    } else if (line.state == LINE_ON_HOLD) {
        header = kOnHoldId;
    } else if (line.state == LINE_CALLING) {
        header = kCallingId;
    }
    std::string text = header != 0 ? Text(GetString(header)) : std::string();
    if (line.recording) {
        text += "&nbsp;<font size=\"-1\">&nbsp;(" +
                Text(GetString(line.recording_paused ? kRecordingPausedId : kRecordingId)) +
                ")</font>";
    }
    return text;
}

std::string LineOptions(const CallLine& line) {
    if (line.state == LINE_CALLING || line.conference_host || line.conference_member) {
        return {};
    }
    if (line.state != LINE_ACTIVE && line.state != LINE_ON_HOLD) {
        return "&nbsp;";
    }
    const std::string mute = line.muted ? OptionLink("UM:" + line.key, kUnmuteTitleId, kUnmuteId)
                                        : OptionLink("MU:" + line.key, kMuteTitleId, kMuteId);
    const std::string hold = line.held ? OptionLink("HO:" + line.key, kUnholdTitleId, kUnholdId)
                                       : OptionLink("OH:" + line.key, kHoldTitleId, kHoldId);
    return mute + hold;
}

}  // namespace

CallScreen::CallScreen(CallScreenCore& core, TemplateSource templates, platform::Loop& loop,
                       platform::UiToolkit& toolkit)
    : core_(core), templates_(std::move(templates)), loop_(loop), toolkit_(toolkit) {
    width_ = kFrameWidth;
    height_ = kFrameHeight;
    timer_id_ = kScreenTimerId;
    std::string rejected;
    for (char c = ' '; c <= '~'; ++c) {
        if (c < '0' || c > '9') {
            rejected += c;
        }
    }
    AddInputFilter("pstn", "number", rejected);
    subscriptions_ = {"MAKECALL",           "CALLPSTN",         "NEWCALL",
                      "CALLCONNECTED",      "CALLENDED",        "CALLONHOLD",
                      "CALLPROFILEUPDATE",  "INITIATECONFCALL", "CONFCALLENDED",
                      "PSTNACCOUNTBALANCE", "CALLHELDBYPEER",   "CALLRESUMEDBYPEER"};
}

CallScreen::~CallScreen() = default;

std::string CallScreen::Template(std::string_view name) const {
    std::string text;
    templates_(name, text);
    return text;
}

void CallScreen::MakeTimer() {
    if (timer_ == nullptr && HtmlControl() != nullptr) {
        timer_ = std::make_unique<DurationDisplay>(loop_, toolkit_.CreateShapeWindow(),
                                                   kTimerRect.Width(), kTimerRect.Height());
        SegmentDisplay& display = timer_->Display();
        display.SetTransparent(true);
        display.SetColor(kSegmentOff, kSegmentOn);
        display.ModifyDisplayStyle(0, SEG_HIDE_OFF);
        HtmlControl()->PlaceOver(display.Window(), kTimerRect);
    }
    if (timer_ != nullptr) {
        timer_->Display().Window().Show(lines_.AnyActiveOrHeld());
    }
}

void CallScreen::StartLineTimer(int32_t line) {
    if (timer_ != nullptr) {
        timer_->Start(static_cast<size_t>(line));
    }
}

void CallScreen::StopLineTimer(int32_t line) {
    if (timer_ != nullptr) {
        timer_->Stop(static_cast<size_t>(line));
    }
}

std::string CallScreen::MeterRows(int volume, const char* target, const char* lit_image,
                                  const char* unlit_image, int left_width, int right_width) const {
    const int32_t lit = volume < 0 ? 0 : volume * 100 / volume_scale_;
    std::string rows;
    for (int32_t row = volume_rows_ - 1; row >= 0; --row) {
        rows += Format(
            "<tr><td width=\"%d\"></td><td colspan=\"2\" valign=\"top\" width=\"%d\"><a "
            "href=\"%s%d\" title=\"\"><img src=\":IMAGES:/%s\" width=\"14\" height=\"11\" "
            "border=\"0\"></a></td><td width=\"%d\"></td></tr>",
            left_width, left_width == 8 ? 30 : 9, target, row, row < lit ? lit_image : unlit_image,
            right_width);
    }
    return Images(std::move(rows));
}

std::string CallScreen::IncomingBlock() const {
    if (!incoming_pending_) {
        return "&nbsp;";
    }
    std::string block = Template("CALLINCOMING.HTM");
    ReplaceImagesPath(block);
    const std::string type =
        Text(GetString(incoming_.participants.empty() ? kIncomingId : kConferenceId));
    return FillPlaceholders(block, {{":TYPE:", type},
                                    {":WHO:", Text(incoming_.name)},
                                    {":ACCEPT:", Attribute("AC:" + incoming_accept_data_)},
                                    {":REJECT:", Attribute("RJ:" + incoming_accept_data_)}});
}

std::string CallScreen::LastCalledName() const {
    const std::string target = core_.LastCalled();
    const ContactBook::Reader contacts = core_.ReadContacts();
    if (const ContactRecord* contact = contacts.FindContactByCid(target)) {
        return contact->first_name + " " + contact->last_name;
    }
    const ProviderEntry* entry = nullptr;
    if (const SipContact* sip = FindPhoneContact(contacts, target, entry)) {
        return sip->address + "@" + entry->server_host;
    }
    return target;
}

std::string CallScreen::PartyPicture(std::string& transparency, std::string& size) const {
    transparency.clear();
    size.clear();
    if (current_line_ >= 0) {
        const ContactBook::Reader contacts = core_.ReadContacts();
        const ContactRecord* contact = contacts.FindContactByCid(lines_[current_line_].party);
        if (contact != nullptr && contact->picture_id != -1) {
            if (!contact->picture_path.empty()) {
                return Attribute(contact->picture_path);
            }
            size = "width=\"55\" height=\"55\"";
            return Images(StockPicture(contact->picture_id));
        }
    }
    return Images(":IMAGES:/torvex-call-pic.jpg");
}

void CallScreen::Render() {
    MakeTimer();
    std::string page = Template("CALL.HTM");
    ReplaceImagesPath(page);

    const std::string balance = Text(core_.BalanceText());
    const bool has_account = !core_.TelephoneAccount().empty();
    const std::string funds =
        has_account ? "<font color=\"#E60E02\"><strong>$" + balance + "</strong></font>"
                    : std::string("no funds");
    const std::string dollar =
        "<img src=\":IMAGES:/icon_dollar2.png\" width=\"17\" height=\"16\" border=\"0\">";
    const std::string fund_image =
        Images(has_account ? "<a href=\"GETBAL\" title=\"Click here to check your account "
                             "balance\">" +
                                 dollar + "</a>"
                           : dollar);
    const std::string funds_page = core_.FundsPage();
    const std::string add_funds =
        funds_page.empty()
            ? "<span class=\"add off\" title=\"No page to buy credit is configured\">Add "
              "Funds</span>"
            : "<a class=\"add\" href=\"" + Attribute(funds_page) +
                  "\" title=\"Click here to add funds\">Add Funds</a>";
    const std::string number =
        dial_number_.empty() ? std::string()
                             : "<font size=\"4\" face=\"Verdana, Arial, Helvetica, sans-serif\" "
                               "color=\"#003300\">" +
                                   Text(dial_number_) + "</font><br>";

    std::string line_parts[CallLines::kCount][5];
    for (int32_t i = 0; i < CallLines::kCount; ++i) {
        const CallLine& line = lines_[i];
        const auto [colour, status] = LineStatus(line);
        std::string names;
        if (line.state != LINE_IDLE) {
            if (line.participants.empty()) {
                names = NameRow(line.display_name);
            }
            for (const std::string& participant : line.participants) {
                names += NameRow(participant);
            }
        }
        // A call held at either end shows the held line's picture.
        line_parts[i][0] = status == kOnHoldId                                     ? "Y"
                           : line.state == LINE_ACTIVE || line.state == LINE_CALLING ? "G"
                                                                                   : "GR";
        line_parts[i][1] = colour;
        line_parts[i][2] = Text(GetString(status));
        line_parts[i][3] = std::move(names);
        line_parts[i][4] = RecordingLinks(line);
    }

    std::string header = "&nbsp;";
    std::string parties[4] = {"Ready", "&nbsp;", "&nbsp;", "&nbsp;"};
    std::string secure_image = "LOCK";
    std::string secure_text = "&nbsp;";
    std::string options = "&nbsp;";
    std::string end_call = Images(kEndCallImage);
    if (current_line_ >= 0) {
        const CallLine& line = lines_[current_line_];
        header = LineHeader(line);
        if (line.participants.empty()) {
            parties[0] = Text(line.display_name);
        }
        for (size_t i = 0; i < 4 && i < line.participants.size(); ++i) {
            parties[i] = Text(line.participants[i]);
        }
        secure_image = line.secure ? "icon_lock" : "icon_unlock";
        secure_text = Text(GetString(line.secure ? kSecureId : kNotSecureId));
        options = LineOptions(line);
        if (line.state != LINE_IDLE) {
            end_call = Link("E:" + line.key, kEndCallId, end_call);
        }
    }
    std::string transparency;
    std::string picture_size;
    const std::string picture = PartyPicture(transparency, picture_size);

    page = FillPlaceholders(
        page,
        {{":FUNDS:", funds},
         {":FUNDIMAGE:", fund_image},
         {":ADDFUNDS:", add_funds},
         {":NUMBER:", number},
         {":SPKR:",
          MeterRows(core_.GetSpeakerVolume(), "S:", "spkr_on2.png", "spkr_off2.png", 8, 1)},
         {":MIC:", MeterRows(core_.GetMicVolume(), "M:", "mic_on2.png", "mic_off2.png", 17, 4)},
         {":IMGSTATUS1:", line_parts[0][0]},
         {":IMGSTATUS2:", line_parts[1][0]},
         {":COLOR1:", line_parts[0][1]},
         {":COLOR2:", line_parts[1][1]},
         {":STATUS1:", line_parts[0][2]},
         {":STATUS2:", line_parts[1][2]},
         {":NAMES1:", line_parts[0][3]},
         {":NAMES2:", line_parts[1][3]},
         {":RECORDING1:", line_parts[0][4]},
         {":RECORDING2:", line_parts[1][4]},
         {":INCOMING:", IncomingBlock()},
         {":LINEHEADER:", header},
         {":LINEDUR:", ""},
         {":LINEP1:", parties[0]},
         {":LINEP2:", parties[1]},
         {":LINEP3:", parties[2]},
         {":LINEP4:", parties[3]},
         {":SECUREIMG:", secure_image},
         {":SECURETXT:", secure_text},
         {":LINEOPTIONS:", options},
         {":FENDCALL:", end_call},
         {":LASTCALLED:", Text(LastCalledName())},
         {":CID:", Attribute(core_.LastCalled())},
         {":PICTURE:", picture},
         {":TRANSPARENCY:", transparency},
         {":WH:", picture_size},
         {":UID:", Text(core_.OwnLogin())},
         {":BAL:", balance}});
    page_text_ = std::move(page);
    Redraw();
}

void CallScreen::OnEvent(const std::string& name, uint32_t a, uint32_t /*b*/,
                         platform::Payload& payload) {
    if (name == "MAKECALL" || name == "CALLPSTN") {
        const HeapText text = payload.Take<std::string>();
        if (text == nullptr) {
            return;
        }
        if (name == "MAKECALL") {
            MakeCall(a, *text);
        } else {
            CallPstn(*text);
        }
        return;
    }
    if (name == "PSTNACCOUNTBALANCE") {
        Render();
        return;
    }
    if (name == "INITIATECONFCALL") {
        if (const std::unique_ptr<std::vector<std::string>> cids =
                payload.Take<std::vector<std::string>>()) {
            StartConference(*cids);
        }
        return;
    }
    if (name == "CONFCALLENDED") {
        ConferenceEnded();
        return;
    }
    const std::unique_ptr<CoreEvent> event = payload.Take<CoreEvent>();
    if (name == "NEWCALL") {
        if (event != nullptr) {
            NewCall(*event);
        }
        return;
    }
    const auto* call = dynamic_cast<const CallKeyEvent*>(event.get());
    if (name == "CALLCONNECTED" && call != nullptr) {
        CallConnected(call->key);
    } else if (name == "CALLONHOLD" && call != nullptr) {
        CallOnHold(call->key);
    } else if ((name == "CALLHELDBYPEER" || name == "CALLRESUMEDBYPEER") && call != nullptr) {
        if (const int32_t line = lines_.FindByKey(call->key); line >= 0) {
            lines_[line].peer_holds = name == "CALLHELDBYPEER";
        }
        Render();
    } else if (name == "CALLENDED" && call != nullptr) {
        CallEnded(call->key);
    } else if (name == "CALLPROFILEUPDATE") {
        if (const auto* update = dynamic_cast<const CallProfileUpdateEvent*>(event.get())) {
            if (const int32_t line = lines_.FindByKey(update->key); line >= 0) {
                lines_[line].display_name = update->name;
            }
        }
        Render();
    }
}

bool CallScreen::RefuseNewCall(const std::string* cid, bool telephone, int32_t line) {
    struct Refusal {
        bool applies;
        int32_t message;
        bool warning;
    };
    const Refusal refusals[] = {
        {core_.IsCallRecording(), 10071, true},
        {core_.IsRecordingVoicemail(), 10072, false},
        {core_.HoldsConference(), 10067, false},
        {cid != nullptr && core_.HasCallWith(*cid), 10073, false},
        {lines_.AnyActive(), 10068, false},
        {lines_.AnyCalling(), 10074, false},
        {telephone && lines_.HasTelephoneLine(), 10315, false},
        // A held call keeps its line: the engine is not asked for a call that no line could show.
        {line >= 0 ? !lines_.IsFree(line) : lines_.FindFree() < 0, 10074, false},
    };
    for (const Refusal& refusal : refusals) {
        if (refusal.applies) {
            if (refusal.warning) {
                ShowWarning(refusal.message);
            } else {
                ShowError(refusal.message);
            }
            return true;
        }
    }
    return false;
}

void CallScreen::MakeCall(uint32_t line_number, const std::string& cid) {
    const int32_t line = line_number == 1 || line_number == 2
                             ? static_cast<int32_t>(line_number) - 1
                             : lines_.FindFree();
    if (RefuseNewCall(&cid, false, line_number == 1 || line_number == 2 ? line : -1)) {
        return;
    }
    std::string name;
    std::string provider_id;
    {
        const ContactBook::Reader contacts = core_.ReadContacts();
        if (const ContactRecord* contact = contacts.FindContactByCid(cid)) {
            name = contact->first_name + " " + contact->last_name;
        } else {
            // A SIP contact, called through its provider account.
            const ProviderEntry* entry = nullptr;
            const SipContact* sip = FindPhoneContact(contacts, cid, entry);
            if (sip == nullptr) {
                ShowError(kMakeCallFailedId);
                return;
            }
            name = sip->address + "@" + entry->server_host;
            provider_id = sip->pid;
        }
    }
    std::string key;
    const bool placed = provider_id.empty() ? core_.CallContact(key, cid)
                                            : core_.CallSipContact(key, cid, provider_id);
    if (!placed) {
        // The box's loop may close the call window.
        const LifeMark::Watch watch = LifeWatch();
        ShowError(kMakeCallFailedId);
        if (!watch.Gone()) {
            Render();
        }
        return;
    }
    Placed(line, key, name, cid, false);
    // Only calls between users are enciphered.
    lines_[line].secure = provider_id.empty();
    Render();
}

void CallScreen::Placed(int32_t index, const std::string& key, const std::string& name,
                        const std::string& party, bool telephone) {
    CallLine& line = lines_[index];
    line = CallLine{};
    line.key = key;
    line.state = LINE_CALLING;
    line.display_name = name;
    line.party = party;
    line.secure = !telephone;
    line.telephone = telephone;
    current_line_ = index;
    core_.SetLastCalled(party);
    core_.PauseVoiceCommands();
}

void CallScreen::CallPstn(const std::string& number) {
    if (IsEmergencyNumber(number)) {
        ShowWarning(kEmergencyId);
        return;
    }
    dial_requested_ = true;
    OnSubmit({{"number", number}});
}

void CallScreen::OnSubmit(const FormValues& fields) {
    const auto number = fields.find("number");
    dial_number_ = number != fields.end() ? number->second : std::string();
    if (dial_number_.empty()) {
        dial_requested_ = false;
        return;
    }
    if (dial_requested_) {
        Dial(true);
    }
    dial_requested_ = false;
}

void CallScreen::StartConference(const std::vector<std::string>& cids) {
    const int32_t index = lines_.FindFree();
    if (index < 0 || !core_.StartConference(cids)) {
        ShowError(kConferenceFailedId);
        return;
    }
    std::vector<std::string> names;
    {
        const ContactBook::Reader contacts = core_.ReadContacts();
        for (const std::string& cid : cids) {
            if (const ContactRecord* contact = contacts.FindContactByCid(cid)) {
                names.push_back(contact->first_name + " " + contact->last_name);
            }
        }
    }
    CallLine& line = lines_[index];
    line = CallLine{};
    line.state = LINE_ACTIVE;
    line.conference_host = true;
    line.participants = std::move(names);
    current_line_ = index;
    MakeTimer();
    StartLineTimer(index);
    core_.PauseVoiceCommands();
    Render();
}

void CallScreen::ConferenceEnded() {
    lines_.Reset(0);
    StopLineTimer(0);
    if (current_line_ == 0) {
        current_line_ = -1;
    }
    core_.ResumeVoiceCommands();
    Render();
}

void CallScreen::NewCall(CoreEvent& event) {
    const auto* call = dynamic_cast<const NewCallEvent*>(&event);
    if (call == nullptr) {
        return;
    }
    incoming_ = {call->key, call->peer_id, call->name, call->participants};
    incoming_accept_data_ = call->key + "|" + call->peer_id + "|" + call->name + "|";
    for (const std::string& participant : call->participants) {
        incoming_accept_data_ += participant + "|";
    }
    incoming_pending_ = true;
    dial_requested_ = false;
    dial_number_.clear();
    core_.PauseVoiceCommands();
    Render();
}

void CallScreen::CallConnected(const std::string& key) {
    if (const int32_t line = lines_.FindByKey(key); line >= 0) {
        lines_[line].state = LINE_ACTIVE;
        current_line_ = line;
        // The timer shows with its line, before it starts.
        MakeTimer();
        StartLineTimer(line);
    }
    Render();
}

void CallScreen::CallOnHold(const std::string& key) {
    if (const int32_t line = lines_.FindByKey(key); line >= 0) {
        lines_[line].state = LINE_ON_HOLD;
        lines_[line].held = true;
        lines_[line].muted = false;
    }
    Render();
}

void CallScreen::CallEnded(const std::string& key) {
    if (const int32_t line = lines_.FindByKey(key); line >= 0) {
        if (lines_[line].telephone) {
            core_.RequestBalance();
        }
        lines_.Reset(line);
        StopLineTimer(line);
        if (current_line_ == line) {
            current_line_ = -1;
        }
    }
    if (incoming_pending_ && incoming_.key == key) {
        incoming_ = {};
        incoming_accept_data_.clear();
        incoming_pending_ = false;
    }
    core_.ResumeVoiceCommands();
    Render();
}

}  // namespace torvex
