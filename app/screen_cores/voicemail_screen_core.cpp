/*
 * Joins the voice-mail screen to the hub's voicemail, contact and sound desks and to the contact
 * picker. Listing, fetching, sending and recording go to the voicemail desk, while playback goes
 * to the sound desk by file path. For a new recording the screen can take a path from
 * NewRecordFile and hand it back to the recording calls, as this class remembers no current file.
 */
#include "app/screen_cores/voicemail_screen_core.h"

#include <filesystem>
#include <memory>

#include "core/app_core.h"
#include "foundation/make_uuid.h"
#include "shell/contact_picker.h"

namespace torvex {
namespace {

// Reduces a contact record to the name and login the screen shows, as "Ann Lee" and "alee". A null
// record, the result of a failed lookup, becomes an empty optional, so both lookups below share
// one way of saying "not found".
std::optional<VoicemailParty> PartyOf(const std::unique_ptr<ContactRecord>& contact) {
    if (!contact) {
        return std::nullopt;
    }
    return VoicemailParty{contact->first_name + " " + contact->last_name, contact->login_id};
}

}  // namespace

VoicemailScreenCore::VoicemailScreenCore(AppCore& core, ContactPicker& picker)
    : core_(core), desks_(core.Subsystems()), picker_(picker) {}

std::vector<VoicemailEntry> VoicemailScreenCore::Voicemails() {
    return desks_.voicemails.Copy();
}

std::optional<VoicemailParty> VoicemailScreenCore::ContactByCid(const std::string& cid) {
    // The copied record is a temporary that is freed at the end of this statement, so the result
    // has to be built from it within the call.
    return PartyOf(desks_.contacts.CopyContactByCid(cid));
}

std::optional<VoicemailParty> VoicemailScreenCore::ContactByAid(const std::string& aid) {
    return PartyOf(desks_.contacts.CopyContactByAid(aid));
}

bool VoicemailScreenCore::GetVoicemailFilePath(const std::string& id, std::string& path) {
    return desks_.voicemails.LocalFile(id, path);
}

void VoicemailScreenCore::PostGetVoicemail(const std::string& id) {
    desks_.voicemails.PostGet(id);
}

bool VoicemailScreenCore::PostDeleteVoicemail(const std::string& id) {
    return desks_.voicemails.PostDelete(id);
}

void VoicemailScreenCore::PostForwardVoicemail(const std::string& cid, const std::string& id) {
    desks_.voicemails.PostForward(cid, id);
}

void VoicemailScreenCore::PostSendVoicemail(const std::string& cid, const std::string& subject,
                                            const std::string& record_file) {
    desks_.voicemails.PostSend(cid, subject, record_file);
}

bool VoicemailScreenCore::PlayVoicemailFile(const std::string& path) {
    return desks_.sounds.PlayVoicemailFile(path, false);
}

void VoicemailScreenCore::StopVoicemailFile() {
    desks_.sounds.StopVoicemailFile();
}

bool VoicemailScreenCore::IsVoicemailPlaying() {
    return desks_.sounds.IsVoicemailPlaying();
}

bool VoicemailScreenCore::SetVoicemailRecordFile(const std::string& path) {
    return desks_.voicemails.SetRecordFile(path);
}

bool VoicemailScreenCore::PrepareVoicemailRecording(const std::string& path) {
    return desks_.voicemails.PrepareRecording(path);
}

bool VoicemailScreenCore::StartVoicemailRecording() {
    return desks_.voicemails.StartRecording();
}

bool VoicemailScreenCore::EndVoicemailRecording(bool save) {
    return desks_.voicemails.EndRecording(save);
}

void VoicemailScreenCore::StopVoicemailRecording() {
    desks_.voicemails.StopRecording();
}

std::string VoicemailScreenCore::NewRecordFile() {
    // MakeUuid writes into a plain character buffer, which must be kTextSize long; it is turned
    // into a string below so that the extension can be appended.
    char uuid[UuidGenerator::kTextSize] = {};
    MakeUuid(uuid);
    // Only a path is made, in the temp folder and ending in ".wav"; no file is created here.
    return (std::filesystem::path(core_.TempFolder()) / (std::string(uuid) + ".wav")).string();
}

std::optional<std::string> VoicemailScreenCore::PickContact(platform::ChildWindow* parent) {
    std::optional<std::vector<std::string>> chosen =
        picker_.Pick(PickerPurpose::kForwardVoicemail, parent);
    // The picker can answer with nothing or with an empty list. Both mean no contact, and the test
    // also protects front(), which must not be called on an empty vector.
    if (!chosen || chosen->empty()) {
        return std::nullopt;
    }
    // A voicemail is forwarded to one contact at a time, so further choices are dropped: from "a",
    // "b" only "a" is returned.
    return chosen->front();
}

}  // namespace torvex
