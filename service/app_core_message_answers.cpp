// The answers of offline messages, voice mail and the call log, and the stores they change.

#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "core/app_core.h"
#include "core/foundation/base64_file.h"
#include "core/foundation/make_uuid.h"
#include "core/foundation/md5.h"
#include "core/foundation/record_list.h"
#include "core/foundation/service_time.h"
#include "core/foundation/text_helpers.h"
#include "core/web_answer_table.h"
#include "platform/log.h"
#include "presence/peer_notify_command.h"
#include "service/message_events.h"
#include "service/service_answer.h"

namespace torvex {
namespace {

constexpr int32_t kCodeNoVoicemailData = 900;

std::unique_ptr<CallLogEntry> ReadCallLog(const AnswerFields& fields) {
    auto entry = std::make_unique<CallLogEntry>();
    FormatServiceTime(fields.Get("M"), entry->time);
    entry->type = fields.Number("T");
    entry->duration = fields.Number("D");
    entry->who = fields.Get("W");
    entry->id = fields.Get("ID");
    return entry;
}

// The counter an entry of the type counts in; null for a type that counts nowhere.
int32_t* CounterOf(int32_t type, int32_t& outgoing, int32_t& incoming, int32_t& missed) {
    switch (type) {
        case kCallOutgoing:
            return &outgoing;
        case kCallIncoming:
            return &incoming;
        case kCallMissed:
            return &missed;
        default:
            return nullptr;
    }
}

}  // namespace

void RegisterMessageAnswerReaders(WebAnswerTable& table) {
    table.Register(WEB_SEND_OFFLINE_MESSAGE, [](AppCore&, const WebAnswer& answer, int32_t&) {
        return AppCore::ParseOfflineMessageResponse(answer.text);
    });
    table.Register(WEB_DELETE_OFFLINE_MESSAGE,
                   [](AppCore& core, const WebAnswer& answer, int32_t&) {
                       return core.ParseDeleteOfflineMessageResponse(answer.text);
                   });
    table.Register(WEB_SEND_VOICEMAIL, [](AppCore& core, const WebAnswer& answer, int32_t&) {
        return core.ParseSendVoicemailResponse(answer.text);
    });
    table.Register(WEB_FORWARD_VOICEMAIL, [](AppCore& core, const WebAnswer& answer, int32_t&) {
        return core.ParseForwardVoicemailResponse(answer.text);
    });
    table.Register(WEB_GET_VOICEMAIL, [](AppCore& core, const WebAnswer& answer, int32_t& code) {
        return core.ParseGetVoicemailResponse(answer.text, code);
    });
    table.Register(WEB_DELETE_VOICEMAIL, [](AppCore& core, const WebAnswer& answer, int32_t&) {
        return core.ParseDeleteVoicemailResponse(answer.text);
    });
    table.Register(WEB_ADD_CALL_LOG, [](AppCore& core, const WebAnswer& answer, int32_t&) {
        return core.ParseAddCallLogResponse(answer.text);
    });
    table.Register(WEB_GET_CALL_LOGS, [](AppCore& core, const WebAnswer& answer, int32_t&) {
        return core.ParseCallLogsResponse(answer.text);
    });
    table.Register(WEB_DELETE_CALL_LOG, [](AppCore& core, const WebAnswer& answer, int32_t&) {
        return core.ParseDeleteCallLogResponse(answer.text);
    });
    table.Register(WEB_DELETE_CALL_LOGS, [](AppCore& core, const WebAnswer& answer, int32_t&) {
        return core.ParseDeleteCallLogsResponse(answer.text);
    });
}

// ---------------------------------------------------------------------------------------------
// Offline messages

bool AppCore::ParseOfflineMessageResponse(const std::string& answer) {
    ServiceAnswer document;
    return document.Parse(answer) && !HasRefusal(document.Root());
}

bool AppCore::ParseDeleteOfflineMessageResponse(const std::string& answer) {
    ContactBook::Writer contacts = contacts_.Write();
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

// ---------------------------------------------------------------------------------------------
// Voice mail

bool AppCore::ParseSendVoicemailResponse(const std::string& answer) {
    // The texts carry over from one element to the next, each overwriting those it names.
    AnswerFields kept;
    return ReadAnswerFamilies(answer, "vm", [&](const AnswerFields& fields) {
        for (const auto& [name, value] : fields.values) {
            kept.values[name] = value;
        }
        if (own_profile_.hidden == 0) {
            NotifyPeerVoicemail(kept.Get("aid"), kept.Get("id"), kept.Get("dt"), kept.Get("sb"));
        }
    });
}

bool AppCore::ParseForwardVoicemailResponse(const std::string& answer) {
    return ParseSendVoicemailResponse(answer);
}

bool AppCore::ParseGetVoicemailResponse(const std::string& answer, int32_t& result_code) {
    ServiceAnswer document;
    if (!document.Parse(answer)) {
        return false;
    }
    std::string id;
    std::string data;
    return document.Root().Walk([&](std::string_view name, const AnswerNode& element) {
        if (name == "err") {
            return false;
        }
        if (name != "VM") {
            return true;
        }
        const AnswerFields fields = ReadAnswerFields(element);
        if (fields.Has("VMID")) {
            id = fields.Get("VMID");
        }
        if (fields.Has("DAT")) {
            data = fields.Get("DAT");
        }
        if (data.empty()) {
            result_code = kCodeNoVoicemailData;
            return false;
        }
        std::string text = data;
        ReplaceAll(text, "_", "+");
        ReplaceAll(text, " ", "\n");
        StoreVoicemailData(id, text);
        return true;
    });
}

bool AppCore::ParseDeleteVoicemailResponse(const std::string& answer) {
    std::string id;
    return ReadAnswerFamilies(answer, "vm", [&](const AnswerFields& fields) {
        if (fields.Has("id")) {
            id = fields.Get("id");
        }
        RemoveVoicemail(id);
    });
}

std::string AppCore::VoicemailFile(const std::string& id) const {
    std::string name;
    Md5Hex(ToUpper(id), name);
    return voicemail_folder_ + name + ".ogg";
}

bool AppCore::StoreVoicemailData(const std::string& id, const std::string& text) {
    char uuid[40] = {};
    MakeUuid(uuid);
    const std::filesystem::path staged =
        std::filesystem::path(temp_folder_) / (std::string(uuid) + ".64");
    const std::string path = VoicemailFile(id);
    std::error_code error;
    {
        std::ofstream out(staged, std::ios::binary | std::ios::trunc);
        out << text << '\n';
        if (!out) {
            LogLine("voice mail: the staging file cannot be written");
            std::filesystem::remove(staged, error);
            return false;
        }
    }
    const int failed = Base64DecodeFile(staged, path);
    std::filesystem::remove(staged, error);
    if (failed != 0) {
        LogLine("voice mail: its file cannot be written");
        return false;
    }
    {
        // The contact lock guards the voice-mail notices.
        const ContactBook::Writer guard = contacts_.Write();
        for (const auto& entry : voicemails_) {
            if (entry->id == id) {
                entry->heard = 1;
                break;
            }
        }
    }
    PostEvent<VoicemailDataEvent>(id, path);
    return true;
}

void AppCore::RemoveVoicemail(const std::string& id) {
    const ContactBook::Writer guard = contacts_.Write();
    const auto found = std::find_if(voicemails_.begin(), voicemails_.end(),
                                    [&id](const auto& entry) { return entry->id == id; });
    if (found == voicemails_.end()) {
        return;
    }
    voicemails_.erase(found);
    std::error_code error;
    std::filesystem::remove(VoicemailFile(id), error);
}

// ---------------------------------------------------------------------------------------------
// The call log

bool AppCore::ParseAddCallLogResponse(const std::string& answer) {
    return ReadAnswerFamilies(answer, "CLOG", [this](const AnswerFields& fields) {
        auto entry = ReadCallLog(fields);
        // The contact lock guards the call log and its counters.
        const ContactBook::Writer guard = contacts_.Write();
        if (int32_t* counter =
                CounterOf(entry->type, calls_outgoing_, calls_incoming_, calls_missed_)) {
            ++*counter;
        }
        call_logs_.push_front(std::move(entry));
    });
}

bool AppCore::ParseCallLogsResponse(const std::string& answer) {
    // The log shown stays until an answer that the service gave in full replaces it.
    std::list<std::unique_ptr<CallLogEntry>> fetched;
    int32_t counts[3] = {0, 0, 0};
    const bool ok = ReadAnswerFamilies(answer, "CLOG", [&](const AnswerFields& fields) {
        auto entry = ReadCallLog(fields);
        if (int32_t* counter = CounterOf(entry->type, counts[0], counts[1], counts[2])) {
            ++*counter;
        }
        fetched.push_back(std::move(entry));
    });
    if (!ok) {
        return false;
    }
    const ContactBook::Writer guard = contacts_.Write();
    call_logs_ = std::move(fetched);
    calls_outgoing_ = counts[0];
    calls_incoming_ = counts[1];
    calls_missed_ = counts[2];
    return true;
}

bool AppCore::ParseDeleteCallLogResponse(const std::string& answer) {
    return ReadAnswerFamilies(
        answer, "CLOG", [this](const AnswerFields& fields) { RemoveCallLog(fields.Get("ID")); });
}

bool AppCore::ParseDeleteCallLogsResponse(const std::string& answer) {
    ServiceAnswer document;
    if (!document.Parse(answer) || HasRefusal(document.Root())) {
        return false;
    }
    ClearCallLogs();
    return true;
}

void AppCore::RemoveCallLog(const std::string& id) {
    const ContactBook::Writer guard = contacts_.Write();
    const auto found = std::find_if(call_logs_.begin(), call_logs_.end(),
                                    [&id](const auto& entry) { return entry->id == id; });
    if (found == call_logs_.end()) {
        return;
    }
    if (int32_t* counter =
            CounterOf((*found)->type, calls_outgoing_, calls_incoming_, calls_missed_)) {
        --*counter;
    }
    call_logs_.erase(found);
}

void AppCore::ClearCallLogs() {
    const ContactBook::Writer guard = contacts_.Write();
    call_logs_.clear();
    calls_outgoing_ = 0;
    calls_incoming_ = 0;
    calls_missed_ = 0;
}

}  // namespace torvex
