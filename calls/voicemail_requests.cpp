// The recording of a voice mail on the audio player, and the requests that send, fetch, delete
// and forward voice mails.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <utility>

#include "calls/voicemail_box.h"
#include "commands/report_callbacks.h"
#include "foundation/base64_file.h"
#include "platform/log.h"
#include "services/audio_player.h"

namespace torvex {
namespace {

// A minute of speech at the encoder's quality is well under a megabyte.
constexpr std::uintmax_t kMaxAudioBytes = 16u << 20;

void RemoveFile(const std::string& path) {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
}

}  // namespace

bool VoicemailBox::IsRecording() const {
    AudioPlayer* player = host_->Player();
    return player != nullptr && player->RecorderOpen();
}

bool VoicemailBox::SetRecordFile(const std::string& path) {
    AudioPlayer* player = host_->Player();
    return player != nullptr && !player->RecorderOpen() && player->SetRecordFile(path);
}

bool VoicemailBox::PrepareRecording(const std::string& path) {
    AudioPlayer* player = host_->Player();
    if (player == nullptr || player->RecorderOpen() || !player->InitRecorder(path)) {
        return false;
    }
    host_->PauseVoiceCommandsForCall();
    return true;
}

bool VoicemailBox::StartRecording() {
    AudioPlayer* player = host_->Player();
    return player != nullptr && player->StartRecording();
}

bool VoicemailBox::EndRecording(bool save) {
    AudioPlayer* player = host_->Player();
    if (player == nullptr) {
        return false;
    }
    player->EndRecording(save);
    return true;
}

void VoicemailBox::StopRecording() {
    if (AudioPlayer* player = host_->Player()) {
        player->StopRecording();
    }
    host_->ResumeVoiceCommands();
}

bool VoicemailBox::LocalFile(const std::string& id, std::string& path) const {
    path = FileOf(id);
    return std::ifstream(path, std::ios::binary).is_open();
}

void VoicemailBox::PostSend(const std::string& cid, const std::string& subject,
                            const std::string& record_file) {
    const std::unique_ptr<ContactRecord> contact = host_->CopyContactByCid(cid, true);
    const ServiceSession session = host_->SessionIds();
    auto command = std::make_unique<SendVoicemailCommand>();
    command->recipient_aid = contact ? contact->aid : std::string();
    command->sender_aid = session.aid;
    command->subject = subject;
    command->sid = session.sid;
    command->ogg_path = record_file + ".ogg";
    host_->Post(std::move(command));
}

void VoicemailBox::PostGet(const std::string& id) {
    auto command = std::make_unique<VoicemailCommand>(CMD_GET_VOICEMAIL);
    command->id = id;
    command->sid = host_->SessionIds().sid;
    host_->Post(std::move(command));
}

bool VoicemailBox::PostDelete(const std::string& id) {
    {
        std::lock_guard lock(lock_);
        if (std::none_of(entries_.begin(), entries_.end(),
                         [&id](const auto& entry) { return entry->id == id; })) {
            return false;
        }
    }
    auto command = std::make_unique<VoicemailCommand>(CMD_DELETE_VOICEMAIL);
    command->id = id;
    command->sid = host_->SessionIds().sid;
    host_->Post(std::move(command));
    return true;
}

void VoicemailBox::PostForward(const std::string& cid, const std::string& id) {
    std::string subject;
    {
        std::lock_guard lock(lock_);
        const auto found = std::find_if(entries_.begin(), entries_.end(),
                                        [&id](const auto& entry) { return entry->id == id; });
        if (found != entries_.end()) {
            subject = (*found)->subject;
        }
    }
    const std::unique_ptr<ContactRecord> contact = host_->CopyContactByCid(cid, true);
    const ServiceSession session = host_->SessionIds();
    auto command = std::make_unique<ForwardVoicemailCommand>();
    command->recipient_aid = contact ? contact->aid : std::string();
    command->sender_aid = session.aid;
    command->subject = "FWD: " + subject;
    command->sid = session.sid;
    command->id = id;
    host_->Post(std::move(command));
}

void VoicemailBox::Send(const SendVoicemailCommand& command) {
    if (host_->Player() == nullptr) {
        RemoveFile(command.ogg_path);
        host_->ReportResult(false, kResultNeverStarted, WEB_SEND_VOICEMAIL);
        return;
    }
    const std::string wav = RecordingOfOgg(command.ogg_path);
    const std::string ogg = wav + ".ogg";
    std::string audio;
    if (!EncodeWavToOgg(wav) || !ReadFileAsBase64(ogg, kMaxAudioBytes, audio)) {
        LogLine("voice mail: the recording cannot be encoded; it is kept and nothing is sent");
        RemoveFile(ogg);
        host_->ReportResult(false, kVoicemailNotEncoded, WEB_SEND_VOICEMAIL);
        return;
    }
    RemoveFile(ogg);
    RemoveFile(wav);
    host_->SendServiceRequest(WEB_SEND_VOICEMAIL, SendVoicemailForm(command, std::move(audio)));
}

void VoicemailBox::Get(const VoicemailCommand& command) {
    host_->SendServiceRequest(WEB_GET_VOICEMAIL, VoicemailForm(command));
}

void VoicemailBox::Delete(const VoicemailCommand& command) {
    host_->SendServiceRequest(WEB_DELETE_VOICEMAIL, VoicemailForm(command));
}

void VoicemailBox::Forward(const ForwardVoicemailCommand& command) {
    host_->SendServiceRequest(WEB_FORWARD_VOICEMAIL, ForwardVoicemailForm(command));
}

}  // namespace torvex
