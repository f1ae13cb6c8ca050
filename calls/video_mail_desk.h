#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>

#include "commands/command_codes.h"
#include "commands/core_command.h"
#include "service/subsystem_host.h"
#include "service/web_operations.h"

namespace torvex {

class CommandTable;

// A video mail whose recording cannot be read, or is beyond the bound, is not sent; the
// recording is kept.
inline constexpr int32_t kVideoMailNotRead = 902;

// CMD_SEND_VIDEOMAIL: a recorded video mail to contacts, whom the service knows by their account
// ids, and to other addresses.
class VideoMailSendCommand : public CoreCommand {
public:
    VideoMailSendCommand() : CoreCommand(CMD_SEND_VIDEOMAIL) {}

    std::string sid;
    std::string aid;  // the sender's
    std::string to;   // "aid,aid,"
    std::string cc;
    std::string subject;
    std::string message;
    std::string path;  // the recording
};

// The video-mail form, fields in the service's order, values percent-encoded: the recording as
// base64 lines with every "+" written "_", and the fixed format last.
std::string VideoMailForm(const VideoMailSendCommand& command, std::string base64_recording);

// Video mail through the service: the poster and the worker's upload. The recording stays where
// it is: its owner deletes it once the service has taken it, and can send it again when not.
class VideoMailDesk {
public:
    // What the desk needs of the core that owns it.
    class Host : public virtual SubsystemHost {
    public:
        virtual ~Host() = default;
        // Starts a request of the service's operations; one that cannot start is reported as
        // never started.
        virtual void SendServiceRequest(WebRequestType type, std::string body) = 0;
    };

    explicit VideoMailDesk(std::unique_ptr<Host> host) : host_(std::move(host)) {}

    VideoMailDesk(const VideoMailDesk&) = delete;
    VideoMailDesk& operator=(const VideoMailDesk&) = delete;

    // Installs the handlers of its commands, each bound to this object.
    void RegisterCommands(CommandTable& table);

    // Whether the program can record video mails on this machine: the program gives the
    // question of its media layer, asked once, when first needed, so that the media layer is not
    // woken before then. None given: it cannot. Any thread.
    void SetRecorderCheck(std::function<bool()> check) { recorder_check_ = std::move(check); }
    bool RecorderInstalled() const;

    // On the user-interface thread; false and nothing queued without a worker.
    bool Queue(const std::set<std::string>& recipients, const std::string& cc,
               const std::string& subject, const std::string& message, const std::string& path);
    // On the worker: uploads the recording. One that cannot be read reports (false, 902, 128).
    void Submit(const VideoMailSendCommand& command);

private:
    std::unique_ptr<Host> host_;
    std::function<bool()> recorder_check_;
    mutable std::once_flag recorder_checked_;
    mutable bool recorder_installed_ = false;
};

}  // namespace torvex
