#include "shell/prefs_screen.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <initializer_list>
#include <utility>

#include "foundation/html_escape.h"
#include "foundation/message_strings.h"
#include "foundation/text_helpers.h"
#include "shell/page_fill.h"

namespace torvex {
namespace {

constexpr uint32_t kWidth = 750;
constexpr uint32_t kHeight = 520;
constexpr char kForm[] = "prefs";
constexpr int32_t kFirstTitleId = 10232;
constexpr int32_t kFirstPictureNameId = 10240;
constexpr int32_t kStockPictures = 28;

struct TabInfo {
    const char* word;  // the link word and the value of the form field "hidden"
    const char* page;
    const char* highlight;
};
constexpr std::array<TabInfo, 6> kTabs = {{
    {"GENERAL", "PREFERENCESG.HTM", ":BGG:"},
    {"NETWORK", "PREFERENCESN.HTM", ":BGN:"},
    {"WEATHER", "PREFERENCESW.HTM", ":BGW:"},
    {"SMS", "PREFERENCESS.HTM", ":BGS:"},
    {"SIP", "PREFERENCESP.HTM", ":BGP:"},
    {"PROFILE", "PREFERENCESF.HTM", ":BGF:"},
}};

// The settings Ok stores, in the order it stores them.
constexpr std::array<const char*, 11> kSettingOrder = {
    "DCCO", "WCSM", "PSCO", "ICOS", "AIMS", "ICAO", "IDSL", "IDST", "IDMN", "IDND", "RCVD"};

constexpr char kMinutes[][3] = {"5", "10", "15", "20", "30", "45", "60"};

// What may not be typed: a provider address keeps letters, digits, "-", "." and "_"; a cell
// number only digits; names and SIP credentials no markup characters.
constexpr char kProviderRejects[] = " !\"#$%&'()*+,/:;<=>?@[\\]^`{|}~";
constexpr char kMarkupRejects[] = "<>/\"";

std::string CellRejects() {
    std::string rejects;
    for (char c = 0x20; c < 0x7F; ++c) {
        if (c < '0' || c > '9') {
            rejects += c;
        }
    }
    return rejects;
}

// The leading decimal number of the text, 0 when it starts with none.
int32_t LeadingNumber(const std::string& text) {
    return static_cast<int32_t>(std::strtol(text.c_str(), nullptr, 10));
}

std::string Escaped(std::string_view text) {
    return HtmlEscape(text, true);
}

std::string OneOrZero(bool on) {
    return on ? "1" : "0";
}

// Marks the placeholder of the value's index and clears the others; a value with no index of
// its own leaves them all.
void MarkOne(std::string& page, const std::string& value, std::initializer_list<const char*> marks,
             const char* word = "checked") {
    const int32_t chosen = LeadingNumber(value);
    if (chosen < 0 || chosen >= static_cast<int32_t>(marks.size())) {
        return;
    }
    int32_t index = 0;
    for (const char* mark : marks) {
        ReplaceAll(page, mark, index == chosen ? word : "");
        ++index;
    }
}

void MarkUnlessZero(std::string& page, const char* mark, const std::string& value) {
    ReplaceAll(page, mark, value == "0" ? "" : "checked");
}

}  // namespace

PrefsScreen::PrefsScreen(PrefsCore& core, TemplateSource templates)
    : core_(core), templates_(std::move(templates)) {
    width_ = kWidth;
    height_ = kHeight;
    double_click_ = core_.Setting("DCCO");
    message_sound_ = core_.Setting("WCSM");
    online_alert_ = core_.Setting("PSCO");
    connection_speed_ = core_.Setting("ICOS");
    received_folder_ = core_.Setting("RCVD");
    save_conversations_ = core_.Setting("AIMS");
    idle_option_ = core_.Setting("IDSL");
    idle_presence_ = core_.Setting("IDST");
    idle_minutes_ = core_.Setting("IDMN");
    do_not_disturb_ = OneOrZero(core_.DoNotDisturb());
    ReadSmsValues();
    ReadSipValues();
    station_ = core_.Setting("ICAO");
    if (!station_.empty()) {
        country_name_ = core_.StationCountryName(station_);
        country_code_ = core_.StationCountry(station_);
        letter_ = ToUpper(country_name_.substr(0, 1));
    }
    const AccountProfile profile = core_.Profile();
    first_name_ = profile.first_name;
    last_name_ = profile.last_name;
    display_name_ = profile.display_name;
    gender_ = std::to_string(profile.gender);
    picture_ = profile.picture_id;
    subscriptions_ = {"ADDSIPPROVIDER", "UPDSIPPROVIDER", "SETSMS", "UPDATEPROFILE", "SHOWWEATHER"};
    AddInputFilter(kForm, "provider", kProviderRejects);
    AddInputFilter(kForm, "cell", CellRejects());
    for (const char* field : {"user", "password", "fn", "ln", "dn"}) {
        AddInputFilter(kForm, field, kMarkupRejects);
    }
}

void PrefsScreen::ReadSmsValues() {
    const PrefsSmsValues sms = core_.SmsValues();
    cell_number_ = sms.cell_number;
    provider_address_ = sms.other_provider;
    sms_provider_ = std::to_string(sms.provider);
    allow_sms_ = OneOrZero(sms.allow);
}

void PrefsScreen::ReadSipValues() {
    provider_types_ = core_.ProviderTypes();
    const std::optional<ProviderAccount> account = core_.FirstProviderAccount();
    has_account_ = account.has_value();
    if (!account) {
        provider_type_ = provider_types_.empty() ? std::string() : provider_types_.front();
        return;
    }
    provider_type_ = account->apid;
    stored_user_ = account->user_name;
    stored_password_ = account->password;
    stored_account_id_ = account->pid;
    stored_connect_ = account->connect_at_sign_in != 0;
    user_ = stored_user_;
    // The page never carries the stored password: an empty field stands for it.
    password_.clear();
    connect_ = OneOrZero(stored_connect_);
}

const std::string& PrefsScreen::EffectivePassword() const {
    return password_.empty() ? stored_password_ : password_;
}

void PrefsScreen::GetStockPictureName(int32_t picture, std::string& out) {
    if (picture >= 0 && picture < kStockPictures) {
        out = GetString(kFirstPictureNameId + picture);
    }
}

void PrefsScreen::Render() {
    std::string head;
    templates_("PREFERENCES1.HTM", head);
    for (int32_t tab = 0; tab < static_cast<int32_t>(kTabs.size()); ++tab) {
        ReplaceAll(head, kTabs[tab].highlight, tab == tab_ ? "bgcolor=\"#CCFF99\"" : "");
    }
    ReplaceAll(head, ":TITLE:", Escaped(GetString(kFirstTitleId + tab_)));
    std::string tail;
    templates_("PREFERENCES2.HTM", tail);
    page_text_ = head + FillTab() + tail;
    Redraw();
}

std::string PrefsScreen::FillTab() const {
    std::string page;
    templates_(kTabs[tab_].page, page);
    switch (tab_) {
        case kGeneral:
            return FillGeneral(std::move(page));
        case kNetwork:
            MarkOne(page, connection_speed_, {":ICS0:", ":ICS1:", ":ICS2:", ":ICS3:", ":ICS4:"});
            return FillPlaceholders(
                page, {{":RCVD:", Escaped(received_folder_)},
                       {":DEFAULTRCVD:", Escaped(core_.DefaultReceivedFilesFolder())}});
        case kWeather:
            return FillWeather(std::move(page));
        case kSms:
            return FillSms(std::move(page));
        case kSip:
            return FillSip(std::move(page));
        default:
            return FillProfile(std::move(page));
    }
}

std::string PrefsScreen::FillGeneral(std::string page) const {
    MarkOne(page, double_click_, {":DBL0:", ":DBL1:"});
    MarkOne(page, online_alert_, {":ALERT0:", ":ALERT1:", ":ALERT2:"});
    MarkUnlessZero(page, ":IMRECV:", message_sound_);
    MarkUnlessZero(page, ":DND:", do_not_disturb_);
    MarkUnlessZero(page, ":AUTOIMSAVE:", save_conversations_);
    MarkUnlessZero(page, ":IDLEOPTION:", idle_option_);
    MarkOne(page, idle_presence_, {":IDLEAWAY:", ":IDLEBUSY:", ":IDLEHIDE:"});
    const int32_t minutes = LeadingNumber(idle_minutes_);
    bool offered = false;
    for (const char* choice : kMinutes) {
        offered = offered || std::atoi(choice) == minutes;
    }
    if (offered) {
        for (const char* choice : kMinutes) {
            ReplaceAll(page, std::string(":MIN") + choice + ":",
                       std::atoi(choice) == minutes ? "selected" : "");
        }
    }
    return page;
}

std::string PrefsScreen::FillWeather(std::string page) const {
    std::string alphabet;
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        const std::string word(1, letter);
        if (letter == 'X') {
            alphabet += "X&nbsp;";
            continue;
        }
        const bool chosen = !letter_.empty() && letter_[0] == letter;
        alphabet += "<a href=\"" + word + "\">" +
                    (chosen ? "<strong>" + word + "</strong>" : word) + "</a>&nbsp;";
    }
    std::string countries;
    for (const auto& [code, name] : core_.WeatherCountries()) {
        if (!StartsWith(name, letter_)) {
            continue;
        }
        const std::string text =
            code == country_code_ ? "<strong>" + Escaped(name) + "</strong>" : Escaped(name);
        countries += "<a href=\"CY:" + Escaped(code) + "\" title=\"" + Escaped(name) + "\">" +
                     text + "</a>&nbsp;&nbsp;";
    }
    std::string cities;
    for (const auto& [code, place] : core_.CountryStations(country_code_)) {
        if (code.empty()) {
            continue;
        }
        cities += "<option value=\"" + Escaped(code) + "\"" +
                  (code == station_ ? " selected" : "") + ">" + Escaped(place) + "</option>";
    }
    ReplaceAll(page, ":ALPHABET:", alphabet);
    ReplaceAll(page, ":COUNTRIES:", countries);
    ReplaceAll(page, ":CITIES:", cities);
    return page;
}

