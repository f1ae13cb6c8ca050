#include "calls/video_mail_desk.h"

#include <utility>

#include "commands/command_table.h"
#include "foundation/base64_file.h"
#include "foundation/text_helpers.h"
#include "platform/log.h"
#include "service/form_body.h"
#include "services/mail_desk.h"

namespace torvex {
namespace {

// A recording of the longest time at the best quality is a few megabytes.
constexpr std::uintmax_t kMaxRecordingBytes = 64u << 20;

// The service takes every video mail as the format it was first made in.
constexpr std::string_view kFormat = "asf";

}  // namespace

std::string VideoMailForm(const VideoMailSendCommand& command, std::string base64_recording) {
    ReplaceAll(base64_recording, "+", "_");
    return FormBody()
        .Add("sid", command.sid)
        .Add("aid", command.aid)
        .Add("tolist", command.to)
        .Add("cclist", command.cc)
        .Add("subject", command.subject)
        .Add("message", command.message)
        .Add("file", base64_recording)
        .Add("format", kFormat)
        .Text();
}

bool VideoMailDesk::RecorderInstalled() const {
    std::call_once(recorder_checked_,
                   [this] { recorder_installed_ = recorder_check_ && recorder_check_(); });
    return recorder_installed_;
}

bool VideoMailDesk::Queue(const std::set<std::string>& recipients, const std::string& cc,
                          const std::string& subject, const std::string& message,
                          const std::string& path) {
    const ServiceSession session = host_->SessionIds();
    auto command = std::make_unique<VideoMailSendCommand>();
    command->sid = session.sid;
    command->aid = session.aid;
    command->to = RecipientsText(recipients);
    command->cc = cc;
    command->subject = subject;
    command->message = message;
    command->path = path;
    return host_->Post(std::move(command));
}

void VideoMailDesk::Submit(const VideoMailSendCommand& command) {
    std::string recording;
    if (!ReadFileAsBase64(command.path, kMaxRecordingBytes, recording)) {
        LogLine("video mail: the recording cannot be read; nothing is sent");
        host_->ReportResult(false, kVideoMailNotRead, WEB_SEND_VIDEOMAIL);
        return;
    }
    host_->SendServiceRequest(WEB_SEND_VIDEOMAIL, VideoMailForm(command, std::move(recording)));
}

void VideoMailDesk::RegisterCommands(CommandTable& table) {
    table.Register(CMD_SEND_VIDEOMAIL, *this, &VideoMailDesk::Submit);
}

}  // namespace torvex
