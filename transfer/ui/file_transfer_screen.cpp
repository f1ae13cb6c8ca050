#include "transfer/ui/file_transfer_screen.h"

#include <algorithm>
#include <utility>

#include "foundation/html_escape.h"
#include "foundation/message_strings.h"
#include "foundation/text_helpers.h"
#include "shell/page_fill.h"
#include "transfer/file_send_rule.h"
#include "transfer/file_transfer_documents.h"
#include "transfer/transfer_commands.h"
#include "transfer/xfer_pacer.h"

namespace torvex {
namespace {

constexpr int32_t kBytesId = 10020;
constexpr int32_t kKilobytesId = 10021;
constexpr int32_t kMegabytesId = 10022;
constexpr int32_t kAcceptId = 10171;
constexpr int32_t kRejectId = 10173;
constexpr int32_t kHiddenId = 10268;
constexpr int32_t kMaxTransfersId = 10269;
constexpr int32_t kSendFileTitleId = 10271;
constexpr int32_t kWaitingId = 10295;
constexpr int32_t kSendingId = 10296;
constexpr int32_t kDoneId = 10297;
constexpr int32_t kCancelledId = 10298;
constexpr int32_t kIncomingId = 10299;
constexpr int32_t kReceivingId = 10300;
constexpr int32_t kOpenId = 10301;
constexpr int32_t kCancelId = 10302;
constexpr int32_t kClearId = 10303;
constexpr int32_t kTransferredId = 10304;
constexpr int32_t kScanningId = 10328;
constexpr int32_t kVirusFoundId = 10329;
constexpr int32_t kUnscannedId = 10331;
constexpr int32_t kNotScannedId = 10375;
constexpr int32_t kSendAnywayId = 10376;
constexpr int32_t kPaceId = 10377;

constexpr uint32_t kFrameWidth = 600;
constexpr uint32_t kFrameHeight = 600;

enum class Actions { kNone, kCancel, kOpenAndClear, kClear, kAcceptAndReject, kSendAnywayAndClear };

// How a row of a direction and state looks.
struct RowLook {
    const char* image;
    int32_t activity;  // 0: none
    Actions actions;
};

// The row table: direction, a range of states, and their look; any other pair shows nothing.
struct RowRule {
    int32_t direction;
    int32_t first_state;
    int32_t last_state;
    RowLook look;
};

constexpr RowRule kRowRules[] = {
    {kTransferSending, FTS_WAITING, FTS_WAITING, {"f_wait.png", kWaitingId, Actions::kCancel}},
    {kTransferSending, FTS_RUNNING, FTS_RUNNING, {"f_send.png", kSendingId, Actions::kCancel}},
    {kTransferSending, FTS_DONE, FTS_DONE, {"f_done.png", kDoneId, Actions::kOpenAndClear}},
    {kTransferSending, FTS_ENDED, FTS_FAILED, {"f_fail.png", kCancelledId, Actions::kOpenAndClear}},
    {kTransferSending, FTS_SCANNING, FTS_SCANNING, {"f_vscan.png", kScanningId, Actions::kNone}},
    {kTransferSending, FTS_VIRUS, FTS_VIRUS, {"f_vfound.png", kVirusFoundId, Actions::kClear}},
    {kTransferSending,
     FTS_NOT_SCANNED,
     FTS_NOT_SCANNED,
     {"f_vscan.png", kNotScannedId, Actions::kSendAnywayAndClear}},
    {kTransferReceiving,
     FTS_WAITING,
     FTS_WAITING,
     {"f_wait.png", kIncomingId, Actions::kAcceptAndReject}},
    {kTransferReceiving, FTS_RUNNING, FTS_RUNNING, {"f_recv.png", kReceivingId, Actions::kCancel}},
    {kTransferReceiving, FTS_DONE, FTS_DONE, {"f_done.png", kDoneId, Actions::kOpenAndClear}},
    // A file that was not received has nothing left to open.
    {kTransferReceiving, FTS_ENDED, FTS_FAILED, {"f_fail.png", kCancelledId, Actions::kClear}},
};

RowLook LookOf(int32_t direction, int32_t state) {
    for (const RowRule& rule : kRowRules) {
        if (rule.direction == direction && state >= rule.first_state && state <= rule.last_state) {
            return rule.look;
        }
    }
    return {"", 0, Actions::kNone};
}

std::string Escaped(std::string_view text) {
    return HtmlEscape(text, true);
}

// One link of the actions: its word and the FID, a tooltip naming the file, and its content.
std::string Link(std::string_view word, const std::string& fid, int32_t tooltip_id,
                 const std::string& file, const std::string& content) {
    return "<a href=\"" + std::string(word) + Escaped(fid) + "\" title=\"" +
           Escaped(GetString(tooltip_id) + " " + file) + "\">" + content + "</a>";
}

std::string ActionsText(Actions actions, const std::string& fid, const std::string& file) {
    const std::string clear = Link("RE:", fid, kClearId, file, Escaped(GetString(kClearId)));
    switch (actions) {
        case Actions::kCancel:
            return Link("CA:", fid, kCancelId, file, Escaped(GetString(kCancelId)));
        case Actions::kOpenAndClear:
            return Link("OP:", fid, kOpenId, file, Escaped(GetString(kOpenId))) +
                   "&nbsp;&nbsp;|&nbsp;&nbsp;" + clear;
        case Actions::kClear:
            return clear;
        case Actions::kSendAnywayAndClear:
            return Link("SN:", fid, kSendAnywayId, file, Escaped(GetString(kSendAnywayId))) +
                   "&nbsp;&nbsp;|&nbsp;&nbsp;" + clear;
        case Actions::kAcceptAndReject: {
            std::string text = Link("AC:", fid, kAcceptId, file,
                                    "<img src=\":IMAGES:/btn_accept.png\" alt=\"" +
                                        Escaped(GetString(kAcceptId)) + "\" border=\"0\">") +
                               "&nbsp;&nbsp;" +
                               Link("RJ:", fid, kRejectId, file,
                                    "<img src=\":IMAGES:/btn_reject.png\" alt=\"" +
                                        Escaped(GetString(kRejectId)) + "\" border=\"0\">");
            Screen::ReplaceImagesPath(text);
            return text;
        }
        case Actions::kNone:
            break;
    }
    return {};
}

// The part of the path after its last "/"; the whole path when it has none.
std::string FileNameOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string FolderOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

}  // namespace

std::string FormatByteCount(uint32_t bytes) {
    if (bytes < 1024) {
        return GetString(kBytesId, Format("%u", bytes));
    }
    if (bytes < 1048576) {
        return GetString(kKilobytesId, Format("%0.1f", bytes / 1024.0));
    }
    return GetString(kMegabytesId, Format("%0.2f", bytes / 1048576.0));
}

FileTransferScreen::FileTransferScreen(FileTransferCore& core, TemplateSource templates)
    : core_(core), templates_(std::move(templates)) {
    width_ = kFrameWidth;
    height_ = kFrameHeight;
    subscriptions_ = {"FTSTATUS"};
}

FileTransferScreen::~FileTransferScreen() {
    StopTimer();
}

std::string FileTransferScreen::Template(std::string_view name) const {
    std::string text;
    if (templates_) {
        templates_(name, text);
    }
    return text;
}

void FileTransferScreen::Render() {
    const std::vector<FileTransferEntry> entries = core_.GetFileTransferEntries();
    std::string content;
    if (!entries.empty()) {
        const std::string row_template = Template("FILETRANSFER2B.HTM");
        std::string rows;
        for (const FileTransferEntry& entry : entries) {
            rows += Row(row_template, entry);
        }
        content = FillPlaceholders(Template("FILETRANSFER2A.HTM"), {{":DATA:", rows}});
    }
    page_text_ = FillPlaceholders(Template("FILETRANSFER1.HTM"),
                                  {{":LOCATION:", Escaped(core_.ReceivedFilesFolder())},
                                   {":PACE:", Escaped(GetString(kPaceId, PaceText()))},
                                   {":CONTENT:", content}});
    Redraw();
}

// The pace of the user's connection setting, at which files go to contacts behind another public
// address; to a contact behind the user's own (one machine, one network) they go at full speed.
std::string FileTransferScreen::PaceText() {
    const int32_t kbit = XferSpeedOfClass(SpeedClassForConnection(core_.ConnectionSpeed()));
    return kbit >= 1024 && kbit % 1024 == 0 ? Format("%d Mbit/s", kbit / 1024)
                                            : Format("%d kbit/s", kbit);
}

std::string FileTransferScreen::Row(const std::string& row_template,
                                    const FileTransferEntry& entry) {
    const std::string file = FileNameOf(entry.path);
    const RowLook look = LookOf(entry.direction, entry.state);
    std::string processing;
    if (entry.state == FTS_RUNNING) {
        const FileTransferProgress progress = core_.GetFileTransferProgress(entry.fid);
        const uint32_t done = std::min(progress.bytes_done, progress.size);
        processing = "<b>" +
                     Escaped(GetString(kTransferredId, FormatByteCount(done),
                                       FormatByteCount(progress.size))) +
                     "</b>";
    }
    return FillPlaceholders(
        row_template, {{":FILE:", Escaped(file)},
                       {":PROCESSING:", processing},
                       {":ACTIVITY:", look.activity != 0 ? Escaped(GetString(look.activity)) : ""},
                       {":IMAGE:", look.image},
                       {":WHO:", Escaped(core_.ContactName(entry.cid))},
                       {":ACTIONS:", ActionsText(look.actions, entry.fid, file)},
                       {":FID:", Escaped(entry.fid)}});
}

bool FileTransferScreen::OnLink(const std::string& href) {
    if (href == "SENDFILE") {
        SendFile();
        return true;
    }
    if (href == "LOC") {
        core_.ShowFolder(core_.ReceivedFilesFolder());
        return true;
    }
    if (href == "REM") {
        core_.RemoveFinishedFileTransfers();
        Render();
        return true;
    }
    const std::string fid = href.size() > 3 ? href.substr(3) : std::string();
    if (StartsWith(href, "OP:")) {
        OpenFile(fid);
        return true;
    }
    if (StartsWith(href, "AC:")) {
        core_.PostAcceptFile(fid);
        StopTimer();
        StartTimer(kRefreshMs);
        Render();
        return true;
    }
    if (StartsWith(href, "CA:")) {
        core_.PostCancelFile(fid);
    } else if (StartsWith(href, "RE:")) {
        core_.RemoveFileTransferEntry(fid);
    } else if (StartsWith(href, "RJ:")) {
        core_.PostRejectFile(fid);
    } else if (StartsWith(href, "SN:")) {
        core_.SendUnscannedFile(fid);
    } else {
        return false;
    }
    Render();
    return true;
}

void FileTransferScreen::SendFile() {
    if (core_.IsHidden()) {
        ShowError(kHiddenId);
        return;
    }
    if (!core_.CanStartFileTransfer()) {
        ShowError(kMaxTransfersId);
        return;
    }
    // The picker's and the chooser's loops may close the window, this screen with it.
    const LifeMark::Watch watch = LifeWatch();
    const std::optional<std::string> cid = core_.PickContact(GetHostWindow());
    if (watch.Gone() || !cid) {
        return;
    }
    const std::optional<std::string> path =
        core_.ChooseFile(GetHostWindow(), GetString(kSendFileTitleId));
    if (watch.Gone() || !path) {
        return;
    }
    if (const int32_t refusal = FileSendRefusal(*path); refusal != 0) {
        ShowError(refusal);
        return;
    }
    core_.ShowFileTransferWindow();
    core_.SendFileToContact(*path, *cid);
}

// The user's own file opens; a received one is shown in its folder, never opened from here.
void FileTransferScreen::OpenFile(const std::string& fid) {
    std::string path;
    if (!core_.GetFileTransferPath(fid, path)) {
        return;
    }
    const std::vector<FileTransferEntry> entries = core_.GetFileTransferEntries();
    const auto entry = std::find_if(entries.begin(), entries.end(),
                                    [&](const FileTransferEntry& e) { return e.fid == fid; });
    if (entry != entries.end() && entry->direction == kTransferSending) {
        core_.OpenOwnFile(path);
    } else {
        core_.ShowFolder(FolderOf(path));
    }
}

// a: the report's code.
void FileTransferScreen::OnEvent(const std::string& name, uint32_t a, uint32_t /*b*/,
                                 platform::Payload& /*payload*/) {
    if (name != "FTSTATUS") {
        return;
    }
    StopTimer();
    if (core_.HasActiveFileTransfer()) {
        StartTimer(kRefreshMs);
    }
    Render();
    if (a == kReportOfferedUnscanned) {
        ShowError(kUnscannedId);
    }
}

void FileTransferScreen::OnTimer(uint32_t /*id*/) {
    StopTimer();
    if (core_.HasActiveFileTransfer()) {
        StartTimer(kRefreshMs);
        Render();
    }
}

}  // namespace torvex