std::string PrefsScreen::FillSms(std::string page) const {
    ReplaceAll(page, ":ALLOWSMS:", allow_sms_ == "1" ? "checked" : "");
    std::string options;
    if (sms_provider_ == "-2") {
        options += "<option value=\"-2\" selected>No Provider Set</option>";
    }
    for (const auto& [number, name] : core_.SmsProviders()) {
        const std::string value = std::to_string(number);
        options += "<option value=\"" + value + "\"" + (value == sms_provider_ ? " selected" : "") +
                   ">" + Escaped(name) + "</option>";
    }
    ReplaceAll(page, ":OPTIONS:", options);
    ReplaceAll(page, ":CELL:", Escaped(cell_number_));
    ReplaceAll(page, ":OTHER:", Escaped(provider_address_));
    return page;
}

std::string PrefsScreen::FillSip(std::string page) const {
    // An account stays with its provider; a new one takes one of the providers offered, and
    // without any there is nothing to fill in.
    std::string options;
    if (has_account_) {
        options = "<option selected>" + Escaped(provider_type_) + "</option>";
    } else {
        for (const std::string& type : provider_types_) {
            options += "<option value=\"" + Escaped(type) + "\"" +
                       (type == provider_type_ ? " selected" : "") + ">" + Escaped(type) +
                       "</option>";
        }
    }
    if (options.empty()) {
        options = "<option selected>No SIP provider is offered</option>";
    }
    const bool locked = !has_account_ && provider_types_.empty();
    ReplaceAll(page, ":PROVIDERS:", options);
    ReplaceAll(page, ":SIPLOCK:", has_account_ || locked ? "disabled" : "");
    ReplaceAll(page, ":FIELDLOCK:", locked ? "disabled" : "");
    ReplaceAll(page, ":UNAME:", Escaped(user_));
    ReplaceAll(page, ":PASWD:", "");
    ReplaceAll(page, ":YES:", connect_ == "1" ? "checked" : "");
    ReplaceAll(page, ":NO:", connect_ == "1" ? "" : "checked");
    return page;
}

