#include "app/screen_cores/voicemail_screen_core.h"

#include <filesystem>
#include <memory>

#include "core/app_core.h"
#include "core/foundation/make_uuid.h"
#include "shell/contact_picker.h"

namespace torvex {
namespace {

std::optional<VoicemailParty> PartyOf(const std::unique_ptr<ContactRecord>& contact) {
    if (!contact) {
        return std::nullopt;
    }
    return VoicemailParty{contact->first_name + " " + contact->last_name, contact->login_id};
}

}  // namespace

std::vector<VoicemailEntry> VoicemailScreenCore::Voicemails() {
    return core_.CopyVoicemails();
}

std::optional<VoicemailParty> VoicemailScreenCore::ContactByCid(const std::string& cid) {
    return PartyOf(core_.CopyContactByCid(cid, true));
}

std::optional<VoicemailParty> VoicemailScreenCore::ContactByAid(const std::string& aid) {
    return PartyOf(core_.CopyContactByAid(aid, true));
}

bool VoicemailScreenCore::GetVoicemailFilePath(const std::string& id, std::string& path) {
    return core_.GetVoicemailFilePath(id, path);
}

void VoicemailScreenCore::PostGetVoicemail(const std::string& id) {
    core_.PostGetVoicemail(id);
}

bool VoicemailScreenCore::PostDeleteVoicemail(const std::string& id) {
    return core_.PostDeleteVoicemail(id);
}

void VoicemailScreenCore::PostForwardVoicemail(const std::string& cid, const std::string& id) {
    core_.PostForwardVoicemail(cid, id);
}

void VoicemailScreenCore::PostSendVoicemail(const std::string& cid, const std::string& subject,
                                            const std::string& record_file) {
    core_.PostSendVoicemail(cid, subject, record_file);
}

bool VoicemailScreenCore::PlayVoicemailFile(const std::string& path) {
    return core_.PlayVoicemailFile(path, false);
}

void VoicemailScreenCore::StopVoicemailFile() {
    core_.StopVoicemailFile();
}

bool VoicemailScreenCore::IsVoicemailPlaying() {
    return core_.IsVoicemailPlaying();
}

bool VoicemailScreenCore::SetVoicemailRecordFile(const std::string& path) {
    return core_.SetVoicemailRecordFile(path);
}

bool VoicemailScreenCore::PrepareVoicemailRecording(const std::string& path) {
    return core_.PrepareVoicemailRecording(path);
}

bool VoicemailScreenCore::StartVoicemailRecording() {
    return core_.StartVoicemailRecording();
}

bool VoicemailScreenCore::EndVoicemailRecording(bool save) {
    return core_.EndVoicemailRecording(save);
}

void VoicemailScreenCore::StopVoicemailRecording() {
    core_.StopVoicemailRecording();
}

std::string VoicemailScreenCore::NewRecordFile() {
    char uuid[UuidGenerator::kTextSize] = {};
    MakeUuid(uuid);
    return (std::filesystem::path(core_.TempFolder()) / (std::string(uuid) + ".wav")).string();
}

std::optional<std::string> VoicemailScreenCore::PickContact(platform::ChildWindow* parent) {
    std::optional<std::vector<std::string>> chosen =
        picker_.Pick(PickerPurpose::kForwardVoicemail, parent);
    if (!chosen || chosen->empty()) {
        return std::nullopt;
    }
    return chosen->front();
}

}  // namespace torvex
