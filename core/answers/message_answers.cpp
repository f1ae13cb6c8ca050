// The readers of the offline messages', voice mail's and call log's answers, and the offline
// messages' answers, which change the contact store. The voice mail's answers are the voice-mail
// box's, the call log's the call table's.

#include <string>

#include "core/app_core.h"
#include "core/web_answer_table.h"
#include "service/offline_message_commands.h"
#include "service/service_answer.h"

namespace torvex {

void RegisterMessageAnswerReaders(WebAnswerTable& table, AppCore& core) {
    table.Register(WEB_SEND_OFFLINE_MESSAGE, [](const WebAnswer& answer, int32_t&) {
        return AppCore::ParseOfflineMessageResponse(answer.text);
    });
    table.Register(WEB_DELETE_OFFLINE_MESSAGE, [&core](const WebAnswer& answer, int32_t&) {
        return core.ParseDeleteOfflineMessageResponse(answer.text,
                                                      answer.tag == kDeleteAllOfflineMessagesTag);
    });
    table.Register(WEB_SEND_VOICEMAIL, [&core](const WebAnswer& answer, int32_t&) {
        return core.ParseSendVoicemailResponse(answer.text);
    });
    table.Register(WEB_FORWARD_VOICEMAIL, [&core](const WebAnswer& answer, int32_t&) {
        return core.ParseForwardVoicemailResponse(answer.text);
    });
    table.Register(WEB_GET_VOICEMAIL, [&core](const WebAnswer& answer, int32_t& code) {
        return core.ParseGetVoicemailResponse(answer.text, code);
    });
    table.Register(WEB_DELETE_VOICEMAIL, [&core](const WebAnswer& answer, int32_t&) {
        return core.ParseDeleteVoicemailResponse(answer.text);
    });
    table.Register(WEB_ADD_CALL_LOG, [&core](const WebAnswer& answer, int32_t&) {
        return core.ParseAddCallLogResponse(answer.text);
    });
    table.Register(WEB_GET_CALL_LOGS, [&core](const WebAnswer& answer, int32_t&) {
        return core.ParseCallLogsResponse(answer.text);
    });
    table.Register(WEB_DELETE_CALL_LOG, [&core](const WebAnswer& answer, int32_t&) {
        return core.ParseDeleteCallLogResponse(answer.text);
    });
    table.Register(WEB_DELETE_CALL_LOGS, [&core](const WebAnswer& answer, int32_t&) {
        return core.ParseDeleteCallLogsResponse(answer.text);
    });
}

bool AppCore::ParseOfflineMessageResponse(const std::string& answer) {
    ServiceAnswer document;
    return document.Parse(answer) && !HasRefusal(document.Root());
}

bool AppCore::ParseDeleteOfflineMessageResponse(const std::string& answer, bool all) {
    ContactBook::Writer contacts = contacts_.Write();
    if (all) {
        ServiceAnswer document;
        if (!document.Parse(answer) || HasRefusal(document.Root())) {
            return false;
        }
        contacts.RemoveAllOfflineMessages();
        return true;
    }
    // An answer that names no message deletes none here: wiping every message the user has not
    // read on an answer without ids would lose messages the service still keeps.
    std::string mid;
    return ReadAnswerFamilies(answer, "OM", [&](const AnswerFields& fields) {
        if (fields.Has("Id")) {
            mid = fields.Get("Id");
        }
        if (!mid.empty()) {
            contacts.RemoveOfflineMessage(mid);
        }
    });
}

}  // namespace torvex