std::string PrefsScreen::FillProfile(std::string page) const {
    ReplaceAll(page, ":FNAME:", Escaped(first_name_));
    ReplaceAll(page, ":LNAME:", Escaped(last_name_));
    ReplaceAll(page, ":DNAME:", Escaped(display_name_));
    MarkOne(page, gender_, {":O0:", ":O1:", ":O2:"}, "selected");
    std::string name;
    GetStockPictureName(picture_, name);
    ReplaceAll(page, ":IMAGENAME:", Escaped(name));
    ReplaceAll(page, ":IMAGE:", "Stock/stock image " + std::to_string(picture_));
    return page;
}

bool PrefsScreen::OnLink(const std::string& href) {
    for (int32_t tab = 0; tab < static_cast<int32_t>(kTabs.size()); ++tab) {
        if (href == kTabs[tab].word) {
            if (tab != tab_) {
                tab_ = tab;
                // The visible tab's fields are taken in before the new tab is drawn.
                SubmitForm(kForm);
            }
            return true;
        }
    }
    if (href.size() == 1) {
        if (href != letter_) {
            letter_ = href;
            for (const auto& [code, name] : core_.WeatherCountries()) {
                if (StartsWith(name, letter_)) {
                    country_code_ = code;
                    break;
                }
            }
            Render();
        }
        return true;
    }
    if (href.starts_with("CY")) {
        const std::string code = href.size() > 3 ? href.substr(3) : std::string();
        if (code != country_code_) {
            country_code_ = code;
            Render();
        }
        return true;
    }
    if (href == "NEXT") {
        picture_ = picture_ + 1 >= kStockPictures ? 0 : picture_ + 1;
        Render();
        return true;
    }
    if (href == "PREVIOUS") {
        picture_ = picture_ - 1 < 0 ? kStockPictures - 1 : picture_ - 1;
        Render();
        return true;
    }
    return false;
}

