#include "calls/call_log_commands.h"

#include "service/form_body.h"

namespace torvex {

std::string AddCallLogForm(const AddCallLogCommand& command) {
    return FormBody()
        .Add("sid", command.sid)
        .Add("aid", command.aid)
        .Add("time", command.time)
        .Add("who", command.party)
        .Add("type", command.type)
        .Add("duration", command.duration)
        .Add("display", "")
        .Text();
}

std::string CallLogForm(const CallLogCommand& command) {
    FormBody body;
    body.Add("sid", command.sid).Add("aid", command.aid);
    if (command.GetType() == CMD_DELETE_CALL_LOG) {
        body.Add("callid", command.entry_id);
    }
    return body.Text();
}

}  // namespace torvex
