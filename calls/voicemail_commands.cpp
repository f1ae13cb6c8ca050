#include "calls/voicemail_commands.h"

#include <utility>

#include "foundation/text_helpers.h"
#include "service/form_body.h"

namespace torvex {

std::string SendVoicemailForm(const SendVoicemailCommand& command, std::string base64_audio) {
    ReplaceAll(base64_audio, "+", "_");
    return FormBody()
        .Add("sid", command.sid)
        .Add("aid", command.recipient_aid)
        .Add("senderaid", command.sender_aid)
        .Add("vmdata", base64_audio)
        .Add("vmsubject", command.subject)
        .Text();
}

std::string VoicemailForm(const VoicemailCommand& command) {
    return FormBody().Add("sid", command.sid).Add("vmid", command.id).Text();
}

std::string ForwardVoicemailForm(const ForwardVoicemailCommand& command) {
    return FormBody()
        .Add("sid", command.sid)
        .Add("aid", command.recipient_aid)
        .Add("senderaid", command.sender_aid)
        .Add("vmsubject", command.subject)
        .Add("vmid", command.id)
        .Text();
}

std::string RecordingOfOgg(const std::string& ogg_path) {
    const size_t slash = ogg_path.find_last_of('/');
    const size_t name_at = slash == std::string::npos ? 0 : slash + 1;
    std::string name = ogg_path.substr(name_at);
    ReplaceAll(name, ".ogg", "");
    return ogg_path.substr(0, name_at) + name;
}

}  // namespace torvex