void PrefsScreen::OnSubmit(const FormValues& fields) {
    std::map<std::string, std::string*> values = {
        {"doubleclick", &double_click_},
        {"online", &online_alert_},
        {"idle", &idle_presence_},
        {"minutes", &idle_minutes_},
        {"ics", &connection_speed_},
        {"rcvd", &received_folder_},
        {"city", &station_},
        {"cell", &cell_number_},
        {"company", &sms_provider_},
        {"provider", &provider_address_},
        {"user", &user_},
        {"connect", &connect_},
        {"fn", &first_name_},
        {"ln", &last_name_},
        {"dn", &display_name_},
        {"gender", &gender_},
    };
    std::map<std::string, std::string*> checkboxes = {
        {"immessage", &message_sound_},      {"dnd", &do_not_disturb_},
        {"imhistory", &save_conversations_}, {"idleoption", &idle_option_},
        {"allowsms", &allow_sms_},
    };
    std::string submitted_tab;
    for (const auto& [name, value] : fields) {
        if (name == "hidden") {
            submitted_tab = value;
        } else if (name == "sip") {
            // Only a provider offered, and only for a new account.
            if (!has_account_ && std::find(provider_types_.begin(), provider_types_.end(), value) !=
                                     provider_types_.end()) {
                provider_type_ = value;
            }
        } else if (name == "password") {
            // An empty field keeps what was typed before, or else the stored password.
            if (!value.empty()) {
                password_ = value;
            }
        } else if (auto field = values.find(name); field != values.end()) {
            *field->second = value;
        } else if (auto box = checkboxes.find(name); box != checkboxes.end()) {
            *box->second = "1";
        }
    }
    // An unticked checkbox is not submitted at all.
    if (submitted_tab == "GENERAL") {
        for (const char* name : {"immessage", "dnd", "imhistory", "idleoption"}) {
            if (!fields.contains(name)) {
                *checkboxes[name] = "0";
            }
        }
    } else if (submitted_tab == "SMS" && !fields.contains("allowsms")) {
        allow_sms_ = "0";
    }
    if (submit_requested_ != 0) {
        submit_requested_ = 0;
        Render();
        return;
    }
    Apply();
}

