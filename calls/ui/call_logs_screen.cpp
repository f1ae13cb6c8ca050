#include "calls/ui/call_logs_screen.h"

#include <cstdio>
#include <utility>

#include "foundation/html_escape.h"
#include "foundation/message_strings.h"
#include "foundation/text_helpers.h"
#include "platform/message_box.h"
#include "shell/page_fill.h"

namespace torvex {
namespace {

constexpr uint32_t kFrameWidth = 770;
constexpr uint32_t kFrameHeight = 500;
constexpr int32_t kCannotCallId = 10065;
constexpr int32_t kDeleteAllQuestionId = 10132;
constexpr int32_t kKindTextIds[] = {10185, 10186, 10187};
constexpr const char* kKindPictures[] = {"outgoing", "incoming", "missed"};
constexpr int32_t kHoursId = 10279;
constexpr int32_t kMinutesId = 10280;
constexpr int32_t kSecondsId = 10281;
constexpr int32_t kBarCells = 20;

std::string Number(int32_t value) {
    return std::to_string(value);
}

bool KnownKind(int32_t kind) {
    return kind >= kCallOutgoing && kind <= kCallMissed;
}

// A kind's share of all calls in per cent, 0 when there are none.
float Share(int32_t count, int32_t total) {
    return total == 0 ? 0.0f : static_cast<float>(count) / static_cast<float>(total) * 100.0f;
}

std::string ShareText(float share) {
    char text[32];
    std::snprintf(text, sizeof text, "%0.2f&#37;", static_cast<double>(share));
    return text;
}

// Twenty cells, a lit one for every whole five per cent of the share.
std::string Bar(float share, const char* lit_picture) {
    const int32_t lit = static_cast<int32_t>(share) / 5;
    std::string cells;
    for (int32_t cell = 0; cell < kBarCells; ++cell) {
        cells += "<td class=\"cell\" width=\"15\" align=\"center\" valign=\"middle\">";
        cells += cell < lit ? std::string("<img src=\":IMAGES:/") + lit_picture +
                                  "\" width=\"15\" height=\"15\" border=\"0\">"
                            : std::string(
                                  "<img src=\":IMAGES:/square_white.bmp\" width=\"15\" "
                                  "height=\"15\" transparent-color=\"white\">");
        cells += "</td>";
    }
    return cells;
}

}  // namespace

std::string CallDurationText(int32_t seconds) {
    const int32_t minutes_total = seconds / 60;
    char text[96];
    std::snprintf(text, sizeof text, "%02d%s %02d%s %02d%s", minutes_total / 60,
                  GetString(kHoursId).c_str(), minutes_total % 60, GetString(kMinutesId).c_str(),
                  seconds % 60, GetString(kSecondsId).c_str());
    return text;
}

CallLogsScreen::CallLogsScreen(CallLogsCore& core, TemplateSource templates)
    : core_(core), templates_(std::move(templates)) {
    width_ = kFrameWidth;
    height_ = kFrameHeight;
    subscriptions_ = {"NOTIFYCALLLOG"};
    if (!core_.CallLogsLoaded()) {
        core_.RequestCallLogs();
    }
}

std::string CallLogsScreen::Template(std::string_view name) const {
    std::string text;
    if (templates_) {
        templates_(name, text);
    }
    return text;
}

void CallLogsScreen::Render() {
    const CallLogCounts counts = core_.Counts();
    std::string page =
        FillPlaceholders(Template("CALLLOGS1.HTM"),
                         {{":OUT:", Number(counts.outgoing)},
                          {":IN:", Number(counts.incoming)},
                          {":MISS:", Number(counts.missed)},
                          {":TOT:", Number(counts.outgoing + counts.incoming + counts.missed)}});
    page += Rows();
    page += Distribution(counts);
    ReplaceImagesPath(page);
    page_text_ = std::move(page);
    Redraw();
}

std::string CallLogsScreen::Rows() const {
    const std::string row = Template("CALLLOGS2.HTM");
    std::string rows;
    for (const CallLogEntry& entry : core_.CopyCallLogs()) {
        const bool known = KnownKind(entry.type);
        const size_t kind = static_cast<size_t>(entry.type);
        rows += FillPlaceholders(row,
                                 {{":IMG:", known ? kKindPictures[kind] : ""},
                                  {":TYPE:", known ? GetString(kKindTextIds[kind]) : std::string()},
                                  {":DUR:", CallDurationText(entry.duration)},
                                  {":DATE:", HtmlEscape(entry.time, false)},
                                  {":WHO:", HtmlEscape(entry.who, true)},
                                  {":ID:", HtmlEscape(entry.id, true)}});
    }
    return rows;
}

std::string CallLogsScreen::Distribution(const CallLogCounts& counts) const {
    const int32_t total = counts.outgoing + counts.incoming + counts.missed;
    const float outgoing = Share(counts.outgoing, total);
    const float incoming = Share(counts.incoming, total);
    const float missed = Share(counts.missed, total);
    return FillPlaceholders(Template("CALLLOGS3.HTM"),
                            {{":OUTP:", ShareText(outgoing)},
                             {":INP:", ShareText(incoming)},
                             {":MISSP:", ShareText(missed)},
                             {":BAROUT:", Bar(outgoing, "square_blue.bmp")},
                             {":BARIN:", Bar(incoming, "square_green.bmp")},
                             {":BARMISS:", Bar(missed, "square_orange.bmp")}});
}

bool CallLogsScreen::OnLink(const std::string& href) {
    if (href.starts_with("C:")) {
        CallBack(href.substr(2));
        return true;
    }
    if (href.starts_with("D:")) {
        // An empty id names no entry.
        if (href.size() > 2) {
            core_.RequestDeleteCallLog(href.substr(2));
        }
        return true;
    }
    if (href == "DELALL") {
        if (AskYesNo(kDeleteAllQuestionId) == platform::kAnswerYes) {
            core_.RequestDeleteCallLogs();
        }
        return true;
    }
    return false;
}

void CallLogsScreen::CallBack(const std::string& party) {
    if (IsAllDigits(party)) {
        if (!party.empty()) {
            core_.CallNumber(party);
        }
        return;
    }
    if (const std::optional<std::string> target = core_.FindCallTarget(party)) {
        core_.CallContact(*target);
    } else {
        ShowWarning(kCannotCallId);
    }
}

void CallLogsScreen::OnEvent(const std::string& name, uint32_t /*a*/, uint32_t /*b*/,
                             platform::Payload& /*payload*/) {
    if (name == "NOTIFYCALLLOG") {
        Render();
    }
}

}  // namespace torvex
