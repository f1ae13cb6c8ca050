#include "calls/voicemail_box.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <utility>

#include "commands/command_table.h"
#include "foundation/base64_file.h"
#include "foundation/make_uuid.h"
#include "foundation/md5.h"
#include "foundation/text_helpers.h"
#include "platform/log.h"
#include "service/message_events.h"
#include "service/service_answer.h"

namespace torvex {
namespace {

constexpr int32_t kCodeNoVoicemailData = 900;

}  // namespace

void VoicemailBox::Reset() {
    std::lock_guard lock(lock_);
    entries_.clear();
}

void VoicemailBox::Prepend(std::unique_ptr<VoicemailEntry> entry) {
    std::lock_guard lock(lock_);
    entries_.push_front(std::move(entry));
}

void VoicemailBox::Append(std::unique_ptr<VoicemailEntry> entry) {
    std::lock_guard lock(lock_);
    entries_.push_back(std::move(entry));
}

void VoicemailBox::PrependIfNew(std::unique_ptr<VoicemailEntry> entry) {
    std::lock_guard lock(lock_);
    const bool known = std::any_of(entries_.begin(), entries_.end(), [&entry](const auto& stored) {
        return stored->id == entry->id;
    });
    if (!known) {
        entries_.push_front(std::move(entry));
    }
}

std::vector<VoicemailEntry> VoicemailBox::Copy() const {
    std::lock_guard lock(lock_);
    std::vector<VoicemailEntry> copies;
    for (const auto& entry : entries_) {
        copies.push_back(*entry);
    }
    return copies;
}

int32_t VoicemailBox::CountUnheard() const {
    std::lock_guard lock(lock_);
    return static_cast<int32_t>(std::count_if(entries_.begin(), entries_.end(),
                                              [](const auto& entry) { return entry->heard == 0; }));
}

std::string VoicemailBox::FileOf(const std::string& id) const {
    std::string name;
    Md5Hex(ToUpper(id), name);
    return host_->VoicemailFolder() + name + ".ogg";
}

bool VoicemailBox::StoreData(const std::string& id, const std::string& text) {
    char uuid[UuidGenerator::kTextSize] = {};
    MakeUuid(uuid);
    const std::filesystem::path staged =
        std::filesystem::path(host_->TempFolder()) / (std::string(uuid) + ".64");
    const std::string path = FileOf(id);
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
        std::lock_guard lock(lock_);
        const auto found = std::find_if(entries_.begin(), entries_.end(),
                                        [&id](const auto& entry) { return entry->id == id; });
        if (found != entries_.end()) {
            (*found)->heard = 1;
        }
    }
    host_->Deliver(std::make_unique<VoicemailDataEvent>(id, path));
    return true;
}

void VoicemailBox::Remove(const std::string& id) {
    {
        std::lock_guard lock(lock_);
        const auto found = std::find_if(entries_.begin(), entries_.end(),
                                        [&id](const auto& entry) { return entry->id == id; });
        if (found == entries_.end()) {
            return;
        }
        entries_.erase(found);
    }
    std::error_code error;
    std::filesystem::remove(FileOf(id), error);
}

bool VoicemailBox::ParseSendVoicemailResponse(const std::string& answer) {
    // The texts carry over from one element to the next, each overwriting those it names.
    AnswerFields kept;
    return ReadAnswerFamilies(answer, "vm", [&](const AnswerFields& fields) {
        for (const auto& [name, value] : fields.values) {
            kept.values[name] = value;
        }
        host_->AnnounceVoicemail(kept.Get("aid"), kept.Get("id"), kept.Get("dt"), kept.Get("sb"));
    });
}

bool VoicemailBox::ParseGetVoicemailResponse(const std::string& answer, int32_t& result_code) {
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
        StoreData(id, text);
        return true;
    });
}

bool VoicemailBox::ParseDeleteVoicemailResponse(const std::string& answer) {
    std::string id;
    return ReadAnswerFamilies(answer, "vm", [&](const AnswerFields& fields) {
        if (fields.Has("id")) {
            id = fields.Get("id");
        }
        Remove(id);
    });
}

void VoicemailBox::RegisterCommands(CommandTable& table) {
    table.Register(CMD_SEND_VOICEMAIL, *this, &VoicemailBox::Send);
    table.Register(CMD_GET_VOICEMAIL, *this, &VoicemailBox::Get);
    table.Register(CMD_DELETE_VOICEMAIL, *this, &VoicemailBox::Delete);
    table.Register(CMD_FORWARD_VOICEMAIL, *this, &VoicemailBox::Forward);
}

}  // namespace torvex