void PrefsScreen::Apply() {
    sms_failed_ = sip_failed_ = profile_failed_ = false;
    const PrefsSmsValues sms = core_.SmsValues();
    const bool sms_changed =
        !(cell_number_ == sms.cell_number && LeadingNumber(sms_provider_) == sms.provider &&
          provider_address_ == sms.other_provider && allow_sms_ == OneOrZero(sms.allow));
    // Without a provider offered there is no account to add.
    const bool sip_changed = (has_account_ || !provider_type_.empty()) &&
                             !(user_ == stored_user_ && EffectivePassword() == stored_password_ &&
                               connect_ == OneOrZero(stored_connect_));
    const AccountProfile profile = core_.Profile();
    const bool profile_changed =
        !(first_name_ == profile.first_name && last_name_ == profile.last_name &&
          display_name_ == profile.display_name && LeadingNumber(gender_) == profile.gender &&
          picture_ == profile.picture_id);
    if (Refuses(sms_changed, sip_changed, profile_changed)) {
        return;
    }
    const std::map<std::string, const std::string*> stored = {
        {"DCCO", &double_click_},     {"WCSM", &message_sound_},      {"PSCO", &online_alert_},
        {"ICOS", &connection_speed_}, {"AIMS", &save_conversations_}, {"ICAO", &station_},
        {"IDSL", &idle_option_},      {"IDST", &idle_presence_},      {"IDMN", &idle_minutes_},
        {"IDND", &do_not_disturb_},   {"RCVD", &received_folder_}};
    for (const char* name : kSettingOrder) {
        core_.SaveUserSettings(name, *stored.at(name));
    }
    core_.SetDoNotDisturb(do_not_disturb_ == "1");
    if (sms_changed) {
        pending_["SETSMS"];
        if (core_.SetSmsSettings(allow_sms_ == "1", LeadingNumber(sms_provider_), cell_number_,
                                 provider_address_)) {
            ShowProcessing();
        } else {
            pending_.erase("SETSMS");
        }
    }
    if (sip_changed) {
        const char* name = has_account_ ? "UPDSIPPROVIDER" : "ADDSIPPROVIDER";
        pending_[name];
        const bool queued = has_account_
                                ? core_.ModifyProviderAccount(stored_account_id_, user_,
                                                              EffectivePassword(), connect_ == "1")
                                : core_.AddProviderAccount(provider_type_, user_,
                                                           EffectivePassword(), connect_ == "1");
        if (queued) {
            ShowProcessing();
        } else {
            pending_.erase(name);
        }
    }
    if (profile_changed) {
        pending_["UPDATEPROFILE"];
        core_.UpdateProfile({{"fname", first_name_},
                             {"lname", last_name_},
                             {"email", profile.email},
                             {"dname", display_name_},
                             {"gender", gender_},
                             {"pictureid", std::to_string(picture_)},
                             {"flagEmailChanged", "0"}});
        ShowProcessing();
    }
    if (!sms_changed && !sip_changed && !profile_changed) {
        core_.RestartIdleTimer();
        CloseFrame();
    }
}

bool PrefsScreen::Refuses(bool sms_changed, bool sip_changed, bool profile_changed) {
    if (sms_changed && cell_number_.empty()) {
        Warn(kSms, 10109);
    } else if (sms_changed && sms_provider_ == "-1" && provider_address_.empty()) {
        Warn(kSms, 10110);
    } else if (sip_changed && user_.empty()) {
        Warn(kSip, 10111);
    } else if (sip_changed && EffectivePassword().empty()) {
        Warn(kSip, 10112);
    } else if (profile_changed && first_name_.empty()) {
        Warn(kProfile, 10113);
    } else if (profile_changed && last_name_.empty()) {
        Warn(kProfile, 10114);
    } else if (profile_changed && display_name_.empty()) {
        Warn(kProfile, 10115);
    } else {
        return false;
    }
    return true;
}

void PrefsScreen::Warn(Tab tab, int32_t message_id) {
    if (tab_ != tab) {
        tab_ = tab;
        Render();
    }
    ShowWarning(message_id);
}

void PrefsScreen::OnEvent(const std::string& name, uint32_t /*a*/, uint32_t b,
                          platform::Payload& /*payload*/) {
    if (name == "SHOWWEATHER") {
        if (tab_ != kWeather) {
            tab_ = kWeather;
            SubmitForm(kForm);
        }
        return;
    }
    const bool ok = b != 0;
    if (!ok) {
        if (name == "SETSMS") {
            sms_failed_ = true;
        } else if (name == "UPDATEPROFILE") {
            profile_failed_ = true;
        } else {
            sip_failed_ = true;
        }
    }
    pending_.erase(name);
    if (!pending_.empty()) {
        return;
    }
    HideProcessing();
    Finish();
}

void PrefsScreen::ApplyProfile() {
    core_.UpdateOwnProfile(core_.Profile().email, first_name_, last_name_, display_name_,
                           static_cast<uint16_t>(LeadingNumber(gender_)), picture_);
    core_.NotifyProfileUpdated();
}

void PrefsScreen::Finish() {
    if (!sms_failed_ && !sip_failed_ && !profile_failed_) {
        ApplyProfile();
    } else {
        // What the service took is read back, so the core's copy is shown next time.
        if (!sip_failed_) {
            ReadSipValues();
        }
        if (!sms_failed_) {
            ReadSmsValues();
        }
        if (!profile_failed_) {
            ApplyProfile();
        }
        const LifeMark::Watch watch = LifeWatch();
        ShowError(GetString(10148, sms_failed_ ? GetString(10151) : "",
                            sip_failed_ ? GetString(10150) : "",
                            profile_failed_ ? GetString(10149) : ""));
        if (watch.Gone()) {
            return;
        }
        Render();
    }
    core_.RestartIdleTimer();
    CloseFrame();
}

}  // namespace torvex
